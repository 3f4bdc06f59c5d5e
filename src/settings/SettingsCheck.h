#pragma once

#include "settings/TimingSettings.h"

#include <QString>
#include <array>
#include <optional>

// The checks of the settings page's timing and reference entries. Each check takes four entries and says
// which of them end red (the others get their normal colour back) and, when all pass, their values.
// The timing ranges themselves belong to TimingSettings, which also checks the values of the settings file.
class SettingsCheck
{
public:
    // Order of the timing entries.
    enum TimingEntry { PollCycle, InitTimeout, QueryTimeout, SetTimeout };
    // Order of the reference entries.
    enum ReferenceEntry { CellReference, CellDeviation, TempReference, TempDeviation };

    enum class Outcome {
        Accepted,
        NotInteger, // one message per red entry, in order
        TimeoutAbovePollCycle,
        TimeoutBelowMinimum,
        PollCycleBelowMinimum,
        DeviationAboveReference,
    };

    using Entries = std::array<QString, 4>;
    struct Result
    {
        Outcome outcome = Outcome::Accepted;
        std::array<bool, 4> red {};
        std::array<int, 4> values {}; // meaningful when accepted
    };

    static Result timing(const Entries &entries);
    static Result reference(const Entries &entries);

    // A whole decimal number that fits an int; blanks around it are ignored.
    static std::optional<int> integer(const QString &text);

private:
    static bool integers(const Entries &entries, Result &result);
};

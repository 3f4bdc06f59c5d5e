/*
 * Checks four text entries in stages: all must be whole numbers, then their values are compared
 * with each other and with the limits. The first stage that fails sets the outcome and the red
 * marks, and the later ones are not run, so the marks belong to one outcome. Both checks begin
 * with integers, which fills the values they compare.
 */
#include "settings/SettingsCheck.h"

#include "pack/DecimalScale.h"

std::optional<int> SettingsCheck::integer(const QString &text)
{
    if (!DecimalScale::isInteger(text))
        return std::nullopt;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // The text can be a proper whole number and still not fit an int, such as 3000000000.
    if (!ok)
        return std::nullopt;
    return value;
}

bool SettingsCheck::integers(const Entries &entries, Result &result)
{
    // The loop does not stop at the first bad entry, so each one gets its mark; its value is set
    // to 0.
    bool all = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::optional<int> value = integer(entries[i]);
        result.red[i] = !value;
        result.values[i] = value.value_or(0);
        all = all && value;
    }
    if (!all)
        result.outcome = Outcome::NotInteger;
    return all;
}

SettingsCheck::Result SettingsCheck::timing(const Entries &entries)
{
    Result result;
    if (!integers(entries, result))
        return result;
    const auto &v = result.values;
    // The initialization time-out is a wait per address of the search, not compared with the cycle.
    const bool setTooLong = !TimingSettings::endsWithinCycle(v[SetTimeout], v[PollCycle]);
    const bool queryTooLong = !TimingSettings::endsWithinCycle(v[QueryTimeout], v[PollCycle]);
    // With a cycle of 2000, a set time-out of 2500 and a query time-out of 500, only the set entry
    // turns red. The cycle entry is not marked here.
    if (setTooLong || queryTooLong) {
        result.outcome = Outcome::TimeoutAbovePollCycle;
        result.red[SetTimeout] = setTooLong;
        result.red[QueryTimeout] = queryTooLong;
        return result;
    }
    bool anyTooShort = false;
    for (TimingEntry e : { SetTimeout, QueryTimeout, InitTimeout }) {
        result.red[e] = !TimingSettings::timeoutLongEnough(v[e]);
        anyTooShort = anyTooShort || result.red[e];
    }
    if (anyTooShort) {
        result.outcome = Outcome::TimeoutBelowMinimum;
        return result;
    }
    // Reached by a cycle of 1000 with time-outs of 500: they end within the cycle and exceed 400,
    // but the cycle is below 1500.
    if (!TimingSettings::pollCycleLongEnough(v[PollCycle])) {
        result.outcome = Outcome::PollCycleBelowMinimum;
        result.red[PollCycle] = true;
    }
    return result;
}

SettingsCheck::Result SettingsCheck::reference(const Entries &entries)
{
    Result result;
    if (!integers(entries, result))
        return result;
    const auto &v = result.values;
    // Equal values pass: a deviation of 17 on a reference of 17 is accepted, 18 is not.
    result.red[CellDeviation] = v[CellDeviation] > v[CellReference];
    result.red[TempDeviation] = v[TempDeviation] > v[TempReference];
    if (result.red[CellDeviation] || result.red[TempDeviation])
        result.outcome = Outcome::DeviationAboveReference;
    return result;
}

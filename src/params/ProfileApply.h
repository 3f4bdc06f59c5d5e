#pragma once

#include "base/MessagePair.h"
#include "base/Task.h"
#include "engine/DeviceCheck.h"
#include "engine/ExchangeRequest.h"
#include "params/CheckStep.h"
#include "params/ParameterValidator.h"
#include "params/ThresholdProfile.h"
#include "settings/TimingSettings.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

// Puts a threshold profile into packs, one pack at a time, through the checks and the requests of a manual
// parameter write: read the pack first, fill the profile's values over what it holds, check every group the
// profile touches as a write does, write them, read back and compare. Nothing is sent to a pack whose read
// or checks failed. The caller asks for the password and decides how to show the outcome.
class ProfileApply
{
public:
    // Runs one request; awaited, it gives the outcome when the request has ended.
    using Exchange = std::function<Task<ExchangeResult>(const ExchangeRequest &)>;

    struct Outcome
    {
        enum class State {
            Verified, // written, and the read-back equals the profile
            Differs, // written, but the read-back differs in `fields`
            Skipped, // the pack did not answer the first read: nothing sent to it
            ReadRefused, // the pack answered the first read with an exception: nothing sent to it
            PortNotOpen, // its port could not be opened: nothing sent to it
            Refused, // the checks failed (red `fields`): nothing written
            Failed, // a write went unacknowledged; the pack's writes stopped there
            OtherModel, // the pack is of another model than the profile's and was not to be written
        };

        CheckedDevice device;
        State state = State::Skipped;
        int written = 0; // writes acknowledged
        int planned = 0; // writes the checks queued
        QStringList fields;
        QList<MessagePair> reasons;
    };

    // captions: the caption of a field's label (objectName PL...), as the range message names it.
    ProfileApply(const QString &limitsPath, const TimingSettings &timing, Exchange exchange,
                 ParameterValidator::TextOf captions);

    // Asked after the first read when the pack names another model than the profile's: true writes it
    // anyway. Without a question such packs are left alone.
    using ModelQuestion = std::function<bool(const CheckedDevice &device, const QString &packModel,
                                             const QString &profileModel)>;

    // Stops between requests once it returns true (the window is closing).
    void setStopCheck(std::function<bool()> stopped) { m_stopped = std::move(stopped); }
    void setModelQuestion(ModelQuestion question) { m_modelQuestion = std::move(question); }

    // The models when both are known and differ: thresholds of a pack with another cell count or build
    // may be wrong for this one.
    static bool otherModel(const ThresholdProfile &profile, const ThresholdProfile &pack);
    // "the profile is for A, the pack is B", in both languages.
    static MessagePair modelNote(const ThresholdProfile &profile, const ThresholdProfile &pack);

    // The profile's own values against their limits and, for groups it holds whole, their order rules,
    // before any pack is touched. True when all pass; the steps tell what failed.
    bool checkProfile(const ThresholdProfile &profile, CheckSteps &steps) const;

    // The pack's thresholds and identity; nullopt with the reason when it does not answer, and in `failure`
    // the state a pack left alone for that reason gets.
    // reason and failure belong to the awaiting caller.
    Task<std::optional<ThresholdProfile>> read(CheckedDevice device, MessagePair *reason = nullptr,
                                               Outcome::State *failure = nullptr) const;

    Task<Outcome> applyTo(ThresholdProfile profile, CheckedDevice device) const;

    static MessagePair stateText(Outcome::State state);
    // The fields and reasons of an outcome on one line, in the language chosen.
    static QString detailText(const Outcome &outcome, bool chinese);

private:
    // One group's checks; a message that names no field gets the group's section after it, so that a
    // report line tells which group it is about.
    ParameterValidator::GroupResult checkGroup(const QString &group, quint8 packAddress,
                                               const ParameterValidator::TextOf &textOf,
                                               CheckSteps &steps) const;
    std::optional<qint32> checkField(const RegisterMap::ParameterField &p, const QString &text,
                                     CheckSteps &steps) const;

    ParameterValidator m_validator;
    TimingSettings m_timing;
    Exchange m_exchange;
    ParameterValidator::TextOf m_captions;
    std::function<bool()> m_stopped;
    ModelQuestion m_modelQuestion;
};

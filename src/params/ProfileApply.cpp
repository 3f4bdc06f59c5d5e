/*
 * Carries a threshold profile into one pack as a coroutine of awaited requests: read the pack,
 * compare models, check every touched group with the gaps filled from the pack, send the queued
 * writes one by one, read back and compare. Each early exit returns an Outcome whose state, fields
 * and reasons tell how far it got; stateText and detailText turn that into words. Checking a
 * profile alone needs no pack and leaves its findings in the caller's CheckSteps. The stop check
 * and the model question are read while applyTo runs, so they have to be set before it starts.
 */
#include "params/ProfileApply.h"

#include "link/ReplyAssembler.h"
#include "params/ParameterExchange.h"
#include "params/ParameterRules.h"

#include <algorithm>

namespace RM = RegisterMap;

namespace {

// Keeps the order of first appearance. Both languages must match for a message to count as a
// repeat, so two that read alike in just one language both stay.
void appendOnce(QList<MessagePair> &list, const MessagePair &message)
{
    for (const MessagePair &m : list) {
        if (m.zh == message.zh && m.en == message.en)
            return;
    }
    list.append(message);
}

// The validator's messages that say what is wrong but not where.
bool namesNoField(const MessagePair &message)
{
    // The comparison is with the validator's exact texts, so it has to happen before a section tag
    // is appended; a tagged message no longer matches.
    for (const MessagePair &bare :
         { ParameterValidator::invalidDataMessage(), ParameterValidator::orderMessage(),
           ParameterValidator::integerMessage() }) {
        if (message.zh == bare.zh && message.en == bare.en)
            return true;
    }
    return false;
}

// The steps from `first` on that are such messages get " [Section]" after them.
void nameGroup(CheckSteps &steps, qsizetype first, const QString &group)
{
    // The same tag goes on both languages, for example " [CellUndervoltage]" for PC1. It also
    // keeps one bare message raised by two groups apart when applyTo drops repeated reasons.
    const QString tag = QStringLiteral(" [") + ThresholdProfile::sectionOf(group) + QLatin1Char(']');
    for (qsizetype i = first; i < steps.size(); ++i) {
        CheckStep &step = steps[i];
        if (step.kind == CheckStep::Message && namesNoField(step.message)) {
            step.message.zh += tag;
            step.message.en += tag;
        }
    }
}

} // namespace

// The exchange is the one way out to a pack: both the reads and the writes are awaited through it,
// so the caller decides how a request is run.
ProfileApply::ProfileApply(const QString &limitsPath, const TimingSettings &timing, Exchange exchange,
                           ParameterValidator::TextOf captions)
    : m_validator(limitsPath)
    , m_timing(timing)
    , m_exchange(std::move(exchange))
    , m_captions(std::move(captions))
{
}

ParameterValidator::GroupResult ProfileApply::checkGroup(const QString &group, quint8 packAddress,
                                                         const ParameterValidator::TextOf &textOf,
                                                         CheckSteps &steps) const
{
    // The caller's list may already hold the steps of earlier groups. Remembering its size limits
    // the tagging to what this check adds; starting at 0 would put this group's section on another
    // group's message.
    const qsizetype first = steps.size();
    ParameterValidator::GroupResult result = m_validator.checkGroup(group, packAddress, textOf, steps);
    nameGroup(steps, first, group);
    return result;
}

std::optional<qint32> ProfileApply::checkField(const RM::ParameterField &p, const QString &text,
                                               CheckSteps &steps) const
{
    const qsizetype first = steps.size();
    // The caption is looked up by the name of the field's label, not by the field's own name. An
    // empty result means that the text did not pass, and the steps then say why.
    const std::optional<qint32> value
        = m_validator.checkField(p, text, m_captions(p.label.toString()), steps);
    nameGroup(steps, first, p.group.toString());
    return value;
}

bool ProfileApply::checkProfile(const ThresholdProfile &profile, CheckSteps &steps) const
{
    // A name that a profile can hold is answered from the profile, any other name is taken for a
    // label and answered with its caption. The validator asks for both through this one function.
    const auto textOf = [&](const QString &name) {
        return ThresholdProfile::covers(name) ? profile.value(name) : m_captions(name);
    };
    bool passed = true;
    for (const QString &group : profile.heldGroups()) {
        const auto fields = ParameterRules::fieldsOfGroup(group);
        // Order rules compare the values of a group with each other, so they can be judged here
        // just when the profile holds all of them. With one value missing, each held value is
        // checked by itself.
        const bool whole = std::all_of(fields.begin(), fields.end(), [&](const RM::ParameterField *p) {
            return profile.contains(p->field);
        });
        if (whole) {
            // The check stands left of the && so that it runs even after an earlier failure;
            // swapped, the first bad group would hide the findings of the later ones. Address 0
            // will do because the queued writes are dropped and just the verdict is used.
            passed = checkGroup(group, 0, textOf, steps).passed && passed;
            continue;
        }
        // The rest of the group comes from each pack; its order rules are checked there.
        for (const RM::ParameterField *p : fields) {
            if (profile.contains(p->field))
                passed = checkField(*p, profile.value(p->field), steps).has_value() && passed;
        }
    }
    return passed;
}

Task<std::optional<ThresholdProfile>> ProfileApply::read(CheckedDevice device, MessagePair *reason,
                                                         Outcome::State *failure) const
{
    // The coroutine may be suspended here for the length of the request. The device is therefore
    // taken by value, while the targets of reason and failure have to stay alive until the task
    // ends.
    const ExchangeResult result = co_await m_exchange(ParameterExchange::read(device, m_timing));
    if (result.replied)
        co_return ThresholdProfile::fromReadReply(result.reply, result.request);
    // A closed port counts as a port failure just when it comes with an error text. A closed port
    // without one falls through to the exception test, and without an exception code it ends as
    // Skipped.
    const bool portFailed = !result.portOpen && !result.portError.isEmpty();
    if (failure)
        *failure = portFailed           ? Outcome::State::PortNotOpen
            : result.exceptionCode != 0 ? Outcome::State::ReadRefused
                                        : Outcome::State::Skipped;
    if (reason) {
        if (portFailed)
            *reason = { QStringLiteral("串口 %1 无法打开：%2").arg(device.port, result.portError),
                        QStringLiteral("port %1 cannot be opened: %2").arg(device.port, result.portError) };
        else if (result.exceptionCode)
            *reason = { QStringLiteral("读取被拒绝：") + ReplyAssembler::exceptionText(result.exceptionCode),
                        QStringLiteral("the read was refused: ")
                            + ReplyAssembler::exceptionText(result.exceptionCode) };
        else
            *reason = { QStringLiteral("读取参数无应答"), QStringLiteral("no answer to the read") };
    }
    co_return std::nullopt;
}

// Profile and device are copies held in the coroutine, so the caller may let go of its own at
// once. This object is used again after each await and has to outlive the task.
Task<ProfileApply::Outcome> ProfileApply::applyTo(ThresholdProfile profile, CheckedDevice device) const
{
    Outcome outcome;
    outcome.device = device;
    MessagePair reason;
    // A failed read puts its own state straight into the outcome. After a good read the state is
    // still the default Skipped, so each later return has to set it first.
    const std::optional<ThresholdProfile> before = co_await read(device, &reason, &outcome.state);
    if (!before) {
        outcome.reasons << reason;
        co_return outcome;
    }
    // The question is asked only when both models are known and differ. With no question set, the
    // inner test is false and the pack is left alone, the same as when the answer is no.
    if (otherModel(profile, *before)
        && !(m_modelQuestion && m_modelQuestion(device, before->header.model, profile.header.model))) {
        outcome.state = Outcome::State::OtherModel;
        outcome.reasons << modelNote(profile, *before);
        co_return outcome;
    }

    // The profile's values over the pack's own, checked as the page checks typed values.
    const auto textOf = [&](const QString &name) {
        if (!ThresholdProfile::covers(name))
            return m_captions(name);
        return profile.contains(name) ? profile.value(name) : before->value(name);
    };
    // Group by group in write order, as a manual write checks them.
    const QStringList groups = profile.heldGroups();
    CheckSteps steps;
    ParameterValidator::GroupResult checked { true, {} };
    // Walking the rule table instead of the profile's groups gives the write order, and it also
    // decides which groups are written: a held group gets in by having a rule there.
    for (const ParameterRules::GroupRule &rule : ParameterRules::GroupRules) {
        if (!groups.contains(rule.group))
            continue;
        const ParameterValidator::GroupResult result
            = checkGroup(rule.group.toString(), device.address, textOf, steps);
        // Every group is checked before the first write goes out, so a fault in the last group
        // still leaves the pack untouched. The writes are collected after a failure too, but are
        // then thrown away.
        checked.passed = checked.passed && result.passed;
        checked.writes += result.writes;
    }
    if (!checked.passed) {
        outcome.state = Outcome::State::Refused;
        // The steps are meant for a page that colours fields and shows messages one after another.
        // For the outcome they are reduced to each red field once and each message once.
        for (const CheckStep &step : steps) {
            if (step.kind == CheckStep::MarkRed && !outcome.fields.contains(step.field))
                outcome.fields << step.field;
            else if (step.kind == CheckStep::Message)
                appendOnce(outcome.reasons, step.message);
        }
        co_return outcome;
    }

    outcome.planned = int(checked.writes.size());
    for (const ParameterWrite &entry : checked.writes) {
        // Asked before each write, so a request already running is finished and no new one begins.
        // The break leaves the state unset; the second question after the loop sets it, which
        // needs a stop check that stays true once it has been true.
        if (m_stopped && m_stopped())
            break;
        const ExchangeResult result = co_await m_exchange(ParameterExchange::write(device, entry, m_timing));
        if (result.replied) {
            ++outcome.written;
            continue;
        }
        // A pack that refuses or misses one write is left alone from there on.
        outcome.state = Outcome::State::Failed;
        // Just the field whose write failed is named. Writes acknowledged before it remain in the
        // pack, and the caller can compare written with planned: 3 of 8 means that the fourth one
        // failed.
        outcome.fields << entry.field;
        const QString key = ThresholdProfile::keyOf(entry.field);
        if (result.exceptionCode) {
            const QString code = ReplyAssembler::exceptionText(result.exceptionCode);
            outcome.reasons << MessagePair {
                QStringLiteral("%1（寄存器 %2）被拒绝：异常应答 %3").arg(key).arg(entry.reg).arg(code),
                QStringLiteral("%1 (register %2) refused: exception reply, %3")
                    .arg(key)
                    .arg(entry.reg)
                    .arg(code)
            };
        } else {
            outcome.reasons << MessagePair {
                QStringLiteral("%1（寄存器 %2）写入无应答").arg(key).arg(entry.reg),
                QStringLiteral("%1 (register %2): no acknowledgement").arg(key).arg(entry.reg)
            };
        }
        co_return outcome;
    }
    // This also catches a stop that came during the last write. No read-back is sent then, so the
    // outcome is Failed even if each planned write was acknowledged.
    if (m_stopped && m_stopped()) {
        outcome.state = Outcome::State::Failed;
        outcome.reasons << MessagePair { QStringLiteral("程序关闭，写入中断"),
                                         QStringLiteral("stopped: the program is closing") };
        co_return outcome;
    }

    // No failure pointer is passed: the states that read gives mean that nothing was sent, which
    // is no longer true once the writes have gone out. A missing read-back is always Failed here.
    const std::optional<ThresholdProfile> after = co_await read(device, &reason);
    if (!after) {
        outcome.state = Outcome::State::Failed;
        outcome.reasons << MessagePair { QStringLiteral("写入后读回：") + reason.zh,
                                         QStringLiteral("read-back after the write: ") + reason.en };
        co_return outcome;
    }
    // The fields are still empty at this point, because the paths that fill them earlier have
    // returned. Whether they stay empty is therefore what separates Verified from Differs.
    for (const ThresholdProfile::Difference &d : profile.differencesFrom(*after))
        outcome.fields << d.field;
    outcome.state = outcome.fields.isEmpty() ? Outcome::State::Verified : Outcome::State::Differs;
    co_return outcome;
}

bool ProfileApply::otherModel(const ThresholdProfile &profile, const ThresholdProfile &pack)
{
    // Blanks at the ends do not make another model, but upper and lower case do. An empty name on
    // either side means unknown and never blocks the write.
    const QString wanted = profile.header.model.trimmed();
    const QString found = pack.header.model.trimmed();
    return !wanted.isEmpty() && !found.isEmpty() && wanted != found;
}

MessagePair ProfileApply::modelNote(const ThresholdProfile &profile, const ThresholdProfile &pack)
{
    const QString wanted = profile.header.model.trimmed();
    const QString found = pack.header.model.trimmed();
    // Both names go into one arg call, which fills the places in a single pass. With two chained
    // calls a "%2" inside the first name would be taken for a place.
    return { QStringLiteral("参数文件的型号为 %1，电池组的型号为 %2").arg(wanted, found),
             QStringLiteral("the profile is for %1, the pack is %2").arg(wanted, found) };
}

MessagePair ProfileApply::stateText(Outcome::State state)
{
    // There is no default branch, so a compiler can warn when a new state lacks its text. The
    // empty pair after the switch is for a value outside the enum.
    switch (state) {
    case Outcome::State::Verified:
        return { QStringLiteral("已写入，核对一致"), QStringLiteral("verified") };
    case Outcome::State::Differs:
        return { QStringLiteral("已写入，读回不一致"), QStringLiteral("written, read-back differs") };
    case Outcome::State::Skipped:
        return { QStringLiteral("无应答，已跳过"), QStringLiteral("skipped") };
    case Outcome::State::ReadRefused:
        return { QStringLiteral("读取被拒绝，已跳过"), QStringLiteral("read refused, skipped") };
    case Outcome::State::PortNotOpen:
        return { QStringLiteral("串口无法打开，已跳过"), QStringLiteral("port not open, skipped") };
    case Outcome::State::Refused:
        return { QStringLiteral("检查未通过，未写入"), QStringLiteral("refused, nothing written") };
    case Outcome::State::Failed:
        return { QStringLiteral("写入失败"), QStringLiteral("failed") };
    case Outcome::State::OtherModel:
        return { QStringLiteral("型号不同，已跳过"), QStringLiteral("other model, skipped") };
    }
    return {};
}

QString ProfileApply::detailText(const Outcome &outcome, bool chinese)
{
    QStringList parts;
    // Fields are listed for Differs alone, since that state has no reason of its own. Failed
    // already names its field in the reason, and Refused speaks through the validator's messages.
    if (outcome.state == Outcome::State::Differs) {
        QStringList keys;
        for (const QString &field : outcome.fields)
            keys << ThresholdProfile::keyOf(field);
        parts << (chinese ? QStringLiteral("不一致：") : QStringLiteral("differing: "))
                + keys.join(QStringLiteral(", "));
    }
    for (const MessagePair &reason : outcome.reasons) {
        // Messages may run over several lines, while a report entry takes one. "low\r\nhigh"
        // becomes "low high", because simplified() folds each run of white space into a single
        // blank.
        QString text = chinese ? reason.zh : reason.en;
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        parts << text.simplified();
    }
    return parts.join(QStringLiteral("; "));
}

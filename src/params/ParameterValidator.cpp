/*
 * Checks the entered texts and turns them into register writes. checkGroups passes each wanted
 * group to checkGroup, which looks for empty fields, sends every field through checkField
 * (scaling, limits, encoding) and then applies the group's order rule. Verdicts are not displayed
 * here but appended to the caller's steps, so the order of the appends is the order of playback. A
 * single failure empties the write list, so a partly valid selection writes nothing.
 */
#include "params/ParameterValidator.h"

#include "pack/DecimalScale.h"
#include "params/ParameterRules.h"

#include <cmath>

namespace RM = RegisterMap;

namespace {

// Both order rules; every field gets its own verdict and colour.
bool orderRule(const QString &warning, const QString &protection, const QString &release, bool lowSide,
               const ParameterValidator::TextOf &textOf, CheckSteps &steps)
{
    const QString w = textOf(warning).trimmed();
    const QString p = textOf(protection).trimmed();
    const QString r = textOf(release).trimmed();
    // When compare gives no result the answer is false, so a text that cannot be compared fails
    // its rule.
    const auto less = [](const QString &a, const QString &b) {
        const auto c = DecimalScale::compare(a, b);
        return c && *c < 0;
    };
    // Low side: p < w < r. High side: r < w < p.
    const QString &lowest = lowSide ? p : r;
    const QString &highest = lowSide ? r : p;
    // Each field is judged only by the comparisons it takes part in. Low side with protection 2.5,
    // warning 3.1 and release 3.0: release and warning turn red because 3.1 is not below 3.0,
    // while protection stays normal, being below both. Equal values fail, as every comparison is
    // strict.
    const bool releaseOk = lowSide ? less(w, r) && less(p, r) : less(r, w) && less(r, p);
    const bool warningOk = less(lowest, w) && less(w, highest);
    const bool protectionOk = lowSide ? less(p, w) && less(p, r) : less(w, p) && less(r, p);
    steps.append(releaseOk ? CheckStep::normal(release) : CheckStep::red(release));
    steps.append(warningOk ? CheckStep::normal(warning) : CheckStep::red(warning));
    steps.append(protectionOk ? CheckStep::normal(protection) : CheckStep::red(protection));
    if (releaseOk && warningOk && protectionOk)
        return true;
    steps.append(CheckStep::say(ParameterValidator::orderMessage()));
    return false;
}

bool writtenWhole(RM::ParameterFormat format)
{
    // Fields in these formats refuse a fraction, both in checkField and in encode.
    return format == RM::ParameterFormat::Integer || format == RM::ParameterFormat::Temperature;
}

} // namespace

ParameterValidator::ParameterValidator(const QString &limitsPath)
    : m_limits(limitsPath)
{
}

MessagePair ParameterValidator::invalidDataMessage()
{
    return { QStringLiteral("输入数据不是有效数据！\r数据不能有空值"),
             QStringLiteral("The data is not valid. Please re-enter it") };
}

MessagePair ParameterValidator::orderMessage()
{
    return { QStringLiteral("输入数据不符合逻辑！\r数据比较不正确"),
             QStringLiteral("The data is not valid. Please re-enter it") };
}

MessagePair ParameterValidator::integerMessage()
{
    return { QStringLiteral("数据不合法，请重新输入"),
             QStringLiteral("The data is not valid. Please re-enter it") };
}

MessagePair ParameterValidator::rangeMessage(const QString &caption, const ParameterLimits::Range &range,
                                             int decimals)
{
    // In the unit the operator types: a cell voltage typed in V has its limits said in V.
    const auto shown = [decimals](int limit) {
        // Undoes the scaling of the limit: 3650 with three decimals is shown as 3.650.
        return decimals == 0 ? QString::number(limit)
                             : QString::number(limit / std::pow(10.0, decimals), 'f', decimals);
    };
    const QString max = shown(range.max);
    const QString min = shown(range.min);
    return { QStringLiteral("数据已经超出数据有效范围\r ") + caption + QStringLiteral(" 项 最大值:") + max
                 + QStringLiteral("  最小值:") + min + QStringLiteral("\r")
                 + QStringLiteral("如不能解决请与厂家联系!"),
             QStringLiteral("The data has exceeded the valid range of the data\r ") + caption
                 + QStringLiteral(" >>> MaxValue:") + max + QStringLiteral("  MinValue:") + min
                 + QStringLiteral("\r")
                 + QStringLiteral("If it cannot be solved, please contact the manufacturer!") };
}

bool ParameterValidator::RangeCheck(const QString &section, const QString &caption, const QString &valueText,
                                    const QString &field, CheckSteps &steps, int shownDecimals) const
{
    const QString value = valueText.trimmed();
    // An empty value is as invalid as garbage: failing without a word would leave the operator guessing.
    if (!DecimalScale::isNumber(value)) {
        steps.append(CheckStep::say(invalidDataMessage()));
        steps.append(CheckStep::red(field));
        return false;
    }
    const ParameterLimits::Range range = m_limits.range(section);
    const auto belowMin = DecimalScale::compare(value, QString::number(range.min));
    const auto aboveMax = DecimalScale::compare(value, QString::number(range.max));
    // Both results are read without a test because value has passed isNumber and the limits are
    // whole numbers. The limits themselves are allowed; if the lookup falls back to 0 and 0, only
    // zero passes.
    if (*belowMin >= 0 && *aboveMax <= 0) {
        steps.append(CheckStep::normal(field));
        return true;
    }
    steps.append(CheckStep::say(rangeMessage(caption, range, shownDecimals)));
    steps.append(CheckStep::red(field));
    return false;
}

bool ParameterValidator::LowSideOrder(const QString &warning, const QString &protection,
                                      const QString &release, const TextOf &textOf, CheckSteps &steps)
{
    return orderRule(warning, protection, release, true, textOf, steps);
}

bool ParameterValidator::HighSideOrder(const QString &warning, const QString &protection,
                                       const QString &release, const TextOf &textOf, CheckSteps &steps)
{
    return orderRule(warning, protection, release, false, textOf, steps);
}

bool ParameterValidator::HeaterRule(const QString &on, const QString &off, const TextOf &textOf,
                                    CheckSteps &steps)
{
    // The switch-on value must be strictly below the switch-off value. Only the off field is
    // coloured, whichever of the two is wrong.
    const auto c = DecimalScale::compare(textOf(on), textOf(off));
    if (c && *c < 0) {
        steps.append(CheckStep::normal(off));
        return true;
    }
    steps.append(CheckStep::red(off));
    steps.append(CheckStep::say(orderMessage()));
    return false;
}

bool ParameterValidator::IntegerCheck(const QString &field, const QString &text, CheckSteps &steps)
{
    // Tests only the form of the number; no limits are consulted here.
    if (DecimalScale::isInteger(text)) {
        steps.append(CheckStep::normal(field));
        return true;
    }
    steps.append(CheckStep::say(integerMessage()));
    steps.append(CheckStep::red(field));
    return false;
}

std::optional<qint32> ParameterValidator::encode(RM::ParameterFormat format, const QString &text)
{
    if (writtenWhole(format) && !DecimalScale::isInteger(text))
        return std::nullopt;
    // The scaled whole number is what the register takes, before any offset; the number of
    // decimals comes from the format, not from the field's limit rule.
    const auto value = DecimalScale::scale(text, RM::decimals(format));
    if (!value)
        return std::nullopt;
    if (format == RM::ParameterFormat::Temperature) {
        // The register holds a signed 16-bit word.
        const qint64 raw = *value + RM::TemperatureOffset;
        // Tested before the narrowing to int, so an entry that is too large is refused instead of
        // wrapping into a plausible temperature.
        if (raw < -32768 || raw > 32767)
            return std::nullopt;
        return RM::toUnsigned16(int(raw));
    }
    // The other formats are unsigned: 65535 is accepted, while 65536 and -1 give nullopt.
    if (*value < 0 || *value > 65535)
        return std::nullopt;
    return qint32(*value);
}

std::optional<qint32> ParameterValidator::checkField(const RM::ParameterField &p, const QString &fieldText,
                                                     const QString &caption, CheckSteps &steps) const
{
    const QString field = p.field.toString();
    const QString text = fieldText.trimmed();
    // Used below without a null test, so every parameter row of a checked group needs its entry in
    // FieldRules.
    const ParameterRules::FieldRule *fieldRule = ParameterRules::ruleOfField(p.field);
    const auto invalid = [&] {
        steps.append(CheckStep::say(invalidDataMessage()));
        steps.append(CheckStep::red(field));
        return std::nullopt;
    };
    QString quantity = text;
    // Also handed to RangeCheck, so the limits in its message appear in the unit that was typed.
    // For Thousandths 3.65 is compared as 3650; for Whole 25.7 is compared as 25.
    const int decimals = fieldRule->quantity == ParameterRules::Quantity::Thousandths ? 3 : 0;
    if (fieldRule->quantity != ParameterRules::Quantity::AsTyped) {
        const auto scaled = DecimalScale::scale(text, decimals);
        if (!scaled)
            return invalid();
        quantity = QString::number(*scaled);
    }
    // A fraction in a field that is written as a whole number would otherwise pass its limits.
    if (writtenWhole(p.format) && DecimalScale::isNumber(text) && !DecimalScale::isInteger(text))
        return invalid();
    if (!RangeCheck(fieldRule->section.toString(), caption, quantity, field, steps, decimals))
        return std::nullopt;
    // Encodes the typed text, since quantity is only the form compared with the limits. A value
    // within its limits can still be refused here; the red step then follows the normal one
    // RangeCheck has added, so red is played last.
    const auto value = encode(p.format, text);
    if (!value)
        return invalid();
    return value;
}

ParameterValidator::GroupResult
ParameterValidator::checkGroups(const std::function<bool(QStringView)> &wanted, quint8 packAddress,
                                const TextOf &textOf, CheckSteps &steps) const
{
    // Starts as passed, so a call in which no group is wanted succeeds with no writes.
    GroupResult all { true, {} };
    for (const ParameterRules::GroupRule &rule : ParameterRules::GroupRules) {
        if (!wanted(rule.group))
            continue;
        // There is no early exit: after a failure the remaining groups are still checked, so their
        // fields get their steps too.
        const GroupResult result = checkGroup(rule.group, packAddress, textOf, steps);
        all.passed = all.passed && result.passed;
        all.writes += result.writes;
    }
    // Writes of the groups that passed are dropped too, so the caller never receives part of a
    // selection.
    if (!all.passed)
        all.writes.clear();
    return all;
}

ParameterValidator::GroupResult ParameterValidator::checkGroup(QStringView group, quint8 packAddress,
                                                               const TextOf &textOf, CheckSteps &steps) const
{
    // An unknown group gives the same default result as a failed check.
    const ParameterRules::GroupRule *rule = ParameterRules::ruleOfGroup(group);
    if (!rule)
        return {};

    // Stops at the first empty field with a message and no colour. Unused slots of the array are
    // empty names and must be skipped, or textOf would be asked for a field without a name.
    for (QStringView name : rule->nonEmpty) {
        if (!name.isEmpty() && textOf(name.toString()).trimmed().isEmpty()) {
            steps.append(CheckStep::say(invalidDataMessage()));
            return {};
        }
    }

    // Every field is checked, so that each bad one is coloured and explained in turn.
    bool passed = true;
    WriteList writes;
    const auto fields = ParameterRules::fieldsOfGroup(group);
    for (const RM::ParameterField *p : fields) {
        const QString field = p->field.toString();
        // textOf is asked for the caption by label name as well as for the field's text, so it has
        // to resolve both kinds of name.
        const auto value = checkField(*p, textOf(field), textOf(p->label.toString()), steps);
        if (!value) {
            passed = false;
            continue;
        }
        // One write per field, in row order: a group of three fields gives three writes.
        writes.append({ 16, quint16(p->reg), 1, packAddress, *value, field });
    }
    if (!passed)
        return {};

    // The roles come from the position: the first three rows of a group must be warning,
    // protection and release, in that order. The rule runs only after every field has passed on
    // its own, so the comparison works on valid numbers.
    if (fields.size() >= 3) {
        const QString w = fields.at(0)->field.toString();
        const QString pr = fields.at(1)->field.toString();
        const QString r = fields.at(2)->field.toString();
        if (rule->order == ParameterRules::OrderRule::LowSide && !LowSideOrder(w, pr, r, textOf, steps))
            return {};
        if (rule->order == ParameterRules::OrderRule::HighSide && !HighSideOrder(w, pr, r, textOf, steps))
            return {};
    }
    // Here the first row is the switch-on value and the second the switch-off value.
    if (rule->order == ParameterRules::OrderRule::Heater && fields.size() == 2
        && !HeaterRule(fields.at(0)->field.toString(), fields.at(1)->field.toString(), textOf, steps))
        return {};
    return { true, writes };
}

#pragma once

#include "pack/RegisterMap.h"
#include "params/CheckStep.h"
#include "params/ParameterLimits.h"
#include "params/ParameterWrite.h"

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

// The checks of the protection groups before anything is written: non-empty rules, limits from the
// limits file, the order of warning, protection and release, the heater rule, and the register values.
// Works on texts by objectName and reports colours and messages as steps; it never touches a widget.
//
// A group that holds a text which is not a number of the kind its field needs fails as a whole, with
// the invalid-data message and that field red, and queues nothing: no part of a failed group is written.
class ParameterValidator
{
public:
    // Current text of a page control by objectName: field texts and label captions.
    using TextOf = std::function<QString(const QString &objectName)>;

    struct GroupResult
    {
        bool passed = false;
        WriteList writes; // empty unless passed
    };

    explicit ParameterValidator(const QString &limitsPath);

    // valueText is the quantity compared with the section's limits (bounds inclusive); caption is the
    // current caption of the field's label; shownDecimals the places the limits are told with.
    bool RangeCheck(const QString &section, const QString &caption, const QString &valueText,
                    const QString &field, CheckSteps &steps, int shownDecimals = 0) const;
    // Falling quantities: protection < warning < release, strictly.
    static bool LowSideOrder(const QString &warning, const QString &protection, const QString &release,
                             const TextOf &textOf, CheckSteps &steps);
    // Rising quantities: release < warning < protection, strictly.
    static bool HighSideOrder(const QString &warning, const QString &protection, const QString &release,
                              const TextOf &textOf, CheckSteps &steps);
    // The heater switches on below the temperature at which it switches off.
    static bool HeaterRule(const QString &on, const QString &off, const TextOf &textOf, CheckSteps &steps);
    // Whether a field's text is a whole number; the page adds the focus.
    static bool IntegerCheck(const QString &field, const QString &text, CheckSteps &steps);

    // One ticked group (its tick box name): every check in order, and its writes when it passes.
    GroupResult checkGroup(QStringView group, quint8 packAddress, const TextOf &textOf,
                           CheckSteps &steps) const;
    // Every wanted group in write order, each checked in full whatever the others gave; passes only when all
    // pass, and then holds all their writes. What a parameter write checks before anything is sent.
    GroupResult checkGroups(const std::function<bool(QStringView group)> &wanted, quint8 packAddress,
                            const TextOf &textOf, CheckSteps &steps) const;
    // One field on its own: its number, its limits and its register value; nullopt after the steps that say
    // why not. The order rules of its group are not part of it.
    std::optional<qint32> checkField(const RegisterMap::ParameterField &field, const QString &text,
                                     const QString &caption, CheckSteps &steps) const;

    // The register value of an entry; nullopt when the text is not a number of the needed kind or the
    // value does not fit the register.
    static std::optional<qint32> encode(RegisterMap::ParameterFormat format, const QString &text);

    static MessagePair invalidDataMessage();
    static MessagePair orderMessage();
    static MessagePair integerMessage();
    // The limits shown with `decimals` places (3: limits kept in mV for a field typed in V).
    static MessagePair rangeMessage(const QString &caption, const ParameterLimits::Range &range,
                                    int decimals = 0);

private:
    ParameterLimits m_limits;
};

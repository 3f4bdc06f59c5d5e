#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <array>

namespace RegisterMap {
struct ParameterField;
}

// How the protection groups are checked: the limit section of every field, the quantity compared with
// its limits, the fields that must not be empty and the order rule of every group, and the orders in
// which groups are written, restored and ticked by "select all".
namespace ParameterRules {

enum class Quantity {
    AsTyped, // the field's own number
    Thousandths, // field × 1000, fraction dropped (millivolts)
    Whole, // field with its fraction dropped (whole amperes)
};

enum class OrderRule { None, LowSide, HighSide, Heater };

struct FieldRule
{
    QStringView field;
    QStringView section; // section of the limits file
    Quantity quantity;
};

struct GroupRule
{
    QStringView group; // tick box
    std::array<QStringView, 3> nonEmpty; // tested in order; empty entries end the list
    OrderRule order;
};

inline constexpr std::array<FieldRule, 52> FieldRules { {
    { u"PE113", u"WarnCellUV", Quantity::Thousandths },
    { u"PE114", u"ProtectCellUV", Quantity::Thousandths },
    { u"PE115", u"ReleaseCellUV", Quantity::Thousandths },
    { u"PE116", u"WarnPackUV", Quantity::AsTyped },
    { u"PE117", u"ProtectPackUV", Quantity::AsTyped },
    { u"PE118", u"ReleasePackUV", Quantity::AsTyped },
    { u"PE119", u"WarnCellOV", Quantity::Thousandths },
    { u"PE120", u"ProtectCellOV", Quantity::Thousandths },
    { u"PE121", u"ReleaseCellOV", Quantity::Thousandths },
    { u"PE122", u"WarnPackOV", Quantity::AsTyped },
    { u"PE123", u"ProtectPackOV", Quantity::AsTyped },
    { u"PE124", u"ReleasePackOV", Quantity::AsTyped },
    { u"PE127", u"ProtetChargeOC1", Quantity::Whole },
    { u"PE128", u"DelayChargeOC1", Quantity::AsTyped },
    { u"PE129", u"ProtetChargeOC2", Quantity::Whole },
    { u"PE130", u"DelayChargeOC2", Quantity::AsTyped },
    { u"PE131", u"ReleaseChargeOC", Quantity::AsTyped },
    { u"PE132", u"TimesChargeOC", Quantity::AsTyped },
    { u"PE133", u"ProtetDischargeOC1", Quantity::Whole },
    { u"PE134", u"DelayDischargeOC1", Quantity::AsTyped },
    { u"PE135", u"ProtetDischargeOC2", Quantity::Whole },
    { u"PE136", u"DelayDischargeOC2", Quantity::AsTyped },
    { u"PE137", u"ReleaseDischargeOC", Quantity::AsTyped },
    { u"PE138", u"TimesDischargeOC", Quantity::AsTyped },
    { u"PE141", u"WarnChargeUT", Quantity::AsTyped },
    { u"PE142", u"ProtectChargeUT", Quantity::AsTyped },
    { u"PE143", u"ReleaseChargeUT", Quantity::AsTyped },
    { u"PE144", u"WarnChargeOT", Quantity::AsTyped },
    { u"PE145", u"ProtectChargeOT", Quantity::AsTyped },
    { u"PE146", u"ReleaseChargeOT", Quantity::AsTyped },
    { u"PE147", u"WarnDischargeUT", Quantity::AsTyped },
    { u"PE148", u"ProtectDischargeUT", Quantity::AsTyped },
    { u"PE149", u"ReleaseDischargeUT", Quantity::AsTyped },
    { u"PE150", u"WarnDischargeOT", Quantity::AsTyped },
    { u"PE151", u"ProtectDischargeOT", Quantity::AsTyped },
    { u"PE152", u"ReleaseDischargeOT", Quantity::AsTyped },
    // The board has no limits of its own: it shares the discharge high-temperature ones.
    { u"PE153", u"WarnDischargeOT", Quantity::AsTyped },
    { u"PE154", u"ProtectDischargeOT", Quantity::AsTyped },
    { u"PE155", u"ReleaseDischargeOT", Quantity::AsTyped },
    { u"PE108", u"BalanceVoltage", Quantity::Thousandths },
    { u"PE109", u"BalanceVoltage1", Quantity::AsTyped },
    { u"PE110", u"WarnLowCapacity", Quantity::AsTyped },
    { u"PE133N", u"WarnAmbientOT", Quantity::AsTyped },
    { u"PE134N", u"ProtectAmbientOT", Quantity::AsTyped },
    { u"PE135N", u"ReleaseAmbientOT", Quantity::AsTyped },
    { u"PE130N", u"WarnAmbientUT", Quantity::AsTyped },
    { u"PE131N", u"ProtectAmbientUT", Quantity::AsTyped },
    { u"PE132N", u"ReleaseAmbientUT", Quantity::AsTyped },
    { u"PE128N", u"HeatOpen", Quantity::AsTyped },
    { u"PE129N", u"HeatClose", Quantity::AsTyped },
    { u"PE136N", u"BurglarC", Quantity::AsTyped },
    { u"PE137N", u"BurglarT", Quantity::AsTyped },
} };

// In the order in which they are checked and written.
inline constexpr std::array<GroupRule, 16> GroupRules { {
    { u"PC1", {}, OrderRule::LowSide },
    { u"PC2", { u"PE116", u"PE117", u"PE118" }, OrderRule::LowSide },
    { u"PC3", {}, OrderRule::HighSide },
    { u"PC4", { u"PE122", u"PE123", u"PE124" }, OrderRule::HighSide },
    { u"PC5", { u"PE127", u"PE129" }, OrderRule::None },
    { u"PC6", { u"PE133", u"PE135" }, OrderRule::None },
    { u"PC7", {}, OrderRule::LowSide },
    { u"PC8", {}, OrderRule::HighSide },
    { u"PC9", {}, OrderRule::LowSide },
    { u"PC10", {}, OrderRule::HighSide },
    { u"PC17", {}, OrderRule::HighSide },
    { u"PC11", {}, OrderRule::None },
    { u"PC18", {}, OrderRule::HighSide },
    { u"PC19", {}, OrderRule::LowSide },
    { u"PC20", {}, OrderRule::Heater },
    { u"PC21", {}, OrderRule::None },
} };

inline constexpr std::array<QStringView, 16> RestoreOrder { u"PC1",  u"PC3",  u"PC2",  u"PC4",
                                                            u"PC7",  u"PC8",  u"PC9",  u"PC10",
                                                            u"PC5",  u"PC6",  u"PC11", u"PC17",
                                                            u"PC18", u"PC19", u"PC20", u"PC21" };

// The boxes that follow "select all"; the clock box and the hidden anti-theft group do not.
inline constexpr std::array<QStringView, 15> SelectAll { u"PC1",  u"PC2",  u"PC3",  u"PC4",  u"PC5",
                                                         u"PC11", u"PC6",  u"PC7",  u"PC8",  u"PC9",
                                                         u"PC10", u"PC17", u"PC18", u"PC19", u"PC20" };

// The tick box of the clock group; it counts for the selection like the groups.
inline constexpr QStringView ClockTick = u"PCTIME";

const FieldRule *ruleOfField(QStringView field);
const GroupRule *ruleOfGroup(QStringView group);
// The parameter rows of a group, in row order.
QList<const RegisterMap::ParameterField *> fieldsOfGroup(QStringView group);
// The group box of a tick box: PG1 for PC1, BCTIME for PCTIME.
QString groupBoxOf(QStringView group);

} // namespace ParameterRules

/*
 * Translates a settings reading into page field updates by walking its register words once and
 * matching each address in a switch. Some registers fill a field only when the reading starts at a
 * certain address, and the thresholds only for the displayed pack. The updates come out in the
 * order of the words. Names, scaling and clock unpacking are taken from RegisterMap.
 */
#include "pack/PackFields.h"

#include "pack/RegisterMap.h"

namespace RM = RegisterMap;

namespace {

QString num(qint64 v)
{
    return QString::number(v);
}

// Adds an update for each table row whether its bit is set or not, so boxes are cleared as well as
// ticked. A switch word of 0b0101 gives true for S40O1 and S40O3 and false for S40O2 and S40O4.
// Bits without a row are ignored.
void appendBitUpdates(FieldUpdates &out, quint16 word, const auto &table)
{
    for (const RM::BitField &b : table)
        out.append(FieldUpdate::checkEnableUpdate(b.name.toString(), (word >> b.bit) & 1u));
}

} // namespace

namespace PackFields {

FieldUpdates of(const SettingsReading &reading)
{
    FieldUpdates updates;
    const int start = reading.start;
    // The high halves wait here for their low halves, so the high register has to come first in
    // reading.words.
    quint16 cycleHigh = 0;
    quint16 clockHigh = 0;
    for (const auto &[r, v] : reading.words) {
        switch (r) {
        // Live figures: the live page's, not a field's.
        case RM::TotalVoltage:
        case RM::Current:
        case RM::PcbTemperature:
        case RM::AmbientTemperature:
        case RM::HighestTemperature:
        case RM::FullCapacityHigh:
        case RM::FullCapacityLow:
        case RM::SensorTemps12:
        case RM::SensorTemps34:
        case RM::SeriesCells:
        case RM::BalancingWord:
            break;
        case RM::StateOfCharge:
            // A reading that starts elsewhere and merely passes over this register leaves the
            // field alone.
            if (start == RM::StateOfCharge)
                updates.append(FieldUpdate::textUpdate(QStringLiteral("PE21"), num(v)));
            break;
        case RM::CycleCountHigh:
            cycleHigh = v;
            break;
        case RM::CycleCountLow:
            // Starting at the high register means that its half has been seen; high 1 and low 2
            // give 65538.
            if (start == RM::CycleCountHigh)
                updates.append(
                    FieldUpdate::textUpdate(QStringLiteral("PE30"), num(RM::joinWords(cycleHigh, v))));
            break;
        case RM::DesignCapacity:
            // One decimal: a raw 1000 shows as "100.0".
            if (start == RM::DesignCapacity)
                updates.append(FieldUpdate::textUpdate(QStringLiteral("PE101"), RM::scaledText(v, 1)));
            break;
        case RM::SwitchWord:
            appendBitUpdates(updates, v, RM::SwitchBits);
            break;
        case RM::AlarmEnableWord:
            appendBitUpdates(updates, v, RM::AlarmEnableBits);
            break;
        case RM::ProtectionEnableWord:
            appendBitUpdates(updates, v, RM::ProtectionEnableBits);
            break;
        case RM::StandbyStorageInterval:
        case RM::ActiveStorageInterval:
            // Both intervals depend on the start at the first of them, so a reading of the second
            // alone fills nothing.
            if (start == RM::StandbyStorageInterval) {
                const QString name
                    = r == RM::StandbyStorageInterval ? QStringLiteral("PE187A") : QStringLiteral("PE187B");
                updates.append(FieldUpdate::textUpdate(name, num(v)));
            }
            break;
        case RM::ClockHigh:
            clockHigh = v;
            break;
        case RM::ClockLow:
            // An impossible clock leaves the field as it was.
            if (const auto time = RM::unpackClock(quint32(clockHigh) << 16 | v))
                updates.append(
                    FieldUpdate::textUpdate(QStringLiteral("BMSDateTime"), RM::dateTimeText(*time)));
            break;
        case RM::ChargingLimitMode:
            // The order must be kept, since the last button checked is the one that stays
            // selected.
            for (QStringView name : RM::chargingLimitSelection(v))
                updates.append(FieldUpdate::checkUpdate(name.toString(), true));
            break;
        case RM::LimitVoltage:
            updates.append(FieldUpdate::textUpdate(QStringLiteral("PE103"), RM::scaledText(v, 2)));
            break;
        case RM::FloatSoc:
        case RM::FloatSocRecovery:
        case RM::FloatChargingTime:
        case RM::FloatPauseTime:
        case RM::FloatStartVoltage:
        case RM::FloatReleaseVoltage:
            if (start == RM::FloatSoc) {
                // Indexed by the distance from FloatSoc, so the names must follow the register
                // order 49 to 54: register 53 takes index 4, PE104.
                static constexpr QStringView names[]
                    = { u"PE112", u"PE112A", u"PE106", u"PE107", u"PE104", u"PE105" };
                const bool volts = r == RM::FloatStartVoltage || r == RM::FloatReleaseVoltage;
                updates.append(FieldUpdate::textUpdate(names[r - RM::FloatSoc].toString(),
                                                       volts ? RM::scaledText(v, 2) : num(v)));
            }
            break;
        case RM::FloatChargeMode:
            // An unknown code adds no update.
            if (const auto name = RM::floatChargeButton(v))
                updates.append(FieldUpdate::checkUpdate(name->toString(), true));
            break;
        case RM::SerialLast:
            // The text comes ready in reading.serial, not from the words here; the last serial
            // register only marks the place where both fields are filled.
            if (reading.serial) {
                updates.append(FieldUpdate::textUpdate(QStringLiteral("SerialNO1"), *reading.serial));
                updates.append(FieldUpdate::textUpdate(QStringLiteral("SerialNO2"), *reading.serial));
            }
            break;
        default:
            // The thresholds fill the page only for the pack it shows.
            if (reading.displayed && !(r >= RM::FirstCell && r <= RM::LastCell)
                && !(r >= RM::RemainingCapacity && r <= RM::FaultWord)) {
                if (const RM::ParameterField *p = RM::parameterOfRegister(r))
                    updates.append(
                        FieldUpdate::parameterUpdate(p->field.toString(), RM::parameterText(p->format, v)));
            }
            break;
        }
    }
    return updates;
}

} // namespace PackFields

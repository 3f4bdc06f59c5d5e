#include "pack/ReplyDecoder.h"

#include "base/GbkCodec.h"
#include "link/ModbusFrame.h"
#include "pack/RegisterMap.h"

#include <QDateTime>

namespace RM = RegisterMap;

namespace {

constexpr int HeaderBytes = 3;
constexpr int CrcBytes = 2;

QString num(qint64 v)
{
    return QString::number(v);
}

void appendBitUpdates(FieldUpdates &out, quint16 word, const auto &table)
{
    for (const RM::BitField &b : table)
        out.append(FieldUpdate::checkEnableUpdate(b.name.toString(), (word >> b.bit) & 1u));
}

} // namespace

ReplyDecoder::ReplyDecoder(QObject *parent)
    : QObject(parent)
{
}

QString ReplyDecoder::serialText() const
{
    const qsizetype end = m_serial.indexOf('\0');
    // Serial numbers are written in the program's 8-bit code page.
    return GbkCodec::decode(end < 0 ? m_serial : m_serial.left(end));
}

void ReplyDecoder::clearAccumulators()
{
    m_model.clear();
    m_version.clear();
    m_serial.clear();
}

void ReplyDecoder::updateIdentity(const QString &port, const QString &pack)
{
    m_identities.update(port, pack, m_model, m_version, serialText());
    emit identityUpdated(port, pack);
}

void ReplyDecoder::decodeReadReply(const QByteArray &reply, const PendingRequest &req, const QString &port,
                                   const QString &displayedPort, const QString &displayedPack)
{
    // Step 1: origin and fresh accumulators.
    clearAccumulators();
    const QString pack = reply.isEmpty() ? QString() : num(quint8(reply.at(0)));
    m_values.setOrigin(port, pack, QDateTime::currentDateTime());

    const int start = req.startRegister;
    const bool isRead = req.functionCode == ModbusFrame::ReadHolding;
    const bool displayed = port == displayedPort.trimmed() && pack == displayedPack.trimmed();

    // A byte count beyond the frame is clamped to the words actually present.
    int words = 0;
    if (reply.size() > HeaderBytes) {
        const int claimed = quint8(reply.at(2)) / 2;
        const int present = int(qMax<qsizetype>(0, reply.size() - HeaderBytes - CrcBytes)) / 2;
        words = qMin(claimed, present);
    }

    FieldUpdates updates;
    quint16 cycleHigh = 0;
    quint16 capacityHigh = 0;
    quint16 clockHigh = 0;

    // Step 2: word by word.
    for (int i = 0; i < words; ++i) {
        const int r = start + i;
        const quint16 v = ModbusFrame::word(reply, HeaderBytes + 2 * i);
        const char hi = char(v >> 8);
        const char lo = char(v & 0xFF);

        if (r >= RM::ModelFirst && r <= RM::ModelLast) {
            if (hi && lo)
                m_model.append(QLatin1Char(hi)).append(QLatin1Char(lo));
        } else if (r >= RM::VersionFirst && r <= RM::VersionLast) {
            if (hi && lo)
                m_version.append(QLatin1Char(hi)).append(QLatin1Char(lo));
        } else if (r >= RM::SerialFirst && r <= RM::SerialLast) {
            m_serial.append(hi).append(lo);
        }

        switch (r) {
        case RM::TotalVoltage:
            m_values.setValue(r, qint64(v) * 10);
            break;
        case RM::Current:
            m_values.setValue(r, qint64(RM::toSigned16(v)) * 10);
            break;
        case RM::PcbTemperature:
        case RM::AmbientTemperature:
        case RM::HighestTemperature:
            m_values.setValue(r, RM::toSigned16(v));
            break;
        case RM::StateOfCharge:
            m_values.setValue(r, v);
            if (start == RM::StateOfCharge)
                updates.append(FieldUpdate::textUpdate(QStringLiteral("PE21"), num(v)));
            break;
        case RM::CycleCountHigh:
            cycleHigh = v;
            break;
        case RM::CycleCountLow: {
            const qint64 cycles = RM::joinWords(cycleHigh, v);
            m_values.setCycleCount(cycles);
            if (start == RM::CycleCountHigh)
                updates.append(FieldUpdate::textUpdate(QStringLiteral("PE30"), num(cycles)));
            break;
        }
        case RM::FullCapacityHigh:
            capacityHigh = v;
            break;
        case RM::FullCapacityLow:
            m_values.setCapacityAh(RM::capacityAh(RM::joinWords(capacityHigh, v)));
            break;
        case RM::SensorTemps12:
        case RM::SensorTemps34: {
            const int first = r == RM::SensorTemps12 ? 1 : 3;
            m_values.setSensorTemp(first, RM::toSigned8(v >> 8));
            m_values.setSensorTemp(first + 1, RM::toSigned8(v & 0xFF));
            break;
        }
        case RM::SeriesCells:
            m_values.setValue(r, v);
            break;
        case RM::DesignCapacity:
            if (start == RM::DesignCapacity)
                updates.append(FieldUpdate::textUpdate(QStringLiteral("PE101"), RM::scaledText(v, 1)));
            break;
        case RM::BalancingWord:
            m_values.setValue(r, v);
            emit balancingDecoded(v);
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
                static constexpr QStringView names[]
                    = { u"PE112", u"PE112A", u"PE106", u"PE107", u"PE104", u"PE105" };
                const bool volts = r == RM::FloatStartVoltage || r == RM::FloatReleaseVoltage;
                updates.append(FieldUpdate::textUpdate(names[r - RM::FloatSoc].toString(),
                                                       volts ? RM::scaledText(v, 2) : num(v)));
            }
            break;
        case RM::FloatChargeMode:
            if (const auto name = RM::floatChargeButton(v))
                updates.append(FieldUpdate::checkUpdate(name->toString(), true));
            break;
        case RM::SerialLast: {
            const QString serial = serialText();
            updates.append(FieldUpdate::textUpdate(QStringLiteral("SerialNO1"), serial));
            updates.append(FieldUpdate::textUpdate(QStringLiteral("SerialNO2"), serial));
            // A reply that began past the model or version registers must not blank what is known of them.
            const IdentityEntry *known = m_identities.find(port, pack);
            m_identities.update(port, pack, known && start > RM::ModelFirst ? known->Model : m_model,
                                known && start > RM::VersionFirst ? known->Version : m_version, serial);
            emit identityUpdated(port, pack);
            break;
        }
        default:
            if ((r >= RM::FirstCell && r <= RM::LastCell)
                || (r >= RM::RemainingCapacity && r <= RM::FaultWord)) {
                m_values.setValue(r, v);
            } else if (displayed) {
                if (const RM::ParameterField *p = RM::parameterOfRegister(r))
                    updates.append(
                        FieldUpdate::parameterUpdate(p->field.toString(), RM::parameterText(p->format, v)));
            }
            break;
        }
    }

    if (!updates.isEmpty())
        emit fieldsDecoded(updates);

    if (!isRead)
        return;
    // Step 3.
    if (start == RM::IdentityStart)
        updateIdentity(port, pack);
    // Step 4.
    if (start > RM::RecordAreaEnd) {
        emit storedRecordReply(reply, req);
        return;
    }
    if (start == RM::LivePollStart) {
        if (displayed)
            emit liveRefreshRequested(); // step 5
        emit historyRowRequested(); // step 6
    }
}

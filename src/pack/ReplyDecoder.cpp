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

} // namespace

ReplyDecoder::ReplyDecoder(QObject *parent)
    : QObject(parent)
{
}

QString ReplyDecoder::serialText() const
{
    // Zero bytes pad a short serial number; without one, all collected bytes are text.
    const qsizetype end = m_serial.indexOf('\0');
    // Serial numbers are written in the program's 8-bit code page.
    return GbkCodec::decode(end < 0 ? m_serial : m_serial.left(end));
}

// After a reply that carries no identity registers the three texts stay empty, so they must be
// used before the next decode.
void ReplyDecoder::clearAccumulators()
{
    m_model.clear();
    m_version.clear();
    m_serial.clear();
}

void ReplyDecoder::updateIdentity(const QString &port, const QString &pack)
{
    // Passes the accumulators on as they stand, so call it after a reply that covered model,
    // version and serial number.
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

    // The settings a page may show; a live poll's and a stored record's are the live page's and the
    // download's, and their words are not kept.
    const bool settings = start != RM::LivePollStart && start <= RM::RecordAreaEnd;
    SettingsReading reading { port, pack, start, displayed, {}, std::nullopt };
    if (settings)
        reading.words.reserve(words);
    quint16 cycleHigh = 0;
    quint16 capacityHigh = 0;

    // Step 2: word by word.
    for (int i = 0; i < words; ++i) {
        const int r = start + i;
        const quint16 v = ModbusFrame::word(reply, HeaderBytes + 2 * i);
        const char hi = char(v >> 8);
        const char lo = char(v & 0xFF);
        if (settings)
            reading.words.append({ r, v });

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
            break;
        case RM::CycleCountHigh:
            cycleHigh = v;
            break;
        case RM::CycleCountLow: {
            m_values.setCycleCount(RM::joinWords(cycleHigh, v));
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
        case RM::BalancingWord:
            m_values.setValue(r, v);
            emit balancingDecoded(v);
            break;
        case RM::SerialLast: {
            const QString serial = serialText();
            reading.serial = serial;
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
            }
            break;
        }
    }

    if (!reading.words.isEmpty())
        emit settingsRead(reading);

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

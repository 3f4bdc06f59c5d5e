/*
 * Builds RTU request frames, computes and checks their CRC, and converts bytes and register bits
 * to text and back. Both request builders share one layout path and finish with appendCrc, which,
 * like crcMatches, rests on the ranged modbusCrc16 and its compile-time table. Register words go
 * high byte first, the CRC low byte first; swapping either breaks the frame.
 */
#include "link/ModbusFrame.h"

#include <array>

namespace ModbusFrame {

namespace {

// Shifts out eight bits, folding in the reflected polynomial 0xA001 after each 1 bit: 1 becomes
// 0xA001, then 0xF001, and ends as 0xC0C1, which is StepTable[1].
constexpr quint16 eightBits(quint16 value)
{
    for (int i = 0; i < 8; ++i) {
        const bool lsb = value & 1u;
        value >>= 1;
        if (lsb)
            value ^= 0xA001;
    }
    return value;
}

// The eight steps of each low byte at once: every reply is checked, and a stale byte before it means checking
// again from each start.
constexpr std::array<quint16, 256> StepTable = [] {
    std::array<quint16, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[size_t(b)] = eightBits(quint16(b));
    return table;
}();

} // namespace

quint16 crcStep(quint16 value)
{
    return eightBits(value);
}

quint16 modbusCrc16(const QByteArray &bytes, int from, int to)
{
    quint16 crc = 0xFFFF;
    // Comes before the assertion so that an empty array, whose last index is -1, yields the seed
    // without touching data.
    if (to < from)
        return crc;
    Q_ASSERT(from >= 0 && to < bytes.size());
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    for (int i = from; i <= to; ++i)
        crc = quint16((crc >> 8) ^ StepTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

quint16 modbusCrc16(const QByteArray &bytes)
{
    return modbusCrc16(bytes, 0, int(bytes.size()) - 1);
}

void appendCrc(QByteArray &frame)
{
    const quint16 crc = modbusCrc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
}

bool crcMatches(const QByteArray &frame)
{
    return crcMatches(frame, 0, int(frame.size()));
}

bool crcMatches(const QByteArray &bytes, int offset, int length)
{
    if (length < 3 || offset < 0 || offset + length > bytes.size())
        return false;
    // For offset 0 and length 8, last is 7: the CRC covers bytes 0 to 5 and is compared with bytes
    // 6 (low) and 7 (high).
    const int last = offset + length - 1;
    const quint16 crc = modbusCrc16(bytes, offset, last - 2);
    return quint8(bytes.at(last - 1)) == (crc & 0xFF) && quint8(bytes.at(last)) == (crc >> 8);
}

static void appendWord(QByteArray &frame, quint16 value)
{
    frame.append(char(value >> 8));
    frame.append(char(value & 0xFF));
}

QByteArray readRequest(quint8 address, quint16 startRegister, quint16 count)
{
    QByteArray frame;
    frame.reserve(8);
    frame.append(char(address));
    frame.append(char(ReadHolding));
    appendWord(frame, startRegister);
    appendWord(frame, count);
    appendCrc(frame);
    return frame;
}

// A single register also goes out as function 16, with count 1 and 2 data bytes, 11 bytes in all.
QByteArray writeRequest(quint8 address, quint16 reg, quint16 value)
{
    QByteArray payload;
    appendWord(payload, value);
    return setFrame(address, reg, payload);
}

QByteArray setFrame(quint8 address, quint16 startRegister, const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(9 + payload.size());
    frame.append(char(address));
    frame.append(char(WriteMultiple));
    appendWord(frame, startRegister);
    appendWord(frame, quint16(payload.size() / 2));
    // The byte count has one byte to itself, so payload must be even-sized and no longer than 254
    // bytes.
    frame.append(char(payload.size()));
    frame.append(payload);
    appendCrc(frame);
    return frame;
}

QString frameHexText(const QByteArray &bytes)
{
    // Every received piece passes through here on its way to the log: no formatting machinery per byte.
    static constexpr char Digits[] = "0123456789ABCDEF";
    QString text(bytes.size() * 3, Qt::Uninitialized);
    QChar *out = text.data();
    // The quint8 casts keep bytes from 0x80 up from giving a negative index where char is signed.
    for (char b : bytes) {
        *out++ = QLatin1Char(Digits[quint8(b) >> 4]);
        *out++ = QLatin1Char(Digits[quint8(b) & 0xF]);
        *out++ = QLatin1Char(' ');
    }
    return text;
}

QString mbapFrameText(const QByteArray &header, const QByteArray &rtu)
{
    if (header.isEmpty())
        return frameHexText(rtu);
    return QStringLiteral("[") + frameHexText(header).trimmed() + QStringLiteral("] ") + frameHexText(rtu);
}

QString bytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

quint32 bitsToInt(const QString &bits)
{
    quint32 value = 0;
    const int n = int(bits.size());
    // The rightmost character is bit 0, so "0110" gives 6; characters beyond the last 32 are
    // ignored.
    for (int k = 0; k < n && k < 32; ++k) {
        if (bits.at(n - 1 - k) == QLatin1Char('1'))
            value |= (1u << k);
    }
    return value;
}

QString intToBits(quint32 value, int width)
{
    QString text;
    text.reserve(width);
    // Testing bit < 32 first avoids an undefined shift; wider texts get leading zeros, narrower
    // ones lose high bits: 5 at width 2 gives "01".
    for (int bit = width - 1; bit >= 0; --bit)
        text += (bit < 32 && (value >> bit) & 1u) ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

} // namespace ModbusFrame

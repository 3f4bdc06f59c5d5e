#include "link/ModbusFrame.h"

namespace ModbusFrame {

quint16 crcStep(quint16 value)
{
    for (int i = 0; i < 8; ++i) {
        const bool lsb = value & 1u;
        value >>= 1;
        if (lsb)
            value ^= 0xA001;
    }
    return value;
}

quint16 modbusCrc16(const QByteArray &bytes, int from, int to)
{
    quint16 crc = 0xFFFF;
    if (to < from)
        return crc;
    for (int i = from; i <= to; ++i)
        crc = crcStep(crc ^ quint8(bytes.at(i)));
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
    const int n = int(frame.size());
    if (n < 3)
        return false;
    const quint16 crc = modbusCrc16(frame, 0, n - 3);
    return quint8(frame.at(n - 2)) == (crc & 0xFF) && quint8(frame.at(n - 1)) == (crc >> 8);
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
    frame.append(char(payload.size()));
    frame.append(payload);
    appendCrc(frame);
    return frame;
}

QString frameHexText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    for (char b : bytes) {
        text += QString::asprintf("%02X", unsigned(quint8(b)));
        text += QLatin1Char(' ');
    }
    return text;
}

QString bytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

quint32 bitsToInt(const QString &bits)
{
    quint32 value = 0;
    const int n = int(bits.size());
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
    for (int bit = width - 1; bit >= 0; --bit)
        text += (bit < 32 && (value >> bit) & 1u) ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

} // namespace ModbusFrame

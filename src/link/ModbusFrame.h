#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// MODBUS RTU request frames, CRC and the small byte/bit text helpers.
// Pure functions: no port, no log, no state.
namespace ModbusFrame {

enum Function : quint8 { ReadHolding = 3, WriteMultiple = 16 };
// A multi-register write is acknowledged by the echo of its address, function, start register and count.
constexpr int WriteReplyLength = 8;

quint16 crcStep(quint16 value);
// CRC-16/MODBUS of bytes[from..to] inclusive; 0xFFFF when to < from.
quint16 modbusCrc16(const QByteArray &bytes, int from, int to);
quint16 modbusCrc16(const QByteArray &bytes);
// Appends the CRC low byte first.
void appendCrc(QByteArray &frame);
// True when the last two bytes are the CRC of the bytes before them (needs at least 3 bytes).
bool crcMatches(const QByteArray &frame);
// The same for the `length` bytes of `bytes` from `offset` on.
bool crcMatches(const QByteArray &bytes, int offset, int length);

QByteArray readRequest(quint8 address, quint16 startRegister, quint16 count);
QByteArray writeRequest(quint8 address, quint16 reg, quint16 value);
// Multi-register write: payload holds 2 bytes per register.
QByteArray setFrame(quint8 address, quint16 startRegister, const QByteArray &payload);

// "01 03 " style: two upper-case hex digits and one blank per byte.
QString frameHexText(const QByteArray &bytes);
// A Modbus TCP frame: "[00 01 00 00 00 06 03] 03 03 00 00 ", the header in brackets; the RTU bytes alone
// when there is no header.
QString mbapFrameText(const QByteArray &header, const QByteArray &rtu);
QString bytesToHex(const QByteArray &bytes);
quint32 bitsToInt(const QString &bits);
QString intToBits(quint32 value, int width);

inline quint16 word(const QByteArray &bytes, int offset)
{
    return quint16((quint8(bytes.at(offset)) << 8) | quint8(bytes.at(offset + 1)));
}

} // namespace ModbusFrame

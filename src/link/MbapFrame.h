#pragma once

#include <QByteArray>
#include <QString>

// Modbus TCP framing: a 7-byte MBAP header (transaction id, protocol 0, length, unit id) before the PDU,
// no CRC. The rest of the program speaks RTU frames, so a request is turned into an ADU on its way out and
// an ADU back into an RTU frame (with its CRC) on its way in; the unit id is the pack's address.
namespace MbapFrame {

constexpr int HeaderLength = 7;
// Unit id + function + 252 data bytes: the longest PDU a Modbus TCP frame carries.
constexpr int MaxLength = 254;

// rtu: address, PDU, CRC (at least 4 bytes).
QByteArray fromRtu(const QByteArray &rtu, quint16 transactionId);

struct Taken
{
    enum class Outcome {
        Incomplete, // wait for more bytes
        Frame, // one ADU taken from the buffer: `rtu` and `transactionId` hold it
        Broken, // not a Modbus TCP stream (protocol id or length out of range): the buffer was emptied
    };
    Outcome outcome = Outcome::Incomplete;
    quint16 transactionId = 0;
    QByteArray header; // the 7 header bytes, for the communication log
    QByteArray rtu; // unit id, PDU and a CRC computed here
};
// Takes at most one ADU from the front of `buffer`.
Taken take(QByteArray &buffer);

} // namespace MbapFrame

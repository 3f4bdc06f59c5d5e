/*
 * Turns RTU frames into Modbus TCP ADUs and back, swapping the trailing CRC for a header and the
 * reverse.
 */
#include "link/MbapFrame.h"

#include "link/ModbusFrame.h"

namespace MbapFrame {

QByteArray fromRtu(const QByteArray &rtu, quint16 transactionId)
{
    // Only the two CRC bytes go: an 8-byte read request gives length 6 and a 12-byte ADU. The unit
    // id counts both as header and as length, hence HeaderLength - 1.
    const qsizetype unitAndPdu = rtu.size() - 2;
    QByteArray adu;
    adu.reserve(HeaderLength - 1 + unitAndPdu);
    adu.append(char(transactionId >> 8));
    adu.append(char(transactionId & 0xFF));
    adu.append(2, '\0'); // protocol: Modbus
    adu.append(char(unitAndPdu >> 8));
    adu.append(char(unitAndPdu & 0xFF));
    adu.append(rtu.constData(), unitAndPdu);
    return adu;
}

Taken take(QByteArray &buffer)
{
    Taken taken;
    if (buffer.size() < HeaderLength)
        return taken;
    const quint16 protocol = ModbusFrame::word(buffer, 2);
    const int length = ModbusFrame::word(buffer, 4);
    // The length counts the unit id and the PDU: at least a unit id and a function code.
    if (protocol != 0 || length < 2 || length > MaxLength) {
        // With an implausible header there is no telling where the next ADU starts, so everything
        // goes.
        buffer.clear();
        taken.outcome = Taken::Outcome::Broken;
        return taken;
    }
    if (buffer.size() < HeaderLength - 1 + length)
        return taken;
    taken.outcome = Taken::Outcome::Frame;
    taken.transactionId = ModbusFrame::word(buffer, 0);
    taken.header = buffer.left(HeaderLength);
    // Starts at the unit id, the last header byte, which becomes the RTU address.
    taken.rtu = buffer.mid(HeaderLength - 1, length);
    ModbusFrame::appendCrc(taken.rtu);
    buffer.remove(0, HeaderLength - 1 + length);
    return taken;
}

} // namespace MbapFrame

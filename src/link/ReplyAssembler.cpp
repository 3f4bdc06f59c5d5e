#include "link/ReplyAssembler.h"

#include "link/ModbusFrame.h"

ReplyAssembler::ReplyAssembler()
{
    m_bytes.reserve(2048);
}

bool ReplyAssembler::isReplyAt(int offset, const PendingRequest &request) const
{
    const int n = request.expectedLength;
    if (n < 3 || offset + n > size())
        return false;
    const QByteArray frame = m_bytes.mid(offset, n);
    if (quint8(frame.at(0)) != request.slaveAddress || quint8(frame.at(1)) != request.functionCode)
        return false;
    if (request.functionCode == ModbusFrame::ReadHolding && quint8(frame.at(2)) != n - 5)
        return false;
    return ModbusFrame::crcMatches(frame);
}

// Length of a CRC-valid function 3 or 16 frame (or exception frame) starting at offset, else 0.
int ReplyAssembler::foreignFrameAt(int offset) const
{
    const int avail = size() - offset;
    if (avail < 5)
        return 0;
    const quint8 function = quint8(m_bytes.at(offset + 1));
    int n = 0;
    if (function == ModbusFrame::ReadHolding)
        n = 5 + quint8(m_bytes.at(offset + 2));
    else if (function == ModbusFrame::WriteMultiple)
        n = 8;
    else if (function & 0x80)
        n = 5;
    if (n == 0 || n > avail)
        return 0;
    return ModbusFrame::crcMatches(m_bytes.mid(offset, n)) ? n : 0;
}

ReplyAssembler::Result ReplyAssembler::take(const PendingRequest &request)
{
    Result result;
    if (m_bytes.isEmpty())
        return result;
    if (request.functionCode == 0) {
        // Nothing asked for: whatever arrived is noise.
        if (size() >= request.expectedLength) {
            m_bytes.clear();
            result.outcome = Outcome::Stray;
        }
        return result;
    }
    for (int offset = 0; offset < size(); ++offset) {
        if (isReplyAt(offset, request)) {
            result.outcome = Outcome::Reply;
            result.frame = m_bytes.mid(offset, request.expectedLength);
            // Trailing bytes belong to no request: a glitch at bus turn-around.
            m_bytes.clear();
            return result;
        }
        const int foreign = foreignFrameAt(offset);
        if (foreign > 0) {
            result.frame = m_bytes.mid(offset, foreign);
            m_bytes.remove(0, offset + foreign);
            const quint8 address = quint8(result.frame.at(0));
            const quint8 function = quint8(result.frame.at(1));
            if (foreign == 5 && (function & 0x80) && address == request.slaveAddress
                && (function & 0x7F) == request.functionCode) {
                result.outcome = Outcome::Exception;
                result.exceptionCode = quint8(result.frame.at(2));
            } else {
                result.outcome = Outcome::Foreign;
            }
            return result;
        }
    }
    return result;
}

QString ReplyAssembler::exceptionText(quint8 code)
{
    switch (code) {
    case 1:
        return QStringLiteral("illegal function");
    case 2:
        return QStringLiteral("illegal data address");
    case 3:
        return QStringLiteral("illegal data value");
    case 4:
        return QStringLiteral("slave device failure");
    case 5:
        return QStringLiteral("acknowledge");
    case 6:
        return QStringLiteral("slave device busy");
    default:
        return QStringLiteral("exception code %1").arg(code);
    }
}

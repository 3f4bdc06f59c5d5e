/*
 * Searches a growing byte buffer for the reply to one request, at every offset where a frame could
 * begin. take first revisits the open starts that now have enough bytes, then scans new bytes, and
 * lookAt tests each start as the awaited reply and as a foreign frame. A find goes through
 * takeOut, which settles the outcome and what leaves the buffer. Offsets in m_open and m_scanned
 * are relative to the buffer's front, so bytes must be removed through dropFront or clear to keep
 * them right.
 */
#include "link/ReplyAssembler.h"

#include "link/ModbusFrame.h"

#include <algorithm>

namespace {

// An identical request compares equal, so repeating it carries on the scan instead of restarting
// it.
bool sameRequest(const PendingRequest &a, const PendingRequest &b)
{
    return a.functionCode == b.functionCode && a.startRegister == b.startRegister
        && a.registerCount == b.registerCount && a.slaveAddress == b.slaveAddress
        && a.expectedLength == b.expectedLength;
}

} // namespace

ReplyAssembler::ReplyAssembler()
{
    m_bytes.reserve(2048);
}

void ReplyAssembler::clear()
{
    m_bytes.clear();
    m_open.clear();
    m_scanned = 0;
}

void ReplyAssembler::append(const QByteArray &bytes)
{
    m_bytes.append(bytes);
    if (size() > MaxBytes)
        dropFront(size() - MaxBytes);
}

void ReplyAssembler::dropFront(int count)
{
    if (count <= 0)
        return;
    m_bytes.remove(0, count);
    std::erase_if(m_open, [count](const Start &start) { return start.offset < count; });
    // The remaining starts must keep pointing at the same bytes: dropping 3 turns offset 5,
    // decideAt 13 into 2 and 10.
    for (Start &start : m_open) {
        start.offset -= count;
        start.decideAt -= count;
    }
    // Trimming an overfull buffer can remove bytes not yet scanned, hence the floor of 0.
    m_scanned = std::max(0, m_scanned - count);
}

ReplyAssembler::Look ReplyAssembler::replyAt(int offset, const PendingRequest &request) const
{
    const int n = request.expectedLength;
    if (n < 3 || n > MaxFrameLength)
        return {};
    // Each header byte is tested as soon as it is there, so most wrong offsets are ruled out
    // without waiting for a whole frame.
    const int avail = size() - offset;
    if (avail >= 1 && quint8(m_bytes.at(offset)) != request.slaveAddress)
        return {};
    if (avail >= 2 && quint8(m_bytes.at(offset + 1)) != request.functionCode)
        return {};
    // A read reply has 5 bytes besides its data, so an expected length of 9 needs a byte count of
    // 4.
    if (avail >= 3 && request.functionCode == ModbusFrame::ReadHolding
        && quint8(m_bytes.at(offset + 2)) != n - 5)
        return {};
    // The very next byte can decide, so ask for just one more.
    if (avail < 3)
        return { Found::Nothing, -(avail + 1) };
    if (avail < n)
        return { Found::Nothing, -n };
    // A bad CRC comes before the register check: a spoiled byte may as well sit in the register field.
    if (!ModbusFrame::crcMatches(m_bytes, offset, n))
        return { Found::Spoiled, n };
    // The echo of another write (one that was given up on) is not this write's acknowledgement.
    if (request.functionCode == ModbusFrame::WriteMultiple
        && (ModbusFrame::word(m_bytes, offset + 2) != request.startRegister
            || ModbusFrame::word(m_bytes, offset + 4) != request.registerCount))
        return {};
    return { Found::Reply, n };
}

// Returns the frame length when the CRC fits, 0 when no frame can begin here, or minus the number
// of bytes needed before the next test. The address is not checked, as any device may be speaking.
int ReplyAssembler::foreignFrameAt(int offset) const
{
    const int avail = size() - offset;
    if (avail < 2)
        return -2;
    const quint8 function = quint8(m_bytes.at(offset + 1));
    int n = 0;
    if (function == ModbusFrame::ReadHolding) {
        if (avail < 3)
            return -3;
        n = 5 + quint8(m_bytes.at(offset + 2));
    } else if (function == ModbusFrame::WriteMultiple) {
        n = ModbusFrame::WriteReplyLength;
    } else if (function & 0x80) {
        n = 5;
    }
    // A read reply with byte count 252 would take 257 bytes and is ruled out at once, without
    // waiting for them.
    if (n == 0 || n > MaxFrameLength)
        return 0;
    if (avail < n)
        return -n;
    return ModbusFrame::crcMatches(m_bytes, offset, n) ? n : 0;
}

ReplyAssembler::Look ReplyAssembler::lookAt(Start &start, const PendingRequest &request) const
{
    int need = MaxFrameLength;
    if (start.reply) {
        const Look reply = replyAt(start.offset, request);
        // Only a reply still incomplete stays possible. A spoiled one is closed here as well, so
        // it is reported once and not on every later call.
        start.reply = reply.length < 0;
        // After a spoiled reply, the next look asks whether the same bytes are a foreign frame.
        if (reply.found != Found::Nothing)
            return reply;
        if (reply.length < 0)
            need = std::min(need, -reply.length);
    }
    if (start.foreign) {
        const int n = foreignFrameAt(start.offset);
        if (n > 0)
            return { Found::Foreign, n };
        start.foreign = n < 0;
        if (n < 0)
            need = std::min(need, -n);
    }
    // The smaller need wins: if the reply needs 9 bytes and a foreign frame needs 3 to tell, the
    // start is looked at again after 3.
    start.decideAt = start.offset + need;
    return {};
}

ReplyAssembler::Result ReplyAssembler::take(const PendingRequest &request)
{
    Result result;
    if (m_bytes.isEmpty())
        return result;
    if (request.functionCode == 0) {
        // Nothing asked for: whatever arrived is noise.
        if (size() >= request.expectedLength) {
            clear();
            result.outcome = Outcome::Stray;
        }
        return result;
    }
    if (!sameRequest(request, m_scannedFor)) {
        // What was ruled out was ruled out for another reply.
        m_scanned = 0;
        m_open.clear();
        m_scannedFor = request;
    }
    // Oldest first: the starts still open, then the bytes not looked at yet.
    const int end = size();
    // No start is erased within this loop; one ruled out just before an early return stays until a
    // later call, where lookAt finds nothing for it.
    for (Start &start : m_open) {
        if (end < start.decideAt)
            continue;
        const Look look = lookAt(start, request);
        if (look.found != Found::Nothing)
            return takeOut(start.offset, look.length, look.found, request);
    }
    std::erase_if(m_open, [](const Start &start) { return !start.reply && !start.foreign; });
    while (m_scanned < end) {
        // The counter moves on before the look, so an early return does not scan this byte twice.
        Start start { m_scanned++ };
        const Look look = lookAt(start, request);
        // Stored before takeOut, so a spoiled reply's start stays open for the foreign test and
        // dropFront can adjust it. Starts are added in rising order, so the front one has the
        // lowest offset.
        if (start.reply || start.foreign)
            m_open.push_back(start);
        if (look.found != Found::Nothing)
            return takeOut(start.offset, look.length, look.found, request);
    }
    // Nothing can begin before the first open start any more.
    dropFront(m_open.empty() ? end : m_open.front().offset);
    return result;
}

ReplyAssembler::Result ReplyAssembler::takeOut(int offset, int length, Found found,
                                               const PendingRequest &request)
{
    Result result;
    // The frame is copied out before any bytes are dropped.
    result.frame = m_bytes.mid(offset, length);
    if (found == Found::Spoiled) {
        result.outcome = Outcome::Spoiled;
        return result;
    }
    if (found == Found::Reply) {
        result.outcome = Outcome::Reply;
        // Trailing bytes belong to no request: a glitch at bus turn-around.
        clear();
        return result;
    }
    // Whatever lay before the frame goes with it, including older starts still waiting for bytes.
    dropFront(offset + length);
    const quint8 address = quint8(result.frame.at(0));
    const quint8 function = quint8(result.frame.at(1));
    // An exception reply repeats the function with its top bit set: 0x83 answers function 3. From
    // another address, or for another function, it counts as foreign.
    if (length == 5 && (function & 0x80) && address == request.slaveAddress
        && (function & 0x7F) == request.functionCode) {
        result.outcome = Outcome::Exception;
        result.exceptionCode = quint8(result.frame.at(2));
    } else {
        result.outcome = Outcome::Foreign;
    }
    return result;
}

// Codes not listed are shown by number.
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

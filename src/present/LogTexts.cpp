#include "present/LogTexts.h"

#include "link/ModbusFrame.h"
#include "link/ReplyAssembler.h"

namespace LogTexts {

QList<Line> frame(const QString &port, const LineFrame &frame)
{
    const QString bytes = ModbusFrame::mbapFrameText(frame.mbapHeader, frame.bytes);
    switch (frame.kind) {
    case LineFrame::Kind::ReadSent:
        return { { port + QStringLiteral(" Send : ") + bytes, LogColor::Blue } };
    case LineFrame::Kind::WriteSent:
        return { { port + QStringLiteral(" Send Write: ") + bytes, LogColor::Red } };
    case LineFrame::Kind::SetSent:
        return { { port + QStringLiteral(":Set>>"), LogColor::None }, { bytes, LogColor::None } };
    case LineFrame::Kind::Received:
        break;
    case LineFrame::Kind::DroppedForeign:
        return { { port + QStringLiteral(":Dropped, not the reply awaited: ") + bytes, LogColor::Red } };
    case LineFrame::Kind::DroppedNotModbusTcp:
        return { { port + QStringLiteral(":Dropped, not Modbus TCP: ") + bytes, LogColor::Red } };
    case LineFrame::Kind::DroppedEarlierReply:
        return { { port + QStringLiteral(":Dropped, reply to an earlier request: ") + bytes,
                   LogColor::Red } };
    case LineFrame::Kind::ExceptionReply:
        return { { port
                       + QStringLiteral(":Exception reply of pack %1: %2")
                             .arg(frame.bytes.size() > 0 ? quint8(frame.bytes.at(0)) : 0)
                             .arg(ReplyAssembler::exceptionText(
                                 frame.bytes.size() > 2 ? quint8(frame.bytes.at(2)) : 0)),
                   LogColor::Red } };
    }
    return { { port + QStringLiteral(":Receive<<") + bytes, LogColor::Green } };
}

} // namespace LogTexts

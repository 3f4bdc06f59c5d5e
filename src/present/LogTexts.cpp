#include "present/LogTexts.h"

#include "link/ModbusFrame.h"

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
    }
    return { { port + QStringLiteral(":Receive<<") + bytes, LogColor::Green } };
}

} // namespace LogTexts

#include "present/LogTexts.h"

#include "link/ModbusFrame.h"
#include "link/ReplyAssembler.h"
#include "pack/RegisterMap.h"
#include "storage/StoredRecord.h"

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

namespace {

QString incidentText(const Incident &i)
{
    using Kind = Incident::Kind;
    switch (i.kind) {
    case Kind::PortNameInvalid:
    case Kind::NetworkDown:
        return i.where + QStringLiteral(": ") + i.reason;
    case Kind::NetworkBack:
        return i.where + QStringLiteral(": connected again");
    case Kind::PortCannotOpen:
        return i.where + QStringLiteral(":Cannot open: ") + i.reason;
    case Kind::PortOpenAgain:
        return i.where + QStringLiteral(":Open again");
    case Kind::PortRefused:
        return i.where + QStringLiteral(":Open refused: ") + i.reason
            + QStringLiteral(" (no access rights: add the user to the port's group, often dialout)");
    case Kind::HistoryReplaced:
        return QStringLiteral("History: ") + i.where + QStringLiteral(" was damaged; it is kept as ")
            + i.other + QStringLiteral(" and recording goes on in a new file");
    case Kind::TrendSummaryFailed:
        return QStringLiteral("Trend summary: ") + i.reason;
    case Kind::SpoolNearlyFull:
        return QStringLiteral("History: the rows waiting for the database fill 90% of the spool (%1 MB); "
                              "beyond it the oldest are dropped")
            .arg(i.figure(0));
    case Kind::SpoolFull:
        return QStringLiteral("History: the spool is full (%1 MB): the %2 oldest rows waiting for the "
                              "database were dropped, %3 lost in all")
            .arg(i.figure(0))
            .arg(i.figure(1))
            .arg(i.figure(2));
    case Kind::JournalRemoved:
        return QStringLiteral("History: the journal %1 was removed; it is written again with the %2 "
                              "rows not yet in the database")
            .arg(i.where)
            .arg(i.figure(0));
    case Kind::JournalWrittenAgain:
        return QStringLiteral("History: the journal %1 is written again").arg(i.where);
    case Kind::JournalUnwritable:
        return QStringLiteral("History: the journal %1 cannot be written; %2 rows not yet in the "
                              "database are held in memory only")
            .arg(i.where)
            .arg(i.figure(0));
    case Kind::JournalDamaged:
        return QStringLiteral("History: the journal %1 was damaged: %2 damaged parts skipped, %3 rows "
                              "kept; the file is kept as %4")
            .arg(i.where)
            .arg(i.figure(0))
            .arg(i.figure(1))
            .arg(i.other.isEmpty() ? QStringLiteral("it was (it cannot be renamed)") : i.other);
    case Kind::RowsExpired:
        return QStringLiteral("History: %1 rows older than %2 days removed from %3")
            .arg(i.figure(0))
            .arg(i.figure(1))
            .arg(i.where);
    case Kind::ServerNotice:
        return i.reason;
    }
    return {};
}

} // namespace

Line incident(const Incident &incident)
{
    return { incidentText(incident), incident.trouble() ? LogColor::Red : LogColor::Blue };
}

QList<Line> record(const StoredRecord &record)
{
    return { { QStringLiteral("时间值：") + RegisterMap::hexWord(record.stampLow()) + QStringLiteral("--")
                   + RegisterMap::hexWord(record.stampHigh()),
               LogColor::None },
             { QStringLiteral("分析结果：") + record.stampText(), LogColor::None } };
}

} // namespace LogTexts

#pragma once

#include "base/Incident.h"
#include "link/LineFrame.h"
#include "link/LogColor.h"

#include <QList>
#include <QString>

class StoredRecord;

// The communication log's lines of the frames on a line and of the rare events of the lines and the
// history, as the window's log page and the command line show them.
namespace LogTexts {

struct Line
{
    QString text;
    LogColor color = LogColor::None;
};

QList<Line> frame(const QString &port, const LineFrame &frame);
Line incident(const Incident &incident);
// The two lines of a record read from a pack's memory: its raw time stamp and the time it gives.
QList<Line> record(const StoredRecord &record);

} // namespace LogTexts

#pragma once

#include "link/LineFrame.h"
#include "link/LogColor.h"

#include <QList>
#include <QString>

// The communication log's lines of the frames on a line, as the window's log page and the command line's
// --verbose show them.
namespace LogTexts {

struct Line
{
    QString text;
    LogColor color = LogColor::None;
};

QList<Line> frame(const QString &port, const LineFrame &frame);

} // namespace LogTexts

#pragma once

#include "link/LogColor.h"

#include <QByteArray>
#include <QList>

// Writes log lines as an RTF document: one paragraph per line in its own colour.
class RtfWriter
{
public:
    static QByteArray toRtf(const QList<LogEntry> &lines);
};

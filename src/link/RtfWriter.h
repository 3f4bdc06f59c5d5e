#pragma once

#include "link/LogColor.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <vector>

// Writes RTF documents: the communication log (one paragraph per line in its own colour) and tables,
// which go out in pieces so that their rows can be streamed: tableStart, the rows, tableEnd.
class RtfWriter
{
public:
    static QByteArray toRtf(const QList<LogEntry> &lines);
    // The same in pieces, for a log too long to be held at once: logStart with every colour the lines use
    // (in the order of their first use), each line, logEnd.
    static QByteArray logStart(const QList<LogRgb> &palette);
    static QByteArray logLine(const LogEntry &line, const QList<LogRgb> &palette);
    static QByteArray logEnd();
    // Adds the colours of `lines` that `palette` does not hold yet, in the order of their first use.
    static void addColours(QList<LogRgb> &palette, const QList<LogEntry> &lines);

    // Cell widths in twips that fit the header and the sample rows at the table's type size.
    static QList<int> columnWidths(const QStringList &headers, const std::vector<QStringList> &sample);
    // The document head; the page is landscape and as wide as the table needs.
    static QByteArray tableStart(const QList<int> &widths);
    static QByteArray tableRow(const QStringList &texts, const QList<int> &widths, bool header);
    static QByteArray tableEnd();

    // Text as RTF: control characters escaped, everything beyond ASCII as \u with a hex-escaped '?' for
    // readers without Unicode.
    static QByteArray escaped(const QString &text);
};

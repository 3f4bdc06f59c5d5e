#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The saved device tree ("COMLIST.INI"): one line per node in tree order, one leading tab per level,
// CR LF line ends. Tick states are not kept.
class DeviceListFile
{
public:
    struct Line
    {
        int depth = 0; // 0 for a port, 1 for a pack
        QString text;

        friend bool operator==(const Line &, const Line &) = default;
    };

    enum class Error {
        None,
        CannotOpen,
        TooDeep, // a line more than one level deeper than the line before; reading stopped there
    };

    struct LoadResult
    {
        QList<Line> lines; // everything read before an error
        QList<int> lineNumbers; // the 1-based line of each entry of `lines`
        Error error = Error::None;
        int errorLine = 0; // 1-based line number of the offending line
        int errorDepth = 0;
        QString errorText; // the offending node's text, or the system's reason when the file cannot be opened
    };

    static LoadResult load(const QString &path);
    // Leading tabs and blanks count one level each and are stripped; blank lines are skipped.
    static LoadResult parse(const QByteArray &bytes);
    static QByteArray format(const QList<Line> &lines);
    // Replaces the file as a whole, so a failed write never leaves half a list behind.
    static bool save(const QString &path, const QList<Line> &lines, QString *error = nullptr);
};

/*
 * Reads and writes a tree as indented lines, where the indent is the node's depth. load passes the
 * file's bytes to parse, and save writes the bytes made by format; both directions use the
 * system's local 8-bit encoding.
 */
#include "pack/DeviceListFile.h"

#include "base/AtomicFile.h"

#include <QFile>

DeviceListFile::LoadResult DeviceListFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LoadResult result;
        result.error = Error::CannotOpen;
        result.errorText = file.errorString();
        return result;
    }
    return parse(file.readAll());
}

DeviceListFile::LoadResult DeviceListFile::parse(const QByteArray &bytes)
{
    LoadResult result;
    // Starting at -1 forces the first node to depth 0, as depth 1 is already greater than -1 + 1.
    int previousDepth = -1;
    const QList<QByteArray> rows = bytes.split('\n');
    for (qsizetype row = 0; row < rows.size(); ++row) {
        QByteArray raw = rows.at(row);
        if (raw.endsWith('\r'))
            raw.chop(1);
        int depth = 0;
        while (depth < raw.size() && (raw.at(depth) == '\t' || raw.at(depth) == ' '))
            ++depth;
        const QString text = QString::fromLocal8Bit(raw.mid(depth)).trimmed();
        if (text.isEmpty())
            continue;
        // Going back up several levels is allowed, but after depth 0 a depth of 2 would have no
        // parent.
        if (depth > previousDepth + 1) {
            result.error = Error::TooDeep;
            result.errorLine = int(row) + 1;
            result.errorDepth = depth;
            result.errorText = text;
            return result;
        }
        result.lines.append({ depth, text });
        // Skipped blank lines still count in row, so the number matches the file.
        result.lineNumbers.append(int(row) + 1);
        previousDepth = depth;
    }
    return result;
}

QByteArray DeviceListFile::format(const QList<Line> &lines)
{
    QByteArray bytes;
    for (const Line &line : lines) {
        bytes.append(QByteArray(qMax(0, line.depth), '\t'));
        bytes.append(line.text.toLocal8Bit());
        bytes.append("\r\n");
    }
    return bytes;
}

bool DeviceListFile::save(const QString &path, const QList<Line> &lines, QString *error)
{
    return AtomicFile::write(path, format(lines), error);
}

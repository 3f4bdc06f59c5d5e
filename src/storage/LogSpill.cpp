#include "storage/LogSpill.h"

#include "link/RtfWriter.h"

#include <QDir>
#include <QtEndian>

namespace {

// A line on disk: its colour (3 bytes), the length of its text (4 bytes, little-endian), the text in UTF-8.
constexpr qsizetype HeadBytes = 7;

bool readLines(QFile &file, const std::function<void(const LogEntry &)> &line)
{
    if (!file.seek(0))
        return false;
    QByteArray buffer;
    qsizetype at = 0;
    for (;;) {
        const QByteArray chunk = file.read(1024 * 1024);
        if (chunk.isEmpty())
            break;
        buffer = buffer.mid(at) + chunk;
        at = 0;
        while (buffer.size() - at >= HeadBytes) {
            const auto *head = reinterpret_cast<const uchar *>(buffer.constData() + at);
            const qsizetype length = qFromLittleEndian<quint32>(head + 3);
            if (buffer.size() - at - HeadBytes < length)
                break;
            line({ QString::fromUtf8(buffer.constData() + at + HeadBytes, length),
                   LogRgb { head[0], head[1], head[2] } });
            at += HeadBytes + length;
        }
    }
    return file.error() == QFileDevice::NoError;
}

} // namespace

LogSpill::LogSpill(const QString &folder, qint64 maxBytes)
    : m_folder(folder.isEmpty() ? QDir::tempPath() : folder)
    , m_maxBytes(maxBytes)
{
}

bool LogSpill::startFile()
{
    auto file = std::make_unique<File>();
    file->name.setFileTemplate(m_folder + QStringLiteral("/cellvane-log-XXXXXX"));
    if (!file->name.open()) {
        m_error = file->name.errorString();
        return false;
    }
    file->name.close();
    file->io.setFileName(file->name.fileName());
    if (!file->io.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        m_error = file->io.errorString();
        return false;
    }
    m_current = std::move(file);
    return true;
}

qint64 LogSpill::lineCount() const
{
    return (m_older ? m_older->lines : 0) + (m_current ? m_current->lines : 0);
}

void LogSpill::append(const QList<LogEntry> &lines)
{
    if (lines.isEmpty())
        return;
    QByteArray bytes;
    for (const LogEntry &entry : lines) {
        const QByteArray text = entry.text.toUtf8();
        const char head[3] = { char(entry.color.red), char(entry.color.green), char(entry.color.blue) };
        bytes.append(head, 3);
        char length[4];
        qToLittleEndian<quint32>(quint32(text.size()), length);
        bytes.append(length, 4);
        bytes.append(text);
    }
    // Past half the bound the older file goes and the current one becomes it.
    if (m_current && m_current->bytes + bytes.size() > m_maxBytes / 2) {
        m_dropped += m_older ? m_older->lines : 0;
        m_older = std::move(m_current);
    }
    if (!m_current && !startFile()) {
        m_dropped += lines.size();
        return;
    }
    File &file = *m_current;
    if (file.io.write(bytes) != bytes.size()) {
        m_error = file.io.errorString();
        m_dropped += lines.size();
        // What the file held stays; a part of this batch that reached it is cut off again.
        if (!file.io.resize(file.bytes) || !file.io.seek(file.bytes)) {
            m_dropped += file.lines;
            m_current.reset();
        }
        return;
    }
    file.bytes += bytes.size();
    file.lines += lines.size();
    RtfWriter::addColours(m_colours, lines);
}

bool LogSpill::read(const std::function<void(const LogEntry &)> &line, QString *error) const
{
    bool whole = true;
    for (File *file : { m_older.get(), m_current.get() }) {
        if (!file)
            continue;
        if (!readLines(file->io, line)) {
            whole = false;
            if (error)
                *error = file->io.errorString();
        }
        // The next lines go after what it holds, however far the reading came.
        file->io.seek(file->bytes);
    }
    return whole;
}

void LogSpill::clear()
{
    m_older.reset();
    m_current.reset();
    m_colours.clear();
    m_dropped = 0;
    m_error.clear();
}

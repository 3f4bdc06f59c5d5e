#pragma once

#include "link/LogColor.h"

#include <QList>
#include <QString>
#include <QTemporaryFile>
#include <functional>
#include <memory>

// The communication log's lines that have left its view, kept in temporary files until the log is cleared
// or the program ends: a long session keeps every line for saving without holding them in memory. Two
// files take turns beyond half the bound, so the oldest lines give way only past MaxBytes on disk.
class LogSpill
{
public:
    static constexpr qint64 MaxBytes = 512LL * 1024 * 1024;

    // Where the files go (the system's temporary folder when empty), and the bound on disk.
    explicit LogSpill(const QString &folder = {}, qint64 maxBytes = MaxBytes);

    // Oldest first. A file that cannot be written drops the lines (counted, with the system's reason).
    void append(const QList<LogEntry> &lines);
    // Every kept line, oldest first, as far as the files can be read; false with the reason when one could
    // not be read to its end.
    bool read(const std::function<void(const LogEntry &)> &line, QString *error = nullptr) const;
    qint64 lineCount() const;
    // The colours of the kept lines, in the order of their first use.
    const QList<LogRgb> &colours() const { return m_colours; }
    // Lines given up: beyond the bound, or not written; and why the last of them could not be written.
    qint64 dropped() const { return m_dropped; }
    QString lastError() const { return m_error; }
    void clear();

private:
    // A temporary file, removed with it, written without a buffer so that a full disk is told by the
    // write that meets it.
    struct File
    {
        QTemporaryFile name;
        QFile io;
        qint64 lines = 0;
        qint64 bytes = 0; // what it holds whole
    };

    bool startFile();

    QString m_folder;
    qint64 m_maxBytes;
    std::unique_ptr<File> m_older;
    std::unique_ptr<File> m_current;
    QList<LogRgb> m_colours;
    qint64 m_dropped = 0;
    QString m_error;
};

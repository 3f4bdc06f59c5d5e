#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>
#include <optional>

// Replaces a file only once its new content is completely written and closed, so a full disk, a size
// limit or a cancelled export leaves the old file as it was, and the caller learns the system's reason.
// A buffered QSaveFile can lose the error of its final flush and commit a short or empty file, and it
// takes a short write for a success; here the file is unbuffered, small writes are gathered here, and
// every write of them to the system is checked.
class AtomicFile
{
public:
    explicit AtomicFile(const QString &path);

    bool open();
    // All of `bytes` (possibly held back until a later write or commit) or false; after a failure
    // nothing more is written and commit() fails.
    bool write(QByteArrayView bytes);
    // Puts the new file in place of the old one; false leaves the old one.
    bool commit();
    // Drops what was written; the old file stays.
    void cancel();
    QString errorString() const { return m_error; }

    // The whole content at once.
    static bool write(const QString &path, QByteArrayView bytes, QString *error = nullptr);

    // For writers that open the file by name themselves: a new empty file beside `path` to write to
    // (beside it, so that the final rename stays on one file system).
    static std::optional<QString> createBeside(const QString &path, QString *error = nullptr);
    // Moves a complete file from createBeside() over `path`; on failure it is removed and `path` stays.
    static bool replace(const QString &staged, const QString &path, QString *error = nullptr);

private:
    static constexpr qsizetype BufferSize = 64 * 1024;

    bool flushBuffer();
    bool writeOut(QByteArrayView bytes);
    bool fail();

    QSaveFile m_file;
    QByteArray m_buffer;
    QString m_error;
    bool m_failed = false;
};

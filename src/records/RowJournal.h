#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

// An append-only file of table rows beside the database. Appending a tick's rows is one write call, a
// few hundred bytes a row, and survives a killed process; the rows go into the database later in one
// larger commit, after which the journal starts again under the next generation. The database keeps
// the generation of its last such commit, so rows of a journal that was committed but not yet emptied
// are never written twice.
class RowJournal
{
public:
    struct Contents
    {
        quint32 generation = 0;
        std::vector<QByteArray> rows; // packed
        qint64 validBytes = 0; // up to the last whole block; anything after it was torn
    };

    // A row as one buffer: each text as UTF-8 after its length in two bytes (no column comes near
    // 65 535 bytes). Also how rows wait in memory: a few hundred bytes instead of some forty strings.
    static QByteArray pack(const QStringList &values);
    static QStringList unpack(const QByteArray &packed);

    // The journal at `path` as far as it is whole; nullopt when there is none or it is not a journal.
    static std::optional<Contents> read(const QString &path);

    explicit RowJournal(const QString &path = {});

    void setPath(const QString &path);
    QString path() const { return m_file.fileName(); }
    bool isOpen() const { return m_file.isOpen(); }
    quint32 generation() const { return m_generation; }

    // Replaces the file with an empty journal of this generation.
    bool restart(quint32 generation);
    // Appends after the whole part of a journal read before, dropping a torn end.
    bool resume(const Contents &contents);
    // The rows as one block; on failure the journal is closed, since what follows a torn block is lost.
    bool append(std::span<const QByteArray> rows);
    void close() { m_file.close(); }

private:
    QFile m_file;
    quint32 m_generation = 0;
};

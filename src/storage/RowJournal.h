#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QVarLengthArray>
#include <optional>
#include <span>
#include <vector>

// An append-only file of table rows beside the database. Appending a tick's rows is one write call, a
// few hundred bytes a row, and survives a killed process; the rows go into the database later in one
// larger commit, after which the journal starts again under the next generation. The database keeps
// the generation of its last such commit, so rows of a journal that was committed but not yet emptied
// are never written twice.
//
// Each block carries its own generation, length and checksum after a sync word: a damaged block is
// skipped and the blocks after it still count. Rows written before the database could say which
// generation it holds carry UnknownGeneration: no commit can have taken them.
class RowJournal
{
public:
    static constexpr quint32 UnknownGeneration = 0xFFFFFFFF;

    struct Contents
    {
        quint32 generation = 0; // the header's (UnknownGeneration when the header is damaged)
        std::vector<QByteArray> rows; // packed, in file order
        std::vector<quint32> rowGenerations; // one per row
        int skippedBlocks = 0; // damaged blocks left out
        bool headerDamaged = false;
        bool firstFormat = false; // read, never appended to: it is written again in the present form
        qint64 validBytes = 0; // up to the last whole block; anything after it was torn

        // Something was left out or cannot be trusted: the file is set aside rather than written on.
        bool damaged() const { return skippedBlocks > 0 || headerDamaged; }
    };

    // A row as one buffer: each text as UTF-8 after its length in two bytes (no column comes near
    // 65 535 bytes). Also how rows wait in memory: a few hundred bytes instead of some forty strings.
    static QByteArray pack(const QStringList &values);
    static QStringList unpack(QByteArrayView packed);
    // The texts of a packed row, each as its UTF-8 bytes within `packed` (a torn last text as far as it
    // goes).
    static QVarLengthArray<QByteArrayView, 48> fields(QByteArrayView packed);

    // The journal at `path`, every whole block of it; nullopt when there is none (or it is empty).
    static std::optional<Contents> read(const QString &path);
    // Renames a damaged file (a journal, a database) to PATH.damaged-DATE-TIME, never over another file;
    // the new name, or empty when it could not be renamed.
    static QString setAside(const QString &path);

    explicit RowJournal(const QString &path = {});

    void setPath(const QString &path);
    QString path() const { return m_file.fileName(); }
    bool isOpen() const { return m_file.isOpen(); }
    quint32 generation() const { return m_generation; }

    // Replaces the file with an empty journal of this generation, readable by its owner only.
    bool restart(quint32 generation);
    // Appends after the whole part of a journal read before, dropping a torn end.
    bool resume(const Contents &contents);
    // The rows as one block of their generation; on failure the part written is cut off again (the
    // journal is closed only when that fails too).
    bool append(quint32 generation, std::span<const QByteArray> rows);
    // False when the file was removed or replaced under the open journal (rows would go nowhere).
    bool stillAtPath() const;
    void close() { m_file.close(); }

private:
    QFile m_file;
    quint32 m_generation = 0;
};

#pragma once

#include "records/TableLayout.h"
#include "records/TableQuery.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

// The local database file DATA/WORK.mdb with its two tables, on one SQLite connection.
// Every statement here is parameterised; callers never hand in SQL text built from input.
class Database : public QObject
{
    Q_OBJECT
public:
    using Table = TableLayout::Table;

    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    static QString filePath(const QString &programDir);

    // Opens the file, or creates it with both tables first. Returns the start-up status text:
    // "Access Open ", "Access Closes " (existing file failed) or "Access Close " (new file failed).
    QString openOrCreate(const QString &programDir);
    // Opens a file as it is; false when it cannot be read and written as our database.
    bool open(const QString &path);
    // Tries the file of the last open again, making its folder first: a start-up that could not open
    // the database gets it once the disk is mended.
    bool reopen();
    void close();
    bool isOpen() const { return m_open; }
    QString path() const { return m_path; }
    QString lastError() const { return m_lastError; }
    QSqlDatabase connection() const;

    bool createTable(Table table);

    // The keys of the query's rows, in its order. Read straight through SQLite's own interface:
    // a million keys through the generic one cost several times more.
    std::optional<std::vector<qint64>> selectKeys(const TableQuery &query);

    // Appends one row; values are the text columns in table order. Returns the new Recordid.
    std::optional<qint64> appendRow(Table table, const QStringList &values);
    // Whether a row with exactly these text columns is stored already (nullopt when the table cannot be
    // read).
    std::optional<bool> containsRow(Table table, const QStringList &values);

    struct Appended
    {
        qsizetype stored = 0;
        qsizetype refused = 0;
        QString refusal; // why the first refused row was refused
    };
    // Appends the rows in order with one commit for all of them. A row the table itself refuses (a
    // constraint) is left out and counted; any other failure stores none of them and returns nullopt.
    // `mark`, when given, is kept in the file with the same commit (see batchMark).
    std::optional<Appended> appendRows(Table table, std::span<const QStringList> rows,
                                       std::optional<qint32> mark = std::nullopt);
    // The number last kept by appendRows: the row journal's generation that is in the file (the file
    // header's user version; 0 for a file that never had one).
    std::optional<qint32> batchMark();
    bool clearTable(Table table);
    // Rewrites the file without its free space. Rows stay; readers must have finished their statements.
    bool compact();

signals:
    void rowAppended(TableLayout::Table table, qint64 id);
    // About to rewrite the file: let go of every running statement.
    void aboutToCompact();

private:
    bool configure();
    bool ensureTables();
    bool fail(const QString &what, const QString &error);
    QSqlQuery *insertQuery(Table table);
    // Runs the insert of one row; the SQLite result code of a failure in `code`.
    std::optional<qint64> insert(Table table, const QStringList &values, int *code = nullptr);

    QString m_connectionName;
    QString m_path;
    QString m_lastError;
    bool m_open = false;
    std::optional<QSqlQuery> m_insertWork;
    std::optional<QSqlQuery> m_insertLog;
};

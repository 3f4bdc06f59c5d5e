#pragma once

#include "settings/DatabaseSettings.h"
#include "storage/TableLayout.h"
#include "storage/TableQuery.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The history database with its two tables: the local file DATA/WORK.mdb on one SQLite connection, or
// a central PostgreSQL server that several stations write into (same tables and columns).
// Every statement here is parameterised; callers never hand in SQL text built from input.
class Database : public QObject
{
    Q_OBJECT
public:
    using Table = TableLayout::Table;

    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    static QString filePath(const QString &programDir);

    // How an open at start-up went.
    enum class Opening {
        Opened,
        ExistingFailed, // the file (or the server) is there but could not be opened
        NewFailed, // a new file could not be made
    };
    Q_ENUM(Opening)

    // Opens the file, or creates it with both tables first.
    Opening openOrCreate(const QString &programDir);
    // The database the settings name: the local file as openOrCreate, or the server. For a server, path()
    // names a local file base beside which rows wait while the server cannot take them.
    Opening openConfigured(const QString &programDir, const DatabaseSettings &settings);
    // Opens a file as it is; false when it cannot be read and written as our database.
    bool open(const QString &path);
    // Tries the file of the last open again, making its folder first: a start-up that could not open
    // the database gets it once the disk is mended. A server is tried again with back-off, so that an
    // unreachable one does not hold up every polling tick.
    bool reopen();
    void close();
    bool isOpen() const { return m_open; }
    QString path() const { return m_path; }
    QString lastError() const { return m_lastError; }
    // Where a damaged file was kept when a new one took its place this run; empty when none was.
    QString damagedAside() const { return m_damagedAside; }
    QSqlDatabase connection() const;
    bool isServer() const { return m_server.has_value(); }
    // user@host:port/name of the server, for messages; empty for the local file.
    QString serverName() const { return m_server ? m_server->server() : QString(); }
    // The columns of a table as the program names them (a server gives them back in lower case).
    QStringList fieldNames(const QString &table);
    // Every Address of the history, in order (empty when it cannot be read).
    QStringList historyAddresses();
    // Every pack of the history with the station that recorded it, in order: on a server whose rows carry
    // their station; empty otherwise.
    QList<std::pair<QString, QString>> historyStationPacks();

    bool createTable(Table table);

    // The keys of the query's rows, in its order. Read straight through SQLite's own interface:
    // a million keys through the generic one cost several times more.
    std::optional<std::vector<qint64>> selectKeys(const TableQuery &query);

    // Each row of the query (all its columns, as UTF-8 texts valid during the call) in its order, read
    // straight through SQLite's own interface: an export of a day of rows costs what the sqlite3 tool's does.
    // The sink returns false to stop. Nullopt when this database cannot stream (a server): read the rows by
    // keys.
    using RowSink = std::function<bool(std::span<const QByteArrayView> fields)>;
    std::optional<bool> streamRows(const TableQuery &query, const RowSink &row);
    bool canStreamRows();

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
    // Appends the rows (packed as the row journal keeps them, every text as UTF-8) in order with one
    // commit for all of them. A row the table itself refuses (a constraint) is left out and counted; any
    // other failure stores none of them and returns nullopt. `mark`, when given, is kept in the file with
    // the same commit (see batchMark).
    std::optional<Appended> appendRows(Table table, std::span<const QByteArrayView> rows,
                                       std::optional<qint32> mark = std::nullopt);
    // The number last kept by appendRows: the row journal's generation that is in the file (the file
    // header's user version; 0 for a file that never had one).
    std::optional<qint32> batchMark();
    // Gives the pages a local file's connection keeps cached back to the allocator. A connection that only
    // appends needs few of them again, at its next commit, and would otherwise fill its whole cache (2 MB)
    // as the file grows.
    void releaseCache();
    bool clearTable(Table table);
    // Rewrites the file without its free space. Rows stay; readers must have finished their statements.
    // Never on a server: it reclaims its space itself, and other stations are using it.
    bool compact();

    // On a server with [DATABASE] KeepDays: removes the history's rows older than that many days (every
    // station's). The number removed; nullopt when there is nothing to do or it failed (lastError()).
    std::optional<qint64> removeExpiredRows();
    int keepDays() const { return m_server ? m_server->keepDays : 0; }

    // A read on a server failed. When the connection itself is gone (the server restarted, or is away), it
    // is made again, once, and true tells the caller to read again. False when the connection still
    // answers (the read's own failure stands) or cannot be made again (lastError() says so).
    bool renewServerConnection();

signals:
    void rowAppended(TableLayout::Table table, qint64 id);
    // Something about the server the operator should know once, that does not stop recording (a right
    // missing for an index or for the station column).
    void serverNotice(const QString &text);
    // About to rewrite the file: let go of every running statement.
    void aboutToCompact();

private:
    struct FinalizeStatement
    {
        void operator()(struct sqlite3_stmt *stmt) const;
    };
    // An empty one: SQLite's own interface cannot be used here (a server, or a Qt with its own SQLite).
    using RawStatement = std::unique_ptr<struct sqlite3_stmt, FinalizeStatement>;
    // The statement prepared on the driver's handle with the query's parameters bound; nullopt: failed.
    std::optional<RawStatement> rawStatement(const QString &sql, const TableQuery &query);
    // The driver's SQLite connection; null when it has none.
    struct sqlite3 *sqliteHandle() const;
    bool openServer();
    // Opens the server's connection as the settings say, without touching the tables.
    bool connectServer();
    // openServer, and when it fails the time before reopen() tries again.
    bool tryServer();
    bool ensureServerTables();
    // The columns a server's table has beyond the designed ones, that the rows fill (Station, Time).
    QStringList addedColumns(Table table) const;
    // Fills Time from Date_Time on the rows of an earlier version; the number of rows.
    std::optional<qint64> convertTimes(const QString &table);
    std::optional<std::vector<qint64>> selectServerKeys(const TableQuery &query);
    bool configure();
    bool isDamaged();
    // The driver's SQLite is the library this program links (same build): its handle is ours to use.
    bool sqliteSharedWithDriver();
    static QString setDamagedAside(const QString &path);
    bool ensureTables();
    bool fail(const QString &what, const QString &error);
    QSqlQuery *insertQuery(Table table);
    // Lets go of the prepared inserts (before the connection closes or the file is rewritten).
    void dropInserts();
    // Binds a row's values from `first` on, then `added` (the columns a server's table has beyond them); the
    // next index.
    int bindRow(QSqlQuery &q, Table table, const QStringList &added, const QStringList &values,
                int first) const;
    // The rows in as few statements as can be; their keys in order.
    std::optional<std::vector<qint64>> insertServerRows(Table table, std::span<const QStringList> rows);
    // Runs the insert of one row; the SQLite result code of a failure in `code`.
    std::optional<qint64> insert(Table table, const QStringList &values, int *code = nullptr);
    // The same on a local file through SQLite's own interface.
    std::optional<qint64> insertLocal(Table table, const QStringList &values, int *code);
    // A packed row's texts bound as the UTF-8 they are, but for those the journal's unpacking would change.
    std::optional<qint64> insertLocalPacked(Table table, QByteArrayView packed, int *code);
    // Binds the row with `bind` (an SQLite result code), then runs the table's prepared insert.
    template<typename Bind> std::optional<qint64> stepLocalInsert(Table table, int *code, const Bind &bind);

    QString m_connectionName;
    QString m_path;
    QString m_damagedAside;
    std::optional<bool> m_sharedSqlite;
    QString m_lastError;
    bool m_open = false;
    std::optional<QSqlQuery> m_insertWork;
    std::optional<QSqlQuery> m_insertLog;
    RawStatement m_rawInsertWork;
    RawStatement m_rawInsertLog;
    // The UTF-8 texts of the row being inserted locally.
    QByteArray m_bindBuffer;
    std::optional<DatabaseSettings> m_server;
    QString m_station; // this station's name in the server's batch marks
    QStringList m_addedColumns; // "table.column" of the added columns the server's tables have
    QString m_toldServerNotice;
    int m_retryDelayMs = 0;
    QDeadlineTimer m_retryAt;
    bool m_renewFailed = false; // until the events pending now are handled
    QString m_renewError;
};

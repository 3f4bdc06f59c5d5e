#include "storage/Database.h"

#include "storage/RowJournal.h"
#include "storage/TrendSummary.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSysInfo>
#include <QUuid>
#include <algorithm>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcDb, "cellvane.db")

namespace {

constexpr int BusyTimeoutMs = 5000;
// A server that cannot be reached is tried again after 1 s, then twice as long each time up to this.
constexpr int ServerRetryMaxMs = 15000;

// `station`: the table on a server has the Station column, which each row fills with its station's name.
QString insertStatement(TableLayout::Table table, bool server, bool station)
{
    QStringList names = TableLayout::columnNames(table);
    if (station)
        names << QStringLiteral("Station");
    QStringList marks;
    marks.fill(QStringLiteral("?"), names.size());
    // A server gives the new key back with the insert itself.
    return QStringLiteral("insert into ") + TableLayout::tableName(table) + u'(' + names.join(u',')
        + QStringLiteral(") values(") + marks.join(u',') + u')'
        + (server ? QStringLiteral(" returning ") + TableLayout::KeyColumn : QString());
}

// The same table on a server: the text columns without a width limit (the local file never enforced
// one, and a row refused on the server would be lost), the key from a sequence, and the station that
// wrote each row: two stations' ports may have the same names.
QString serverCreateStatement(TableLayout::Table table)
{
    QString sql = QStringLiteral("create table if not exists ") + TableLayout::tableName(table)
        + QStringLiteral("( ") + TableLayout::KeyColumn + QStringLiteral(" bigserial primary key");
    for (const TableLayout::Column &c : TableLayout::columns(table))
        sql += u',' + c.name + QStringLiteral(" varchar");
    return sql + QStringLiteral(",Station varchar)");
}

const QString indexStatements[] = {
    QStringLiteral("create index if not exists WorkTable_Address_Date on WorkTable(Address, Date_Time)"),
    QStringLiteral("create index if not exists WorkTable_Date on WorkTable(Date_Time)"),
};

// The server's objects the program needs, each with the statement that makes it when it is missing. The
// names are as the server keeps them (lower case).
struct ServerObject
{
    QString table; // the table it belongs to
    QString column; // a column of that table; empty: the table or index itself
    QString index; // an index; empty: not an index
    QString create;
};

QList<ServerObject> serverObjects()
{
    QList<ServerObject> objects;
    for (TableLayout::Table t : { TableLayout::Table::WorkTable, TableLayout::Table::WorkTableLog }) {
        const QString name = TableLayout::tableName(t).toLower();
        objects.append({ name, {}, {}, serverCreateStatement(t) });
        // Tables made before rows carried their station.
        objects.append({ name,
                         QStringLiteral("station"),
                         {},
                         QStringLiteral("alter table ") + name
                             + QStringLiteral(" add column if not exists Station varchar") });
    }
    objects.append(
        { QStringLiteral("worktable"), {}, QStringLiteral("worktable_address_date"), indexStatements[0] });
    objects.append({ QStringLiteral("worktable"), {}, QStringLiteral("worktable_date"), indexStatements[1] });
    objects.append({ QStringLiteral("worktable"),
                     {},
                     QStringLiteral("worktable_station"),
                     QStringLiteral("create index if not exists WorkTable_Station on WorkTable(Station, "
                                    "Address, Date_Time)") });
    objects.append({ QStringLiteral("cellvane_marks"),
                     {},
                     {},
                     QStringLiteral("create table if not exists cellvane_marks( Station varchar primary key, "
                                    "Generation integer not null)") });
    return objects;
}

} // namespace

Database::Database(QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("cellvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Database::~Database()
{
    close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString Database::filePath(const QString &programDir)
{
    return programDir + QStringLiteral("DATA/WORK.mdb");
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QString Database::openConfigured(const QString &programDir, const DatabaseSettings &settings)
{
    if (settings.driver == u"QSQLITE")
        return openOrCreate(programDir);
    close();
    m_server = settings;
    if (m_server->station.isEmpty())
        m_server->station = QSysInfo::machineHostName();
    // The spool: rows wait in a journal beside this name while the server cannot take them, one per server
    // and database, so rows are never sent to another server than the one they were meant for.
    QString spool = settings.host + u'-' + QString::number(settings.port) + u'-' + settings.name;
    for (QChar &c : spool) {
        if (!c.isLetterOrNumber() && c != u'-' && c != u'.')
            c = u'_';
    }
    m_path = programDir + QStringLiteral("DATA/server-") + spool;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Several stations keep their batch marks in one table: each under its host and folder.
    m_station = QSysInfo::machineHostName() + u':' + QFileInfo(programDir).absoluteFilePath();
    m_retryDelayMs = 0;
    return tryServer() ? QStringLiteral("Access Open ") : QStringLiteral("Access Closes ");
}

QString Database::openOrCreate(const QString &programDir)
{
    const QString file = filePath(programDir);
    if (QFileInfo::exists(file))
        return open(file) ? QStringLiteral("Access Open ") : QStringLiteral("Access Closes ");
    QDir().mkpath(QFileInfo(file).absolutePath());
    const bool opened = open(file);
    return opened ? QStringLiteral("Access Open ") : QStringLiteral("Access Close ");
}

bool Database::fail(const QString &what, const QString &error)
{
    const QString text = what + QStringLiteral(": ") + error;
    // A server tried again and again with the same answer (a right missing, a wrong password) is told once.
    if (text != m_lastError)
        qCWarning(lcDb).noquote() << text;
    m_lastError = text;
    return false;
}

bool Database::hasStationColumn(Table table) const
{
    return isServer() && m_stationTables.contains(TableLayout::tableName(table).toLower());
}

bool Database::open(const QString &path)
{
    close();
    m_server.reset();
    m_path = path;
    if (QSqlDatabase::contains(m_connectionName) && connection().driverName() != u"QSQLITE")
        QSqlDatabase::removeDatabase(m_connectionName);
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
        ? QSqlDatabase::database(m_connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!db.open())
        return fail(path, db.lastError().text());
    m_open = configure() && ensureTables();
    if (!m_open) {
        m_insertWork.reset();
        m_insertLog.reset();
        // A file that is no database (any more) is kept for whoever wants to look at it, and recording
        // goes on in a new one; a full disk or missing rights leave the file as it is.
        const bool damaged = isDamaged();
        db.close();
        if (damaged && m_damagedAside.isEmpty()) {
            const QString aside = setDamagedAside(path);
            if (!aside.isEmpty()) {
                m_damagedAside = aside;
                qCWarning(lcDb).noquote() << path << "is damaged; kept as" << aside;
                return open(path);
            }
        }
    }
    return m_open;
}

bool Database::isDamaged()
{
    QSqlQuery probe(connection());
    // SQLITE_CORRUPT and SQLITE_NOTADB; a file that reads but fails its own check counts too.
    if (!probe.exec(QStringLiteral("PRAGMA quick_check(1)"))) {
        const QString code = probe.lastError().nativeErrorCode();
        return code == u"11" || code == u"26";
    }
    return probe.next() && probe.value(0).toString() != u"ok";
}

QString Database::setDamagedAside(const QString &path)
{
    const QString target = RowJournal::setAside(path);
    if (target.isEmpty())
        return {};
    // Its write-ahead files belong to it, not to the new file.
    for (const char *suffix : { "-wal", "-shm" }) {
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            QFile::rename(path + QLatin1String(suffix), target + QLatin1String(suffix));
    }
    return target;
}

bool Database::openServer()
{
    close();
    if (!connectServer())
        return false;
    m_open = ensureServerTables();
    if (!m_open)
        close();
    return m_open;
}

bool Database::connectServer()
{
    const DatabaseSettings &s = *m_server;
    if (s.driver != u"QPSQL")
        return fail(s.server(), QStringLiteral("[DATABASE] Driver is QSQLITE or QPSQL, not ") + s.driver);
    if (!QSqlDatabase::isDriverAvailable(s.driver))
        return fail(s.server(), QStringLiteral("Qt's QPSQL driver is not installed (libqt6sql6-psql)"));
    if (QSqlDatabase::contains(m_connectionName) && connection().driverName() != s.driver)
        QSqlDatabase::removeDatabase(m_connectionName);
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
        ? connection()
        : QSqlDatabase::addDatabase(s.driver, m_connectionName);
    const SecretSource::Result password = s.password().read();
    if (!password.error.isEmpty())
        return fail(s.server(), password.error);
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(s.name);
    db.setUserName(s.user);
    db.setPassword(password.value);
    QString optionsError;
    const QString options = s.connectOptions(&optionsError);
    if (options.isEmpty())
        return fail(s.server(), optionsError);
    db.setConnectOptions(options);
    if (!db.open())
        return fail(s.server(), db.lastError().text());
    return true;
}

bool Database::renewServerConnection()
{
    if (!m_server || !m_open)
        return false;
    QSqlDatabase db = connection();
    if (db.isOpen()) {
        QSqlQuery probe(db);
        if (probe.exec(QStringLiteral("select 1")))
            return false;
    } else if (m_renewFailed) {
        // It could not be made for an earlier read of the same refresh: not again before the next one.
        m_lastError = m_renewError;
        return false;
    }
    m_insertWork.reset();
    m_insertLog.reset();
    db.close();
    if (connectServer()) {
        qCInfo(lcDb).noquote() << m_server->server() << "connected again";
        return true;
    }
    // Still open for the pages: their next refresh, after the events of this one, tries again.
    m_renewFailed = true;
    QMetaObject::invokeMethod(
        this, [this] { m_renewFailed = false; }, Qt::QueuedConnection);
    const QString error = m_lastError.section(QStringLiteral(": "), 1, -1);
    fail(m_server->server(),
         QStringLiteral("the connection to the database server was lost and cannot be made again (") + error
             + u')');
    m_renewError = m_lastError;
    return false;
}

bool Database::tryServer()
{
    const bool opened = openServer();
    m_retryDelayMs = opened ? 0 : qBound(1000, m_retryDelayMs * 2, ServerRetryMaxMs);
    m_retryAt = QDeadlineTimer(m_retryDelayMs);
    return opened;
}

bool Database::ensureServerTables()
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    // Only what is missing is made: a user with no more than the right to insert and read records into
    // tables an administrator made.
    const auto exists = [&q](const ServerObject &object) -> std::optional<bool> {
        if (object.column.isEmpty()) {
            q.prepare(QStringLiteral("select to_regclass(?) is not null"));
            q.addBindValue(object.index.isEmpty() ? object.table : object.index);
        } else {
            q.prepare(
                QStringLiteral("select exists(select 1 from information_schema.columns where "
                               "table_schema = current_schema() and table_name = ? and column_name = ?)"));
            q.addBindValue(object.table);
            q.addBindValue(object.column);
        }
        if (!q.exec() || !q.next())
            return std::nullopt;
        return q.value(0).toBool();
    };
    const auto missing = [&]() -> std::optional<QList<ServerObject>> {
        QList<ServerObject> objects;
        for (const ServerObject &object : serverObjects()) {
            const std::optional<bool> found = exists(object);
            if (!found)
                return std::nullopt;
            if (!*found)
                objects << object;
        }
        return objects;
    };
    std::optional<QList<ServerObject>> toMake = missing();
    if (!toMake)
        return fail(m_server->server(), q.lastError().text());
    m_stationTables = QStringList { QStringLiteral("worktable"), QStringLiteral("worktablelog") };
    if (toMake->isEmpty())
        return true;
    if (!db.transaction())
        return fail(m_server->server(), db.lastError().text());
    // Stations that start together must not create the same table at the same time.
    if (!q.exec(QStringLiteral("select pg_advisory_xact_lock(7316046)"))) {
        const QString error = q.lastError().text();
        db.rollback();
        return fail(m_server->server(), error);
    }
    QStringList notMade;
    for (const ServerObject &object : std::as_const(*toMake)) {
        // Each in a savepoint: a right that is missing for one (an index, a column) leaves the others.
        q.exec(QStringLiteral("savepoint make"));
        if (q.exec(object.create)) {
            q.exec(QStringLiteral("release savepoint make"));
            continue;
        }
        const QSqlError error = q.lastError();
        q.exec(QStringLiteral("rollback to savepoint make"));
        if (error.nativeErrorCode() != QLatin1String("42501")) {
            db.rollback();
            return fail(m_server->server(), error.text());
        }
        // Without the right: the tables themselves are needed; a missing index or station column is not.
        if (object.column.isEmpty() && object.index.isEmpty()) {
            db.rollback();
            return fail(m_server->server(),
                        QStringLiteral("the user %1 may not create the table %2 in the database %3 (it needs "
                                       "the CREATE right on the schema); an administrator can create the "
                                       "tables once or grant that right")
                            .arg(m_server->user, object.table, m_server->name));
        }
        if (!object.column.isEmpty())
            m_stationTables.removeAll(object.table);
        notMade << (object.column.isEmpty() ? object.index : object.table + u'.' + object.column);
    }
    if (!db.commit())
        return fail(m_server->server(), db.lastError().text());
    if (!notMade.isEmpty()) {
        const QString text
            = QStringLiteral("%1: the user %2 may not add %3 (it needs to own the tables); "
                             "rows are recorded%4")
                  .arg(m_server->server(), m_server->user, notMade.join(QStringLiteral(", ")),
                       m_stationTables.size() < 2 ? QStringLiteral(" without this station's name")
                                                  : QString());
        if (text != m_toldServerNotice) {
            m_toldServerNotice = text;
            qCWarning(lcDb).noquote() << text;
            emit serverNotice(text);
        }
    }
    return true;
}

QStringList Database::fieldNames(const QString &table)
{
    static const QStringList known = QStringList(TableLayout::KeyColumn)
        + TableLayout::columnNames(Table::WorkTable) + TableLayout::columnNames(Table::WorkTableLog)
        + QStringList(QStringLiteral("Station"));
    // The server folded the unquoted names of our statements to lower case.
    const QString stored = isServer() ? table.toLower() : table;
    QSqlRecord record = connection().record(stored);
    if (record.isEmpty() && renewServerConnection())
        record = connection().record(stored);
    QStringList names;
    for (int i = 0; i < record.count(); ++i) {
        const QString name = record.fieldName(i);
        const auto found = std::find_if(known.cbegin(), known.cend(), [&name](const QString &k) {
            return k.compare(name, Qt::CaseInsensitive) == 0;
        });
        names << (found != known.cend() ? *found : name);
    }
    return names;
}

QList<std::pair<QString, QString>> Database::historyStationPacks()
{
    QList<std::pair<QString, QString>> packs;
    if (!hasStationColumn(Table::WorkTable))
        return packs;
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT DISTINCT Address, Station from WorkTable where Station is not null "
                               "order by Address, Station")))
        return packs;
    while (q.next())
        packs.append({ q.value(0).toString(), q.value(1).toString() });
    return packs;
}

QStringList Database::historyAddresses()
{
    const QString sql = QStringLiteral("SELECT DISTINCT Address from WorkTable order by Address");
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    bool read = q.exec(sql);
    if (!read && renewServerConnection()) {
        q = QSqlQuery(connection());
        q.setForwardOnly(true);
        read = q.exec(sql);
    }
    QStringList addresses;
    while (read && q.next())
        addresses.append(q.value(0).toString());
    return addresses;
}

bool Database::reopen()
{
    if (m_server)
        return m_retryAt.hasExpired() && tryServer();
    if (m_path.isEmpty())
        return fail(QStringLiteral("database"), QStringLiteral("no file was ever opened"));
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    return open(m_path);
}

bool Database::configure()
{
    QSqlQuery q(connection());
    // Reading the journal mode also proves the file is a database at all.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
        return fail(m_path, q.lastError().text());
    if (q.value(0).toString().compare(u"wal", Qt::CaseInsensitive) != 0)
        return fail(m_path, QStringLiteral("no write-ahead journal"));
    // WAL with NORMAL sync keeps every committed row across a killed process and costs no flush per row.
    if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return fail(m_path, q.lastError().text());
    // A file we can read but not write would lose every row silently: probe a harmless write, read and
    // written back in one transaction, so that another connection's commit of a batch mark cannot fall
    // between the two.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(m_path, q.lastError().text());
    bool written = q.exec(QStringLiteral("PRAGMA user_version")) && q.next();
    const int version = written ? q.value(0).toInt() : 0;
    q.finish();
    written = written && q.exec(QStringLiteral("PRAGMA user_version=%1").arg(version));
    const QString error = q.lastError().text();
    if (!written) {
        q.exec(QStringLiteral("ROLLBACK"));
        return fail(m_path, error);
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        return fail(m_path, q.lastError().text());
    return true;
}

bool Database::ensureTables()
{
    // Also completes a file whose first start ended before its tables were made.
    const QStringList existing = connection().tables();
    for (Table t : { Table::WorkTable, Table::WorkTableLog }) {
        if (!existing.contains(TableLayout::tableName(t)) && !createTable(t))
            return false;
    }
    // The history page filters by address and date and opens ordered by date.
    QSqlQuery q(connection());
    for (const QString &sql : indexStatements) {
        if (!q.exec(sql))
            return fail(m_path, q.lastError().text());
    }
    // The trend charts read a summary that the file keeps with each row (made once for an older file).
    if (const auto error = TrendSummary::ensure(connection()))
        return fail(m_path, *error);
    return true;
}

void Database::close()
{
    m_insertWork.reset();
    m_insertLog.reset();
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    m_open = false;
}

bool Database::createTable(Table table)
{
    QSqlQuery q(connection());
    if (!q.exec(TableLayout::createStatement(table)))
        return fail(TableLayout::tableName(table), q.lastError().text());
    return true;
}

QSqlQuery *Database::insertQuery(Table table)
{
    std::optional<QSqlQuery> &slot = table == Table::WorkTable ? m_insertWork : m_insertLog;
    if (!slot) {
        slot.emplace(connection());
        if (!slot->prepare(insertStatement(table, isServer(), hasStationColumn(table)))) {
            // A table without the expected columns: say why, and prepare again next time.
            fail(TableLayout::tableName(table), slot->lastError().text());
            slot.reset();
            return nullptr;
        }
    }
    return &*slot;
}

std::optional<qint64> Database::insert(Table table, const QStringList &values, int *code)
{
    if (code)
        *code = SQLITE_ERROR;
    if (!m_open) {
        fail(TableLayout::tableName(table), QStringLiteral("the database is not open"));
        return std::nullopt;
    }
    QSqlQuery *q = insertQuery(table);
    if (!q)
        return std::nullopt;
    const qsizetype count = TableLayout::columns(table).size();
    for (qsizetype i = 0; i < count; ++i) {
        QString value = i < values.size() ? values.at(i) : QString();
        // A server's text cannot hold NUL, which a pack's identity text may carry.
        if (isServer())
            value.remove(QChar(0));
        q->bindValue(int(i), value);
    }
    if (hasStationColumn(table))
        q->bindValue(int(count), m_server->station);
    if (!q->exec()) {
        // A server's refusals are left to the caller as failures: the whole batch is tried again later.
        if (code && !isServer())
            *code = q->lastError().nativeErrorCode().toInt() & 0xFF;
        fail(TableLayout::tableName(table), q->lastError().text());
        q->finish();
        // Most likely the server went away: the next reopen() connects again.
        if (isServer())
            close();
        return std::nullopt;
    }
    const qint64 id
        = isServer() ? (q->next() ? q->value(0).toLongLong() : 0) : q->lastInsertId().toLongLong();
    q->finish();
    return id;
}

std::optional<qint64> Database::appendRow(Table table, const QStringList &values)
{
    const std::optional<qint64> id = insert(table, values);
    if (id)
        emit rowAppended(table, *id);
    return id;
}

std::optional<bool> Database::containsRow(Table table, const QStringList &values)
{
    if (!m_open)
        return std::nullopt;
    const QList<TableLayout::Column> &columns = TableLayout::columns(table);
    QStringList where;
    for (const TableLayout::Column &column : columns)
        where << column.name
                + (isServer() ? QStringLiteral(" is not distinct from ?") : QStringLiteral(" is ?"));
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("select 1 from ") + TableLayout::tableName(table) + QStringLiteral(" where ")
              + where.join(QStringLiteral(" and ")) + QStringLiteral(" limit 1"));
    for (qsizetype i = 0; i < columns.size(); ++i)
        q.bindValue(int(i), i < values.size() ? values.at(i) : QString());
    if (!q.exec()) {
        fail(TableLayout::tableName(table), q.lastError().text());
        return std::nullopt;
    }
    return q.next();
}

std::optional<qint32> Database::batchMark()
{
    if (!m_open) {
        fail(m_path, QStringLiteral("the database is not open"));
        return std::nullopt;
    }
    QSqlQuery q(connection());
    if (isServer()) {
        q.prepare(QStringLiteral("select Generation from cellvane_marks where Station = ?"));
        q.addBindValue(m_station);
        if (!q.exec()) {
            fail(m_server->server(), q.lastError().text());
            close();
            return std::nullopt;
        }
        return q.next() ? q.value(0).toInt() : 0;
    }
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        fail(m_path, q.lastError().text());
        return std::nullopt;
    }
    return q.value(0).toInt();
}

std::optional<Database::Appended> Database::appendRows(Table table, std::span<const QStringList> rows,
                                                       std::optional<qint32> mark)
{
    if (!m_open) {
        fail(TableLayout::tableName(table), QStringLiteral("the database is not open"));
        return std::nullopt;
    }
    QSqlDatabase db = connection();
    if (!db.transaction()) {
        fail(m_path, db.lastError().text());
        if (isServer())
            close();
        return std::nullopt;
    }
    Appended result;
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const QStringList &row : rows) {
        int code = SQLITE_OK;
        if (const std::optional<qint64> id = insert(table, row, &code)) {
            ids.push_back(*id);
            continue;
        }
        // A constraint undoes only its own statement; the rows before it stay in the transaction.
        if (code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG) {
            if (result.refused++ == 0)
                result.refusal = m_lastError;
            continue;
        }
        db.rollback();
        return std::nullopt;
    }
    if (mark) {
        QSqlQuery q(db);
        bool marked = false;
        if (isServer()) {
            q.prepare(
                QStringLiteral("insert into cellvane_marks(Station, Generation) values(?, ?) on conflict "
                               "(Station) do update set Generation = excluded.Generation"));
            q.addBindValue(m_station);
            q.addBindValue(*mark);
            marked = q.exec();
        } else {
            marked = q.exec(QStringLiteral("PRAGMA user_version=%1").arg(*mark));
        }
        if (!marked) {
            fail(m_path, q.lastError().text());
            db.rollback();
            if (isServer())
                close();
            return std::nullopt;
        }
    }
    if (!db.commit()) {
        const QString error = db.lastError().text();
        db.rollback();
        fail(m_path, error);
        if (isServer())
            close();
        return std::nullopt;
    }
    result.stored = qsizetype(ids.size());
    for (qint64 id : ids)
        emit rowAppended(table, id);
    return result;
}

std::optional<qint64> Database::removeExpiredRows()
{
    if (!m_open || keepDays() <= 0)
        return std::nullopt;
    // Date_Time is the station's local time as text, in an order that sorts as time.
    const QString before
        = QDateTime::currentDateTime().addDays(-keepDays()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("delete from WorkTable where Date_Time < ?"));
    q.addBindValue(before);
    if (!q.exec()) {
        fail(TableLayout::tableName(Table::WorkTable), q.lastError().text());
        return std::nullopt;
    }
    return q.numRowsAffected();
}

bool Database::clearTable(Table table)
{
    if (!m_open)
        return fail(TableLayout::tableName(table), QStringLiteral("the database is not open"));
    QSqlDatabase db = connection();
    const bool history = table == Table::WorkTable && !isServer();
    // The history's trend summary goes with its rows, in the same commit.
    if (history && !db.transaction())
        return fail(TableLayout::tableName(table), db.lastError().text());
    QSqlQuery q(db);
    std::optional<QString> error;
    if (!q.exec(QStringLiteral("Delete from ") + TableLayout::tableName(table) + u' '))
        error = q.lastError().text();
    else if (history)
        error = TrendSummary::clear(db);
    if (history && !error && !db.commit())
        error = db.lastError().text();
    if (error) {
        if (history)
            db.rollback();
        return fail(TableLayout::tableName(table), *error);
    }
    return true;
}

bool Database::compact()
{
    if (!m_open)
        return fail(m_path, QStringLiteral("the database is not open"));
    if (isServer())
        return fail(m_server->server(), QStringLiteral("a database on a server is not compacted from here"));
    emit aboutToCompact();
    m_insertWork.reset();
    m_insertLog.reset();
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("VACUUM")))
        return fail(m_path, q.lastError().text());
    // Fold the journal back so the file itself is small again.
    q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return true;
}

bool Database::sqliteSharedWithDriver()
{
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("select sqlite_source_id()")) || !q.next())
        return false;
    const bool shared = q.value(0).toString() == QString::fromLatin1(sqlite3_sourceid());
    if (!shared)
        qCInfo(lcDb)
            << "Qt's SQLite driver runs on another SQLite than the program's: keys are read through Qt";
    return shared;
}

std::optional<std::vector<qint64>> Database::selectServerKeys(const TableQuery &query)
{
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!q.prepare(query.keyStatement())) {
        fail(query.table, q.lastError().text());
        return std::nullopt;
    }
    for (const auto &[name, value] : query.params)
        q.bindValue(u':' + name, value.toString());
    if (!q.exec()) {
        fail(query.table, q.lastError().text());
        return std::nullopt;
    }
    std::vector<qint64> keys;
    while (q.next())
        keys.push_back(q.value(0).toLongLong());
    return keys;
}

std::optional<std::vector<qint64>> Database::selectKeys(const TableQuery &query)
{
    if (!m_open) {
        fail(query.table, QStringLiteral("the database is not open"));
        return std::nullopt;
    }
    if (isServer()) {
        std::optional<std::vector<qint64>> keys = selectServerKeys(query);
        if (!keys && renewServerConnection())
            keys = selectServerKeys(query);
        return keys;
    }
    // SQLite's own interface on the driver's handle only when the driver runs on the very SQLite this
    // program links (one shared library); any other (a Qt with its own copy) goes through Qt SQL.
    if (!m_sharedSqlite)
        m_sharedSqlite = sqliteSharedWithDriver();
    if (!*m_sharedSqlite)
        return selectServerKeys(query);
    const QVariant handle = connection().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        fail(query.table, QStringLiteral("no SQLite handle"));
        return std::nullopt;
    }
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
    const QByteArray sql = query.keyStatement().toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        fail(query.table, QString::fromUtf8(sqlite3_errmsg(db)));
        return std::nullopt;
    }
    const auto finalize = qScopeGuard([stmt] { sqlite3_finalize(stmt); });
    for (const auto &[name, value] : query.params) {
        const QByteArray key = ':' + name.toUtf8();
        const QByteArray text = value.toString().toUtf8();
        const int index = sqlite3_bind_parameter_index(stmt, key.constData());
        if (index == 0
            || sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT)
                != SQLITE_OK) {
            fail(query.table, QStringLiteral("cannot bind ") + name);
            return std::nullopt;
        }
    }
    std::vector<qint64> keys;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(stmt, 0));
    if (rc != SQLITE_DONE) {
        fail(query.table, QString::fromUtf8(sqlite3_errmsg(db)));
        return std::nullopt;
    }
    return keys;
}

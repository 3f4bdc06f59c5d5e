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
#include <QStringEncoder>
#include <QSysInfo>
#include <QTimeZone>
#include <QUuid>
#include <algorithm>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcDb, "cellvane.db")

namespace {

constexpr int BusyTimeoutMs = 5000;
// A server that cannot be reached is tried again after 1 s, then twice as long each time up to this.
constexpr int ServerRetryMaxMs = 15000;

// On a server, `added`: the columns each row gets beside the designed ones, among Station (its station's
// name) and Time (its time in UTC). `rows`: how many rows the one statement takes.
QString insertStatement(TableLayout::Table table, bool server, const QStringList &added, int rows = 1)
{
    QStringList names = TableLayout::columnNames(table);
    QStringList marks;
    marks.fill(QStringLiteral("?"), names.size());
    for (const QString &column : added) {
        names << column;
        marks << (column == u"Time" ? QStringLiteral("cast(? as timestamptz)") : QStringLiteral("?"));
    }
    QStringList values;
    values.fill(u'(' + marks.join(u',') + u')', rows);
    // A server gives the new keys back with the insert itself.
    return QStringLiteral("insert into ") + TableLayout::tableName(table) + u'(' + names.join(u',')
        + QStringLiteral(") values") + values.join(u',')
        + (server ? QStringLiteral(" returning ") + TableLayout::KeyColumn : QString());
}

// The same table on a server: the text columns without a width limit (the local file never enforced
// one, and a row refused on the server would be lost), the key from a sequence, the station that wrote
// each row (two stations' ports may have the same names) and its time as a time, in UTC.
QString serverCreateStatement(TableLayout::Table table)
{
    QString sql = QStringLiteral("create table if not exists ") + TableLayout::tableName(table)
        + QStringLiteral("( ") + TableLayout::KeyColumn + QStringLiteral(" bigserial primary key");
    for (const TableLayout::Column &c : TableLayout::columns(table))
        sql += u',' + c.name + QStringLiteral(" varchar");
    return sql + QStringLiteral(",Station varchar,Time timestamptz)");
}

// A column's name in the analysis views: short, lower case, without the designed names' habits.
QString analysisName(const QString &column)
{
    static const QHash<QString, QString> names {
        { QStringLiteral("Date_Time"), QStringLiteral("local_time") },
        { QStringLiteral("ErrorCode"), QStringLiteral("error_code") },
        { QStringLiteral("CycleNum"), QStringLiteral("cycles") },
        { QStringLiteral("Current_I"), QStringLiteral("current") },
        { QStringLiteral("Total_Current"), QStringLiteral("current") },
        { QStringLiteral("Total_Voltage"), QStringLiteral("voltage") },
    };
    if (const auto found = names.constFind(column); found != names.cend())
        return *found;
    if (column.startsWith(u"Vol_Cell"))
        return QStringLiteral("cell") + QString::number(column.mid(8).toInt());
    if (column.size() == 6 && column.startsWith(u"Temp"))
        return QStringLiteral("temp") + QString::number(column.mid(4).toInt());
    return column.toLower();
}

// A view of a table for SQL and dashboards: time as timestamptz, figures as numbers (a text that is not
// one is null), analysis names.
QString analysisViewStatement(TableLayout::Table table, const QString &view)
{
    QStringList columns { QStringLiteral("Recordid as id"), QStringLiteral("Station as station"),
                          QStringLiteral("Time as time") };
    for (const TableLayout::Column &c : TableLayout::columns(table)) {
        const QString name = analysisName(c.name);
        columns << (c.numeric ? QStringLiteral(
                                    "case when %1 ~ '^[-+]?[0-9]+(\\.[0-9]+)?$' then %1::numeric end as %2")
                                    .arg(c.name, name)
                              : c.name + QStringLiteral(" as ") + name);
    }
    return QStringLiteral("create or replace view ") + view + QStringLiteral(" as select ")
        + columns.join(QStringLiteral(", ")) + QStringLiteral(" from ") + TableLayout::tableName(table);
}

const QString indexStatements[] = {
    QStringLiteral("create index if not exists WorkTable_Address_Date on WorkTable(Address, Date_Time)"),
    QStringLiteral("create index if not exists WorkTable_Date on WorkTable(Date_Time)"),
};

// The server's objects the program needs, each with the statement that makes it when it is missing. The
// names are as the server keeps them (lower case). Only the tables are needed to record.
struct ServerObject
{
    QString table; // the table it belongs to
    QString column; // a column added to that table; empty: not a column
    QString relation; // an index or view; empty: the table itself (or a column)
    QString create;
};

QList<ServerObject> serverObjects()
{
    QList<ServerObject> objects;
    for (TableLayout::Table t : { TableLayout::Table::WorkTable, TableLayout::Table::WorkTableLog }) {
        const QString name = TableLayout::tableName(t).toLower();
        objects.append({ name, {}, {}, serverCreateStatement(t) });
        // Tables made before rows carried their station and their time in UTC.
        objects.append({ name,
                         QStringLiteral("station"),
                         {},
                         QStringLiteral("alter table ") + name
                             + QStringLiteral(" add column if not exists Station varchar") });
        objects.append({ name,
                         QStringLiteral("time"),
                         {},
                         QStringLiteral("alter table ") + name
                             + QStringLiteral(" add column if not exists Time timestamptz") });
    }
    objects.append(
        { QStringLiteral("worktable"), {}, QStringLiteral("worktable_address_date"), indexStatements[0] });
    objects.append({ QStringLiteral("worktable"), {}, QStringLiteral("worktable_date"), indexStatements[1] });
    objects.append({ QStringLiteral("worktable"),
                     {},
                     QStringLiteral("worktable_station"),
                     QStringLiteral("create index if not exists WorkTable_Station on WorkTable(Station, "
                                    "Address, Date_Time)") });
    objects.append({ QStringLiteral("worktable"),
                     {},
                     QStringLiteral("worktable_time"),
                     QStringLiteral("create index if not exists WorkTable_Time on WorkTable(Time)") });
    objects.append(
        { QStringLiteral("worktable"),
          {},
          QStringLiteral("cellvane_history"),
          analysisViewStatement(TableLayout::Table::WorkTable, QStringLiteral("cellvane_history")) });
    objects.append(
        { QStringLiteral("worktablelog"),
          {},
          QStringLiteral("cellvane_records"),
          analysisViewStatement(TableLayout::Table::WorkTableLog, QStringLiteral("cellvane_records")) });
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

Database::Opening Database::openConfigured(const QString &programDir, const DatabaseSettings &settings)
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
    return tryServer() ? Opening::Opened : Opening::ExistingFailed;
}

Database::Opening Database::openOrCreate(const QString &programDir)
{
    const QString file = filePath(programDir);
    if (QFileInfo::exists(file))
        return open(file) ? Opening::Opened : Opening::ExistingFailed;
    QDir().mkpath(QFileInfo(file).absolutePath());
    const bool opened = open(file);
    return opened ? Opening::Opened : Opening::NewFailed;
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

QStringList Database::addedColumns(Table table) const
{
    QStringList columns;
    if (!isServer())
        return columns;
    const QString name = TableLayout::tableName(table).toLower();
    for (const QString &column : { QStringLiteral("Station"), QStringLiteral("Time") }) {
        if (m_addedColumns.contains(name + u'.' + column.toLower()))
            columns << column;
    }
    return columns;
}

std::optional<qint64> Database::convertTimes(const QString &table)
{
    // As a time zone the server knows by name (summer time and all); else as this station's offset now.
    const QString where = QStringLiteral(" where Time is null and Date_Time ~ "
                                         "'^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'");
    QSqlQuery q(connection());
    q.exec(QStringLiteral("savepoint zone"));
    q.prepare(QStringLiteral("update ") + table
              + QStringLiteral(" set Time = Date_Time::timestamp at time zone ?") + where);
    q.addBindValue(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    if (q.exec())
        return q.numRowsAffected();
    QSqlQuery retry(connection());
    retry.exec(QStringLiteral("rollback to savepoint zone"));
    retry.prepare(QStringLiteral("update ") + table
                  + QStringLiteral(" set Time = Date_Time::timestamp at time zone cast(? as interval)")
                  + where);
    retry.addBindValue(QStringLiteral("%1 seconds").arg(QDateTime::currentDateTime().offsetFromUtc()));
    if (retry.exec())
        return retry.numRowsAffected();
    fail(m_server->server(), retry.lastError().text());
    return std::nullopt;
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
        dropInserts();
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
    dropInserts();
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
            q.addBindValue(object.relation.isEmpty() ? object.table : object.relation);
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
    const QList<ServerObject> objects = serverObjects();
    const auto missing = [&]() -> std::optional<QList<ServerObject>> {
        QList<ServerObject> absent;
        for (const ServerObject &object : objects) {
            const std::optional<bool> found = exists(object);
            if (!found)
                return std::nullopt;
            if (!*found)
                absent << object;
        }
        return absent;
    };
    std::optional<QList<ServerObject>> toMake = missing();
    if (!toMake)
        return fail(m_server->server(), q.lastError().text());
    m_addedColumns.clear();
    for (const ServerObject &object : objects) {
        if (!object.column.isEmpty())
            m_addedColumns << object.table + u'.' + object.column;
    }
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
    bool columnMissing = false;
    for (const ServerObject &object : std::as_const(*toMake)) {
        // Each in a savepoint: a right that is missing for one (an index, a column) leaves the others.
        q.exec(QStringLiteral("savepoint make"));
        if (q.exec(object.create)) {
            q.exec(QStringLiteral("release savepoint make"));
            continue;
        }
        const QSqlError error = q.lastError();
        q.exec(QStringLiteral("rollback to savepoint make"));
        const bool noRight = error.nativeErrorCode() == QLatin1String("42501");
        // The tables are needed to record; an index, a view or an added column is not.
        if (object.column.isEmpty() && object.relation.isEmpty()) {
            db.rollback();
            if (!noRight)
                return fail(m_server->server(), error.text());
            return fail(m_server->server(),
                        QStringLiteral("the user %1 may not create the table %2 in the database %3 (it needs "
                                       "the CREATE right on the schema); an administrator can create the "
                                       "tables once or grant that right")
                            .arg(m_server->user, object.table, m_server->name));
        }
        if (!object.column.isEmpty()) {
            m_addedColumns.removeAll(object.table + u'.' + object.column);
            columnMissing = true;
        }
        const QString name = object.column.isEmpty() ? object.relation : object.table + u'.' + object.column;
        notMade << (noRight ? name : name + QStringLiteral(" (") + error.databaseText() + u')');
    }
    // Rows of an earlier version get their time in UTC, read as this station's local time.
    QStringList converted;
    for (const ServerObject &object : std::as_const(*toMake)) {
        if (object.column != u"time" || !m_addedColumns.contains(object.table + QStringLiteral(".time")))
            continue;
        const std::optional<qint64> rows = convertTimes(object.table);
        if (!rows) {
            db.rollback();
            return false;
        }
        if (*rows > 0)
            converted << QStringLiteral("%1 rows of %2").arg(*rows).arg(object.table);
    }
    if (!db.commit())
        return fail(m_server->server(), db.lastError().text());
    if (!converted.isEmpty()) {
        const QString text = QStringLiteral("%1: the history of an earlier version now has its times in UTC "
                                            "(Time), read as this station's local time: %2")
                                 .arg(m_server->server(), converted.join(QStringLiteral(", ")));
        qCInfo(lcDb).noquote() << text;
        emit serverNotice(text);
    }
    if (!notMade.isEmpty()) {
        const QString text
            = QStringLiteral("%1: the user %2 may not add %3 (it needs to own the tables); "
                             "rows are recorded%4")
                  .arg(m_server->server(), m_server->user, notMade.join(QStringLiteral(", ")),
                       columnMissing ? QStringLiteral(" without what it could not add") : QString());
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
        + QStringList { QStringLiteral("Station"), QStringLiteral("Time") };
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
    if (!addedColumns(Table::WorkTable).contains(QStringLiteral("Station")))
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
    dropInserts();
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

void Database::dropInserts()
{
    m_insertWork.reset();
    m_insertLog.reset();
    m_rawInsertWork.reset();
    m_rawInsertLog.reset();
}

QSqlQuery *Database::insertQuery(Table table)
{
    std::optional<QSqlQuery> &slot = table == Table::WorkTable ? m_insertWork : m_insertLog;
    if (!slot) {
        slot.emplace(connection());
        if (!slot->prepare(insertStatement(table, isServer(), addedColumns(table)))) {
            // A table without the expected columns: say why, and prepare again next time.
            fail(TableLayout::tableName(table), slot->lastError().text());
            slot.reset();
            return nullptr;
        }
    }
    return &*slot;
}

int Database::bindRow(QSqlQuery &q, Table table, const QStringList &added, const QStringList &values,
                      int first) const
{
    const qsizetype count = TableLayout::columns(table).size();
    int next = first;
    for (qsizetype i = 0; i < count; ++i) {
        QString value = i < values.size() ? values.at(i) : QString();
        // A server's text cannot hold NUL, which a pack's identity text may carry.
        if (isServer())
            value.remove(QChar(0));
        q.bindValue(next++, value);
    }
    for (const QString &column : added) {
        if (column == u"Station") {
            q.bindValue(next++, m_server->station);
        } else {
            // The row's local time as UTC; a time that is not one stays without.
            const QDateTime local
                = QDateTime::fromString(values.value(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            q.bindValue(next++,
                        local.isValid() ? QVariant(local.toUTC().toString(Qt::ISODate))
                                        : QVariant(QMetaType::fromType<QString>()));
        }
    }
    return next;
}

std::optional<std::vector<qint64>> Database::insertServerRows(Table table, std::span<const QStringList> rows)
{
    // One statement for many rows: a server far away costs a round trip per statement, not per row.
    const QStringList added = addedColumns(table);
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    constexpr std::size_t PerStatement = 500;
    for (std::size_t at = 0; at < rows.size(); at += PerStatement) {
        const std::span<const QStringList> chunk = rows.subspan(at, qMin(PerStatement, rows.size() - at));
        QSqlQuery q(connection());
        q.setForwardOnly(true);
        if (!q.prepare(insertStatement(table, true, added, int(chunk.size())))) {
            fail(TableLayout::tableName(table), q.lastError().text());
            return std::nullopt;
        }
        int next = 0;
        for (const QStringList &row : chunk)
            next = bindRow(q, table, added, row, next);
        if (!q.exec()) {
            fail(TableLayout::tableName(table), q.lastError().text());
            return std::nullopt;
        }
        while (q.next())
            ids.push_back(q.value(0).toLongLong());
    }
    return ids;
}

std::optional<qint64> Database::insert(Table table, const QStringList &values, int *code)
{
    if (code)
        *code = SQLITE_ERROR;
    if (!m_open) {
        fail(TableLayout::tableName(table), QStringLiteral("the database is not open"));
        return std::nullopt;
    }
    // A file through SQLite's own interface: Qt's binding makes a placeholder name for every value, which
    // costs more than the insert itself.
    if (!isServer() && sqliteSharedWithDriver())
        return insertLocal(table, values, code);
    QSqlQuery *q = insertQuery(table);
    if (!q)
        return std::nullopt;
    bindRow(*q, table, addedColumns(table), values, 0);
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

template<typename Bind>
std::optional<qint64> Database::stepLocalInsert(Table table, int *code, const Bind &bind)
{
    if (code)
        *code = SQLITE_ERROR;
    RawStatement &slot = table == Table::WorkTable ? m_rawInsertWork : m_rawInsertLog;
    if (!slot) {
        // A table without the expected columns: rawStatement says why, and it is prepared again next time.
        TableQuery query;
        query.table = TableLayout::tableName(table);
        std::optional<RawStatement> prepared = rawStatement(insertStatement(table, false, {}), query);
        if (!prepared || !*prepared)
            return std::nullopt;
        slot = std::move(*prepared);
    }
    sqlite3_stmt *stmt = slot.get();
    sqlite3 *db = sqlite3_db_handle(stmt);
    int rc = bind(stmt);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    const QString error = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_reset(stmt);
    // The texts bound are the caller's.
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE) {
        if (code)
            *code = rc & 0xFF;
        fail(TableLayout::tableName(table), error);
        return std::nullopt;
    }
    if (code)
        *code = SQLITE_OK;
    return qint64(sqlite3_last_insert_rowid(db));
}

std::optional<qint64> Database::insertLocal(Table table, const QStringList &values, int *code)
{
    const int count = int(TableLayout::columns(table).size());
    // The texts go in as UTF-8 from one buffer: a UTF-16 text would be converted by SQLite into an
    // allocation of its own, value by value.
    qsizetype space = 0;
    for (int i = 0; i < count && i < values.size(); ++i)
        space += values.at(i).size() * 3;
    if (m_bindBuffer.size() < space)
        m_bindBuffer.resize(space);
    return stepLocalInsert(table, code, [&](sqlite3_stmt *stmt) {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        char *next = m_bindBuffer.data();
        int rc = SQLITE_OK;
        for (int i = 0; i < count && rc == SQLITE_OK; ++i) {
            // As Qt binds a text: a null one as NULL, any other as it is (a NUL of an identity text
            // included).
            const QString *value = i < values.size() ? &values.at(i) : nullptr;
            if (!value || value->isNull()) {
                rc = sqlite3_bind_null(stmt, i + 1);
                continue;
            }
            char *const text = next;
            next = encoder.appendToBuffer(next, *value);
            rc = sqlite3_bind_text(stmt, i + 1, text, int(next - text), SQLITE_STATIC);
        }
        return rc;
    });
}

std::optional<qint64> Database::insertLocalPacked(Table table, QByteArrayView packed, int *code)
{
    const int count = int(TableLayout::columns(table).size());
    const QVarLengthArray<QByteArrayView, 48> texts = RowJournal::fields(packed);
    // What unpacking would change goes in as the unpacked text: bytes that are no UTF-8 (a journal damaged
    // in a way its checksum missed) with replacement characters, and a text's leading byte order mark
    // without it.
    QVarLengthArray<QByteArray, 4> mended;
    return stepLocalInsert(table, code, [&](sqlite3_stmt *stmt) {
        int rc = SQLITE_OK;
        for (int i = 0; i < count && rc == SQLITE_OK; ++i) {
            if (i >= texts.size()) {
                rc = sqlite3_bind_null(stmt, i + 1);
                continue;
            }
            QByteArrayView text = texts.at(i);
            if (!text.isValidUtf8() || text.startsWith("\xEF\xBB\xBF")) {
                mended.append(QString::fromUtf8(text).toUtf8());
                text = mended.back();
            }
            // Never a null pointer: an empty text is a text, as the unpacked row's empty string was.
            rc = sqlite3_bind_text(stmt, i + 1, text.isEmpty() ? "" : text.data(), int(text.size()),
                                   SQLITE_STATIC);
        }
        return rc;
    });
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

std::optional<Database::Appended> Database::appendRows(Table table, std::span<const QByteArrayView> rows,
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
    if (isServer()) {
        // A server's refusals are failures of the whole batch, tried again later.
        std::vector<QStringList> texts;
        texts.reserve(rows.size());
        for (QByteArrayView packed : rows)
            texts.push_back(RowJournal::unpack(packed));
        std::optional<std::vector<qint64>> stored = insertServerRows(table, texts);
        if (!stored) {
            db.rollback();
            close();
            return std::nullopt;
        }
        ids = std::move(*stored);
    }
    // A file through SQLite's own interface takes the packed texts as they are.
    const bool packedAsTheyAre = !isServer() && sqliteSharedWithDriver();
    for (QByteArrayView row : isServer() ? std::span<const QByteArrayView>() : rows) {
        int code = SQLITE_OK;
        if (const std::optional<qint64> id = packedAsTheyAre
                ? insertLocalPacked(table, row, &code)
                : insert(table, RowJournal::unpack(row), &code)) {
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
            // Each station keeps one row there, moved on with every batch so that none is stored twice.
            if (isServer() && q.lastError().nativeErrorCode() == QLatin1String("42501"))
                fail(m_server->server(),
                     QStringLiteral("the user %1 may not update cellvane_marks (it needs SELECT, INSERT and "
                                    "UPDATE on it, SELECT and INSERT on the history tables)")
                         .arg(m_server->user));
            else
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
    dropInserts();
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("VACUUM")))
        return fail(m_path, q.lastError().text());
    // Fold the journal back so the file itself is small again.
    q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return true;
}

bool Database::sqliteSharedWithDriver()
{
    if (m_sharedSqlite)
        return *m_sharedSqlite;
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("select sqlite_source_id()")) || !q.next()) {
        m_sharedSqlite = false;
        return false;
    }
    m_sharedSqlite = q.value(0).toString() == QString::fromLatin1(sqlite3_sourceid());
    if (!*m_sharedSqlite)
        qCInfo(lcDb)
            << "Qt's SQLite driver runs on another SQLite than the program's: keys are read through Qt";
    return *m_sharedSqlite;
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

void Database::releaseCache()
{
    if (isServer() || !isOpen() || !sqliteSharedWithDriver())
        return;
    if (sqlite3 *db = sqliteHandle())
        sqlite3_db_release_memory(db);
}

sqlite3 *Database::sqliteHandle() const
{
    const QVariant handle = connection().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

void Database::FinalizeStatement::operator()(sqlite3_stmt *stmt) const
{
    sqlite3_finalize(stmt);
}

std::optional<Database::RawStatement> Database::rawStatement(const QString &sql, const TableQuery &query)
{
    // SQLite's own interface on the driver's handle only when the driver runs on the very SQLite this
    // program links (one shared library); any other (a Qt with its own copy) goes through Qt SQL.
    if (!sqliteSharedWithDriver())
        return RawStatement();
    sqlite3 *db = sqliteHandle();
    if (!db) {
        fail(query.table, QStringLiteral("no SQLite handle"));
        return std::nullopt;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        fail(query.table, QString::fromUtf8(sqlite3_errmsg(db)));
        return std::nullopt;
    }
    RawStatement statement(stmt);
    for (const auto &[name, value] : query.params) {
        const QByteArray key = ':' + name.toUtf8();
        const QByteArray bound = value.toString().toUtf8();
        const int index = sqlite3_bind_parameter_index(stmt, key.constData());
        if (index == 0
            || sqlite3_bind_text(stmt, index, bound.constData(), int(bound.size()), SQLITE_TRANSIENT)
                != SQLITE_OK) {
            fail(query.table, QStringLiteral("cannot bind ") + name);
            return std::nullopt;
        }
    }
    return statement;
}

bool Database::canStreamRows()
{
    return m_open && !isServer() && sqliteSharedWithDriver();
}

std::optional<bool> Database::streamRows(const TableQuery &query, const RowSink &row)
{
    if (!m_open || isServer())
        return std::nullopt;
    const std::optional<RawStatement> stmt = rawStatement(query.statement(), query);
    if (!stmt || !*stmt)
        return stmt ? std::nullopt : std::optional<bool>(false);
    sqlite3_stmt *s = stmt->get();
    const int columns = sqlite3_column_count(s);
    std::vector<QByteArrayView> fields(std::size_t(qMax(columns, 0)));
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            // The text first, then its length: the length is of the text as asked for.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
            fields[std::size_t(c)] = QByteArrayView(text, text ? sqlite3_column_bytes(s, c) : 0);
        }
        if (!row(fields))
            return true;
    }
    if (rc != SQLITE_DONE) {
        fail(query.table, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))));
        return false;
    }
    return true;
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
    const std::optional<RawStatement> stmt = rawStatement(query.keyStatement(), query);
    if (!stmt)
        return std::nullopt;
    if (!*stmt)
        return selectServerKeys(query);
    sqlite3 *db = sqlite3_db_handle(stmt->get());
    std::vector<qint64> keys;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(stmt->get(), 0));
    if (rc != SQLITE_DONE) {
        fail(query.table, QString::fromUtf8(sqlite3_errmsg(db)));
        return std::nullopt;
    }
    return keys;
}

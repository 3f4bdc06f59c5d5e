#include "storage/TrendSummary.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

const std::array<QString, TrendSummary::QuantityCount> QuantityNames {
    QStringLiteral("Voltage"),    QStringLiteral("Current"),     QStringLiteral("Soc"),
    QStringLiteral("LowestCell"), QStringLiteral("HighestCell"), QStringLiteral("HighestTemp"),
};

QStringList numberedColumns(const QString &row, const QString &prefix, int count)
{
    QStringList columns;
    for (int i = 1; i <= count; ++i)
        columns << row + prefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    return columns;
}

// The lower of two running values, either of which may still be NULL.
QString lower(const QString &a, const QString &b)
{
    return QStringLiteral("min(coalesce(%1,%2),coalesce(%2,%1))").arg(a, b);
}

QString higher(const QString &a, const QString &b)
{
    return QStringLiteral("max(coalesce(%1,%2),coalesce(%2,%1))").arg(a, b);
}

// Start of the whole grain that holds a time of `t` seconds (also before 1970).
QString grainStart(const QString &t, const QString &grain)
{
    return QStringLiteral("%1-((%1%%2)+%2)%%2").arg(t, grain);
}

// "INSERT INTO" the summary with every column, in table order, from the select that follows.
QString insertSelect()
{
    QStringList columns { QStringLiteral("GrainSecs"), QStringLiteral("Address"),
                          QStringLiteral("StartSecs"), QStringLiteral("RowCount"),
                          QStringLiteral("FirstSecs"), QStringLiteral("LastSecs") };
    for (int q = 0; q < TrendSummary::QuantityCount; ++q)
        columns << TrendSummary::minColumn(q) << TrendSummary::maxColumn(q);
    return QStringLiteral("INSERT INTO ") + TrendSummary::tableName() + u'(' + columns.join(u',')
        + QStringLiteral(") SELECT ");
}

// Adds the summary rows being inserted to those already there for the same pack and grain.
QString mergeClause()
{
    QStringList update { QStringLiteral("RowCount=RowCount+excluded.RowCount"),
                         QStringLiteral("FirstSecs=")
                             + lower(QStringLiteral("FirstSecs"), QStringLiteral("excluded.FirstSecs")),
                         QStringLiteral("LastSecs=")
                             + higher(QStringLiteral("LastSecs"), QStringLiteral("excluded.LastSecs")) };
    for (int q = 0; q < TrendSummary::QuantityCount; ++q) {
        const QString low = TrendSummary::minColumn(q);
        const QString high = TrendSummary::maxColumn(q);
        update << low + u'=' + lower(low, QStringLiteral("excluded.") + low)
               << high + u'=' + higher(high, QStringLiteral("excluded.") + high);
    }
    return QStringLiteral(" ON CONFLICT(GrainSecs,Address,StartSecs) DO UPDATE SET ") + update.join(u',');
}

// One row per history row: its grain rows of minute and hour, or, when its time cannot be read, a row of
// grain 0 that only counts it. The address is never NULL in the summary's key.
QString triggerStatement()
{
    const QStringList inner = TrendSummary::rowColumns(TrendQuery::Source::History,
                                                       TrendSummary::Dialect::Sqlite, QStringLiteral("NEW."));
    QStringList picked { QStringLiteral("g.GrainSecs"),
                         QStringLiteral("coalesce(NEW.Address,'')"),
                         QStringLiteral("CASE WHEN g.GrainSecs=0 THEN 0 ELSE ")
                             + grainStart(QStringLiteral("r.t"), QStringLiteral("g.GrainSecs"))
                             + QStringLiteral(" END"),
                         QStringLiteral("1"),
                         QStringLiteral("r.t"),
                         QStringLiteral("r.t") };
    for (int q = 0; q < TrendSummary::QuantityCount; ++q)
        picked << QStringLiteral("r.v%1").arg(q) << QStringLiteral("r.v%1").arg(q);
    QStringList grains { QStringLiteral("SELECT 0 AS GrainSecs") };
    for (qint64 grain : TrendSummary::Grains)
        grains << QStringLiteral("SELECT %1").arg(grain);
    // "WHERE true" keeps the upsert clause from reading as a join constraint.
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + TrendSummary::triggerName()
        + QStringLiteral(" AFTER INSERT ON WorkTable BEGIN ") + insertSelect() + picked.join(u',')
        + QStringLiteral(" FROM (SELECT ") + inner.join(u',') + QStringLiteral(") r JOIN (")
        + grains.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") g ON (r.t IS NULL)=(g.GrainSecs=0)")
        + QStringLiteral(" WHERE true") + mergeClause() + QStringLiteral("; END");
}

QString createStatement()
{
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + TrendSummary::tableName()
        + QStringLiteral("(GrainSecs INTEGER NOT NULL, Address TEXT NOT NULL, StartSecs INTEGER NOT NULL, "
                         "RowCount INTEGER NOT NULL, FirstSecs INTEGER, LastSecs INTEGER");
    for (int q = 0; q < TrendSummary::QuantityCount; ++q)
        sql += u',' + TrendSummary::minColumn(q) + QStringLiteral(" REAL,") + TrendSummary::maxColumn(q)
            + QStringLiteral(" REAL");
    return sql + QStringLiteral(", PRIMARY KEY(GrainSecs,Address,StartSecs)) WITHOUT ROWID");
}

// The summary rows of the history rows whose Recordid is in [?, ?), added to those already there: per
// grain, the finest also counting rows whose time cannot be read.
QStringList chunkStatements()
{
    const QStringList inner = QStringList { QStringLiteral("coalesce(Address,'') AS a") }
        + TrendSummary::rowColumns(TrendQuery::Source::History, TrendSummary::Dialect::Sqlite);
    QStringList aggregates { QStringLiteral("count(*)"), QStringLiteral("min(t)"), QStringLiteral("max(t)") };
    for (int q = 0; q < TrendSummary::QuantityCount; ++q)
        aggregates << QStringLiteral("min(v%1)").arg(q) << QStringLiteral("max(v%1)").arg(q);
    const QString rows = QStringLiteral(" FROM (SELECT ") + inner.join(u',')
        + QStringLiteral(" FROM WorkTable WHERE Recordid>=? AND Recordid<?)");
    const QString insert = insertSelect();
    const QString finest = QString::number(TrendSummary::Grains.back());
    QStringList statements {
        insert + QStringLiteral("CASE WHEN t IS NULL THEN 0 ELSE %1 END AS g,a,coalesce(").arg(finest)
        + grainStart(QStringLiteral("t"), finest) + QStringLiteral(",0) AS s,") + aggregates.join(u',') + rows
        + QStringLiteral(" WHERE true GROUP BY a,g,s") + mergeClause()
    };
    for (std::size_t i = 0; i + 1 < TrendSummary::Grains.size(); ++i) {
        const QString grain = QString::number(TrendSummary::Grains[i]);
        statements << insert + grain + QStringLiteral(",a,") + grainStart(QStringLiteral("t"), grain)
                + QStringLiteral(" AS s,") + aggregates.join(u',') + rows
                + QStringLiteral(" WHERE t IS NOT NULL GROUP BY a,s") + mergeClause();
    }
    return statements;
}

// The summary exists only in a local file; a server's trends read the rows.
bool hasSummary(const QSqlDatabase &db)
{
    return db.driverName() == u"QSQLITE" && QSqlDatabase(db).tables().contains(TrendSummary::tableName());
}

QString fillTableName()
{
    return TrendSummary::tableName() + QStringLiteral("_Fill");
}

std::optional<QString> runAll(const QSqlDatabase &db, const QStringList &statements)
{
    QSqlQuery q(db);
    for (const QString &sql : statements) {
        if (!q.exec(sql))
            return q.lastError().text();
    }
    return std::nullopt;
}

std::optional<qint64> readNumber(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return std::nullopt;
    for (const QVariant &value : values)
        q.addBindValue(value);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// The history rows the summary counts.
std::optional<qint64> summaryRows(const QSqlDatabase &db)
{
    return readNumber(db,
                      QStringLiteral("SELECT coalesce(sum(RowCount),0) FROM ") + TrendSummary::tableName()
                          + QStringLiteral(" WHERE GrainSecs IN (0,%1)").arg(TrendSummary::Grains.back()));
}

// The Recordid range [next, end) of the rows written before the summary that it does not count yet.
struct FillMark
{
    qint64 next = 0;
    qint64 end = 0;
};

std::optional<FillMark> fillMark(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT NextId,EndId FROM ") + fillTableName()) || !q.next())
        return std::nullopt;
    return FillMark { q.value(0).toLongLong(), q.value(1).toLongLong() };
}

// A write transaction taken at once: what it reads is the newest state and stays so until it ends.
class WriteTransaction
{
public:
    explicit WriteTransaction(const QSqlDatabase &db)
        : m_db(db)
    {
        QSqlQuery q(m_db);
        m_open = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!m_open)
            m_error = q.lastError().text();
    }
    ~WriteTransaction()
    {
        if (m_open)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    std::optional<QString> error() const { return m_open ? std::nullopt : std::optional(m_error); }
    std::optional<QString> commit()
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("COMMIT")))
            return q.lastError().text();
        m_open = false;
        return std::nullopt;
    }

private:
    QSqlDatabase m_db;
    bool m_open = false;
    QString m_error;
};

// Counts nothing, and marks every row there now as still to count (rows written later count themselves).
std::optional<QString> restart(const QSqlDatabase &db)
{
    return runAll(db,
                  { QStringLiteral("DELETE FROM ") + TrendSummary::tableName(),
                    QStringLiteral("DELETE FROM ") + fillTableName(),
                    QStringLiteral("INSERT INTO ") + fillTableName()
                        + QStringLiteral(" SELECT coalesce(min(Recordid),0),coalesce(max(Recordid),0)+1 "
                                         "FROM WorkTable") });
}

// Counting rows into the summary takes about 30 s per million and holds the file meanwhile: a history up
// to this long is counted at once on opening, a longer one in steps beside the recording.
constexpr qint64 MostRowsFilledOnOpen = 20000;

} // namespace

QString TrendSummary::tableName()
{
    return QStringLiteral("WorkTable_Trend");
}

QString TrendSummary::triggerName()
{
    return QStringLiteral("WorkTable_Trend_Insert");
}

QString TrendSummary::minColumn(int quantity)
{
    return QuantityNames[std::size_t(quantity)] + QStringLiteral("Min");
}

QString TrendSummary::maxColumn(int quantity)
{
    return QuantityNames[std::size_t(quantity)] + QStringLiteral("Max");
}

QStringList TrendSummary::rowColumns(TrendQuery::Source source, Dialect dialect, const QString &row)
{
    const bool postgres = dialect == Dialect::Postgres;
    // A server refuses to read '' as a number; the local file reads it as 0, as it always did.
    const auto real = [postgres](const QString &column) {
        return postgres ? QStringLiteral("CAST(NULLIF(%1,'') AS double precision)").arg(column)
                        : QStringLiteral("CAST(%1 AS REAL)").arg(column);
    };
    const auto reals = [&real](const QStringList &columns) {
        QStringList values;
        for (const QString &column : columns)
            values << real(column);
        return values;
    };
    const QStringList cells = reals(numberedColumns(row, QStringLiteral("Vol_Cell"), 16));
    const bool history = source == TrendQuery::Source::History;
    const QStringList temps = reals(numberedColumns(row, QStringLiteral("Temp"), 6));
    QString lowest;
    QString highestCell;
    QString highestTemp;
    if (postgres) {
        // LEAST and GREATEST pass over NULLs.
        QStringList measured;
        for (const QString &cell : cells)
            measured << QStringLiteral("NULLIF(%1,0)").arg(cell);
        lowest = QStringLiteral("LEAST(") + measured.join(u',') + u')';
        highestCell = QStringLiteral("NULLIF(GREATEST(") + cells.join(u',') + QStringLiteral("),0)");
        highestTemp = QStringLiteral("GREATEST(") + temps.join(u',') + u')';
    } else {
        // A cell reading 0 is not measured (a 15-cell pack's cell 16): never the lowest. The many-argument
        // min() and max() are NULL as soon as one argument is, hence the stand-ins.
        const auto guarded = [](const QStringList &columns, const QString &pattern) {
            QStringList out;
            for (const QString &column : columns)
                out << pattern.arg(column);
            return out.join(u',');
        };
        lowest = QStringLiteral("nullif(min(") + guarded(cells, QStringLiteral("coalesce(nullif(%1,0),1e9)"))
            + QStringLiteral("),1e9)");
        highestCell = QStringLiteral("nullif(max(") + guarded(cells, QStringLiteral("coalesce(%1,0)"))
            + QStringLiteral("),0)");
        highestTemp = QStringLiteral("nullif(max(") + guarded(temps, QStringLiteral("coalesce(%1,-1e9)"))
            + QStringLiteral("),-1e9)");
    }
    const QString time = postgres
        ? QStringLiteral("CAST(EXTRACT(EPOCH FROM CAST(%1Date_Time AS timestamp)) AS bigint)").arg(row)
        : QStringLiteral("CAST(strftime('%s',%1Date_Time) AS INTEGER)").arg(row);
    const QString values[QuantityCount] = {
        real(row + QStringLiteral("Total_Voltage")),
        real(row + (history ? QStringLiteral("Current_I") : QStringLiteral("Total_Current"))),
        real(row + QStringLiteral("SOC")),
        lowest,
        highestCell,
        history ? real(row + QStringLiteral("Temp_MAX")) : highestTemp,
    };
    QStringList columns { time + QStringLiteral(" AS t") };
    for (int q = 0; q < QuantityCount; ++q)
        columns << values[q] + QStringLiteral(" AS v%1").arg(q);
    return columns;
}

std::optional<QString> TrendSummary::ensure(const QSqlDatabase &db)
{
    // Whether rows written before the summary are marked still to count, and how many.
    bool marked = false;
    qint64 waiting = 0;
    {
        WriteTransaction transaction(db);
        if (const auto error = transaction.error())
            return error;
        const bool fresh = !QSqlDatabase(db).tables().contains(tableName());
        std::optional<QString> error
            = runAll(db,
                     { createStatement(), triggerStatement(),
                       QStringLiteral("CREATE TABLE IF NOT EXISTS ") + fillTableName()
                           + QStringLiteral("(NextId INTEGER NOT NULL, EndId INTEGER NOT NULL)") });
        if (!error) {
            // A program that does not know the summary may have deleted history rows since: then it
            // counts again from the start, since a summary short of rows would chart wrong extremes.
            const auto total = readNumber(db, QStringLiteral("SELECT count(*) FROM WorkTable"));
            const auto counted = summaryRows(db);
            const auto mark = fillMark(db);
            const auto marks = mark ? readNumber(db,
                                                 QStringLiteral("SELECT count(*) FROM WorkTable "
                                                                "WHERE Recordid>=? AND Recordid<?"),
                                                 { mark->next, mark->end })
                                    : std::optional<qint64>(0);
            if (!total || !counted || !marks) {
                error = QStringLiteral("the history rows cannot be counted");
            } else if (fresh || *counted + *marks != *total) {
                error = restart(db);
                marked = true;
                waiting = *total;
            } else {
                marked = mark.has_value();
                waiting = *marks;
            }
        }
        if (!error)
            error = transaction.commit();
        if (error)
            return error;
    }
    if (marked && waiting <= MostRowsFilledOnOpen) {
        const FillStep step = fill(db, MostRowsFilledOnOpen + 1);
        if (!step.error.isEmpty())
            return step.error;
    }
    return std::nullopt;
}

TrendSummary::FillStep TrendSummary::fill(const QSqlDatabase &db, qint64 rows)
{
    WriteTransaction transaction(db);
    if (const auto error = transaction.error())
        return { false, *error };
    const auto mark = fillMark(db);
    if (!mark)
        return { true, {} };
    // The chunk ends before the row `rows` rows on, or with the rows to count.
    const qint64 end = readNumber(db,
                                  QStringLiteral("SELECT Recordid FROM WorkTable WHERE Recordid>=? AND "
                                                 "Recordid<? ORDER BY Recordid LIMIT 1 OFFSET ?"),
                                  { mark->next, mark->end, qMax<qint64>(rows, 1) })
                           .value_or(mark->end);
    QSqlQuery q(db);
    for (const QString &sql : chunkStatements()) {
        if (!q.prepare(sql))
            return { false, q.lastError().text() };
        q.addBindValue(mark->next);
        q.addBindValue(end);
        if (!q.exec())
            return { false, q.lastError().text() };
    }
    const bool done = end >= mark->end;
    if (!q.prepare(done ? QStringLiteral("DELETE FROM ") + fillTableName()
                        : QStringLiteral("UPDATE ") + fillTableName() + QStringLiteral(" SET NextId=?")))
        return { false, q.lastError().text() };
    if (!done)
        q.addBindValue(end);
    if (!q.exec())
        return { false, q.lastError().text() };
    q.finish();
    if (const auto error = transaction.commit())
        return { false, *error };
    return { done, {} };
}

std::optional<QString> TrendSummary::clear(const QSqlDatabase &db)
{
    if (!hasSummary(db))
        return std::nullopt;
    // Nothing is left to count either.
    return runAll(
        db,
        { QStringLiteral("DELETE FROM ") + tableName(), QStringLiteral("DELETE FROM ") + fillTableName() });
}

bool TrendSummary::filling(const QSqlDatabase &db)
{
    return db.driverName() == u"QSQLITE" && fillMark(db).has_value();
}

bool TrendSummary::available(const QSqlDatabase &db)
{
    return hasSummary(db) && !filling(db);
}

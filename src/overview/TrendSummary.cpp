/*
 * Keeps a table of row counts, minima and maxima per time grain and address beside WorkTable.
 * ensure() creates it and fills it from the existing history, or does without it when the history
 * is too long; from then on a trigger updates it with each inserted row. Fill and trigger must
 * agree on value expressions, grain starts and column order, or old and new rows would be summed
 * up differently. Rows without a readable time are counted under grain 0, which lets ensure()
 * compare the summary's row count with the history's.
 */
#include "overview/TrendSummary.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// The order must match valueExpressions(), as both are indexed by quantity. The names are also the
// stems of the column names; since CREATE TABLE IF NOT EXISTS leaves an existing table as it is, a
// renamed quantity would not be found in it.
const std::array<QString, TrendSummary::QuantityCount> QuantityNames {
    QStringLiteral("Voltage"),    QStringLiteral("Current"),     QStringLiteral("Soc"),
    QStringLiteral("LowestCell"), QStringLiteral("HighestCell"), QStringLiteral("HighestTemp"),
};

// The row prefix goes in front of the name: "NEW." and Vol_Cell give NEW.Vol_Cell01 and so on. The
// cast is left to the caller because it depends on the dialect.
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
    // SQLite's two-argument min() is NULL when either side is, so each side falls back on the
    // other: NULL and 5 give min(5,5) = 5, and only two NULLs stay NULL.
    return QStringLiteral("min(coalesce(%1,%2),coalesce(%2,%1))").arg(a, b);
}

QString higher(const QString &a, const QString &b)
{
    return QStringLiteral("max(coalesce(%1,%2),coalesce(%2,%1))").arg(a, b);
}

// Start of the whole grain that holds a time of `t` seconds (also before 1970).
QString grainStart(const QString &t, const QString &grain)
{
    // For t = 125 and a grain of 60, 125-5 = 120. For t = -5 the remainder is -5 in SQLite; adding
    // 60 makes it 55, so the start is -60 and not 0. Both arguments are put in with one arg()
    // call, so a grain passed as the text "%1" survives for fillStatements() to replace later.
    return QStringLiteral("%1-((%1%%2)+%2)%%2").arg(t, grain);
}

// The column list of each INSERT into the summary. The SELECT lists in triggerStatement() and
// fillStatements() have to follow this order: key, count, first and last time, then a minimum and
// maximum per quantity.
QStringList summaryColumns()
{
    QStringList columns { QStringLiteral("GrainSecs"), QStringLiteral("Address"),
                          QStringLiteral("StartSecs"), QStringLiteral("RowCount"),
                          QStringLiteral("FirstSecs"), QStringLiteral("LastSecs") };
    for (int q = 0; q < TrendSummary::QuantityCount; ++q)
        columns << TrendSummary::minColumn(q) << TrendSummary::maxColumn(q);
    return columns;
}

// One row per history row: its grain rows of minute and hour, or, when its time cannot be read, a row of
// grain 0 that only counts it. The address is never NULL in the summary's key.
QString triggerStatement()
{
    const auto values = TrendSummary::valueExpressions(TrendQuery::Source::History,
                                                       TrendSummary::Dialect::Sqlite, QStringLiteral("NEW."));
    // The new row's time and values are worked out once in a subquery, so the long expressions are
    // not repeated for each summary column.
    QStringList inner { TrendSummary::timeExpression(TrendSummary::Dialect::Sqlite, QStringLiteral("NEW."))
                        + QStringLiteral(" AS t") };
    // Grain 0 gets the start 0, because its time is NULL and StartSecs is part of a key that
    // allows no NULL.
    QStringList picked { QStringLiteral("g.GrainSecs"),
                         QStringLiteral("coalesce(NEW.Address,'')"),
                         QStringLiteral("CASE WHEN g.GrainSecs=0 THEN 0 ELSE ")
                             + grainStart(QStringLiteral("r.t"), QStringLiteral("g.GrainSecs"))
                             + QStringLiteral(" END"),
                         QStringLiteral("1"),
                         QStringLiteral("r.t"),
                         QStringLiteral("r.t") };
    // In the upsert a bare column name is the stored value and "excluded." is the incoming one. A
    // new summary row starts with a count of 1 and each later history row adds 1.
    QStringList update { QStringLiteral("RowCount=RowCount+1"),
                         QStringLiteral("FirstSecs=")
                             + lower(QStringLiteral("FirstSecs"), QStringLiteral("excluded.FirstSecs")),
                         QStringLiteral("LastSecs=")
                             + higher(QStringLiteral("LastSecs"), QStringLiteral("excluded.LastSecs")) };
    for (int q = 0; q < TrendSummary::QuantityCount; ++q) {
        inner << values[std::size_t(q)] + QStringLiteral(" AS v%1").arg(q);
        // A single history row is both the minimum and the maximum so far, so its value is picked
        // twice.
        picked << QStringLiteral("r.v%1").arg(q) << QStringLiteral("r.v%1").arg(q);
        const QString low = TrendSummary::minColumn(q);
        const QString high = TrendSummary::maxColumn(q);
        update << low + u'=' + lower(low, QStringLiteral("excluded.") + low)
               << high + u'=' + higher(high, QStringLiteral("excluded.") + high);
    }
    // The join pairs the row with its grains: a readable time makes r.t IS NULL 0, which equals
    // GrainSecs=0 for every grain but 0; a NULL time makes it 1 and leaves grain 0 alone. A normal
    // insert therefore updates one row per real grain.
    QStringList grains { QStringLiteral("SELECT 0 AS GrainSecs") };
    for (qint64 grain : TrendSummary::Grains)
        grains << QStringLiteral("SELECT %1").arg(grain);
    // "WHERE true" keeps the upsert clause from reading as a join constraint.
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS ") + TrendSummary::triggerName()
        + QStringLiteral(" AFTER INSERT ON WorkTable BEGIN INSERT INTO ") + TrendSummary::tableName() + u'('
        + summaryColumns().join(u',') + QStringLiteral(") SELECT ") + picked.join(u',')
        + QStringLiteral(" FROM (SELECT ") + inner.join(u',') + QStringLiteral(") r JOIN (")
        + grains.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") g ON (r.t IS NULL)=(g.GrainSecs=0)")
        + QStringLiteral(" WHERE true ON CONFLICT(GrainSecs,Address,StartSecs) DO UPDATE SET ")
        + update.join(u',') + QStringLiteral("; END");
}

// The time and value columns may be NULL: grain 0 has no times, and a grain may hold no measured
// value for a quantity. WITHOUT ROWID stores the table in key order, so one address's rows of a
// grain lie together, sorted by time.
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

// The minutes from the history rows, then each coarser grain from the minutes.
QStringList fillStatements()
{
    const auto values
        = TrendSummary::valueExpressions(TrendQuery::Source::History, TrendSummary::Dialect::Sqlite);
    // The grains must be listed from coarse to fine, for the last one is taken as the finest here
    // and in summaryRows().
    const qint64 finest = TrendSummary::Grains.back();
    QStringList inner { QStringLiteral("coalesce(Address,'') AS a"),
                        TrendSummary::timeExpression(TrendSummary::Dialect::Sqlite)
                            + QStringLiteral(" AS t") };
    // Must give the same keys as the trigger: a NULL time goes to grain 0 with start 0, other rows
    // go to their finest grain.
    QStringList fromRows { QStringLiteral("CASE WHEN t IS NULL THEN 0 ELSE %1 END AS g").arg(finest),
                           QStringLiteral("a"),
                           QStringLiteral("coalesce(")
                               + grainStart(QStringLiteral("t"), QString::number(finest))
                               + QStringLiteral(",0) AS s"),
                           QStringLiteral("count(*)"),
                           QStringLiteral("min(t)"),
                           QStringLiteral("max(t)") };
    // Here %1 stays open for the coarser grain. Starts are rounded down from the finer starts,
    // which is right only if the coarser grain is a multiple of the finer: the minute at 7260
    // falls in the hour at 7200.
    QStringList fromFiner { QStringLiteral("%1"),
                            QStringLiteral("Address"),
                            grainStart(QStringLiteral("StartSecs"), QStringLiteral("%1"))
                                + QStringLiteral(" AS s"),
                            QStringLiteral("sum(RowCount)"),
                            QStringLiteral("min(FirstSecs)"),
                            QStringLiteral("max(LastSecs)") };
    for (int q = 0; q < TrendSummary::QuantityCount; ++q) {
        inner << values[std::size_t(q)] + QStringLiteral(" AS v%1").arg(q);
        fromRows << QStringLiteral("min(v%1)").arg(q) << QStringLiteral("max(v%1)").arg(q);
        fromFiner << QStringLiteral("min(") + TrendSummary::minColumn(q) + u')'
                  << QStringLiteral("max(") + TrendSummary::maxColumn(q) + u')';
    }
    const QString insert = QStringLiteral("INSERT INTO ") + TrendSummary::tableName() + u'('
        + summaryColumns().join(u',') + u')';
    // The DELETE comes first, so refilling an existing summary neither meets its old keys nor
    // counts rows twice.
    QStringList statements { QStringLiteral("DELETE FROM ") + TrendSummary::tableName(),
                             insert + QStringLiteral(" SELECT ") + fromRows.join(u',')
                                 + QStringLiteral(" FROM (SELECT ") + inner.join(u',')
                                 + QStringLiteral(" FROM WorkTable) GROUP BY a,g,s") };
    // Runs from the second finest grain to the coarsest, in that order, as each statement reads
    // the rows the one before has written. The WHERE picks one grain exactly, so rows of grain 0
    // are not carried into a coarser one.
    for (std::size_t i = TrendSummary::Grains.size() - 1; i-- > 0;) {
        statements << insert + QStringLiteral(" SELECT ") + fromFiner.join(u',').arg(TrendSummary::Grains[i])
                + QStringLiteral(" FROM ") + TrendSummary::tableName()
                + QStringLiteral(" WHERE GrainSecs=%1 GROUP BY Address,s").arg(TrendSummary::Grains[i + 1]);
    }
    return statements;
}

// Stops at the first statement that fails and returns its error text; nullopt means success.
// Undoing the earlier statements is up to the caller.
std::optional<QString> runAll(const QSqlDatabase &db, const QStringList &statements)
{
    QSqlQuery q(db);
    for (const QString &sql : statements) {
        if (!q.exec(sql))
            return q.lastError().text();
    }
    return std::nullopt;
}

// A count that fails gives 0 too, the same as an empty history.
qint64 historyRows(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT count(*) FROM WorkTable")) && q.next() ? q.value(0).toLongLong() : 0;
}

// The history rows the summary counts; nullopt when it cannot be read.
std::optional<qint64> summaryRows(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    // Grain 0 and the finest grain together hold each history row once. With 100 rows, 3 of them
    // without a readable time, that is 97 + 3 = 100; adding the hours would count the 97 again.
    // The coalesce is for an empty summary, whose sum is NULL.
    if (!q.exec(QStringLiteral("SELECT coalesce(sum(RowCount),0) FROM ") + TrendSummary::tableName()
                + QStringLiteral(" WHERE GrainSecs IN (0,%1)").arg(TrendSummary::Grains.back()))
        || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// Filling the summary takes about 30 s per million rows and holds the file meanwhile, so the window and
// the recorder would wait at start: a longer history without a summary stays without one, read row by row.
constexpr qint64 MostRowsFilledOnOpen = 50000;

} // namespace

QString TrendSummary::tableName()
{
    return QStringLiteral("WorkTable_Trend");
}

QString TrendSummary::triggerName()
{
    return QStringLiteral("WorkTable_Trend_Insert");
}

// The index is not checked: it must lie between 0 and QuantityCount - 1, here and in maxColumn().
QString TrendSummary::minColumn(int quantity)
{
    return QuantityNames[std::size_t(quantity)] + QStringLiteral("Min");
}

QString TrendSummary::maxColumn(int quantity)
{
    return QuantityNames[std::size_t(quantity)] + QStringLiteral("Max");
}

// Both forms take the text as a time without a zone, so the seconds agree with TrendQuery::secs().
// They differ on unreadable text: SQLite gives NULL, which the summary counts under grain 0, while
// the Postgres cast fails the whole query.
QString TrendSummary::timeExpression(Dialect dialect, const QString &row)
{
    if (dialect == Dialect::Postgres)
        return QStringLiteral("CAST(EXTRACT(EPOCH FROM CAST(%1Date_Time AS timestamp)) AS bigint)").arg(row);
    return QStringLiteral("CAST(strftime('%s',%1Date_Time) AS INTEGER)").arg(row);
}

// The expressions come in the order of QuantityNames. The row prefix is put before each column
// name, so the same code serves a plain SELECT and the trigger's NEW row.
std::array<QString, TrendSummary::QuantityCount>
TrendSummary::valueExpressions(TrendQuery::Source source, Dialect dialect, const QString &row)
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
        // Zero becomes NULL and LEAST skips it: 3300, 3295 and 0 give 3295, and a row without a
        // measured cell gives NULL.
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
    // History rows carry their highest temperature in a column of its own, so the six sensor
    // columns matter only for the other source.
    return {
        real(row + QStringLiteral("Total_Voltage")),
        real(row + (history ? QStringLiteral("Current_I") : QStringLiteral("Total_Current"))),
        real(row + QStringLiteral("SOC")),
        lowest,
        highestCell,
        history ? real(row + QStringLiteral("Temp_MAX")) : highestTemp,
    };
}

std::optional<QString> TrendSummary::ensure(const QSqlDatabase &db)
{
    // A copy of a QSqlDatabase refers to the same connection; it is needed because transaction(),
    // commit() and rollback() are not const.
    QSqlDatabase connection = db;
    const bool fresh = !connection.tables().contains(tableName());
    const qint64 rows = historyRows(db);
    // A program that does not know the summary may have deleted history rows.
    if (!fresh && summaryRows(db) == rows)
        return runAll(db, { triggerStatement() });
    if (rows > MostRowsFilledOnOpen) {
        if (fresh)
            return std::nullopt;
        // A summary that no longer counts every row would chart wrong minima and maxima.
        return runAll(db,
                      { QStringLiteral("DROP TRIGGER IF EXISTS ") + triggerName(),
                        QStringLiteral("DROP TABLE IF EXISTS ") + tableName() });
    }
    // Table, trigger and fill become visible together or not at all. A fill that broke off half
    // way would otherwise leave a summary that counts only some of the rows.
    if (!connection.transaction())
        return connection.lastError().text();
    QStringList statements { createStatement(), triggerStatement() };
    statements += fillStatements();
    if (const auto error = runAll(db, statements)) {
        connection.rollback();
        return error;
    }
    if (!connection.commit()) {
        // Read before the rollback, which may replace the connection's last error.
        const QString error = connection.lastError().text();
        connection.rollback();
        return error;
    }
    return std::nullopt;
}

// Empties the table but keeps it and its trigger, so new rows are summed up again at once. It
// belongs with emptying the history: if history rows remain, the counts differ and the next
// ensure() fills or drops the summary.
std::optional<QString> TrendSummary::clear(const QSqlDatabase &db)
{
    if (!available(db))
        return std::nullopt;
    return runAll(db, { QStringLiteral("DELETE FROM ") + tableName() });
}

// The summary exists only in a local SQLite file; on other drivers this is false even if a table
// of that name is there.
bool TrendSummary::available(const QSqlDatabase &db)
{
    return db.driverName() == u"QSQLITE" && db.tables().contains(tableName());
}

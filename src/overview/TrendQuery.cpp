/*
 * Condenses the rows of one address and time range into a limited number of time buckets, with the
 * minimum and maximum of each quantity. An inner SELECT turns a row's columns into a time in
 * seconds and one number per quantity, an outer one groups these by bucket, and run() copies the
 * groups into a Result. Quantities are matched by position alone, from the expression array
 * through the column aliases to the bucket arrays, so their order must agree everywhere. Times are
 * wall-clock times without a zone, as the database texts are.
 */
#include "overview/TrendQuery.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Fixed width with the largest unit first, so that comparing texts compares times. The same format
// writes the range bounds and reads the stored times back.
const QString DateFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QString real(const QString &column)
{
    return QStringLiteral("CAST(") + column + QStringLiteral(" AS REAL)");
}

// Numbers are padded to two digits: Vol_Cell with a count of 16 gives Vol_Cell01 to Vol_Cell16,
// each wrapped in a cast.
QStringList numbered(const QString &prefix, int count)
{
    QStringList columns;
    for (int i = 1; i <= count; ++i)
        columns << real(prefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    return columns;
}

// One expression per quantity over a row of the table.
std::array<QString, TrendQuery::QuantityCount> expressions(TrendQuery::Source source)
{
    const QStringList cells = numbered(QStringLiteral("Vol_Cell"), 16);
    // A cell reading 0 is not measured (a 15-cell pack's cell 16): never the lowest. The many-argument
    // min() is NULL as soon as one argument is, hence the stand-in.
    QStringList lowest;
    // Cells of 3300, 3295 and 0 become min(3300,3295,1e9) = 3295. If no cell is measured the
    // result is 1e9, which the outer nullif turns back into NULL.
    for (const QString &cell : cells)
        lowest << QStringLiteral("coalesce(nullif(%1,0),1e9)").arg(cell);
    const bool history = source == TrendQuery::Source::History;
    // The many-argument max() is NULL as well when one argument is: an empty column counts as the floor.
    const auto highest = [](const QStringList &columns, const QString &floor) {
        // The floor must lie below every real reading. Temperatures of -5 and NULL give
        // max(-5,-1e9) = -5, where a floor of 0 would win wrongly; a result equal to the floor
        // becomes NULL.
        QStringList guarded;
        for (const QString &column : columns)
            guarded << QStringLiteral("coalesce(%1,%2)").arg(column, floor);
        return QStringLiteral("nullif(max(") + guarded.join(u',') + QStringLiteral("),") + floor + u')';
    };
    // The position in this list is the quantity's index, and the two tables differ in the names of
    // the current and temperature columns.
    return {
        real(QStringLiteral("Total_Voltage")),
        real(history ? QStringLiteral("Current_I") : QStringLiteral("Total_Current")),
        real(QStringLiteral("SOC")),
        QStringLiteral("nullif(min(") + lowest.join(u',') + QStringLiteral("),1e9)"),
        highest(cells, QStringLiteral("0")),
        history ? real(QStringLiteral("Temp_MAX"))
                : highest(numbered(QStringLiteral("Temp"), 6), QStringLiteral("-1e9")),
    };
}

} // namespace

QString TrendQuery::tableName(Source source)
{
    return source == Source::History ? QStringLiteral("WorkTable") : QStringLiteral("WorkTableLog");
}

// Labels the wall-clock digits as UTC, because SQLite's strftime('%s') reads a text without a zone
// the same way. Converting from local time instead would shift the buckets by the zone's offset.
qint64 TrendQuery::secs(const QDateTime &wallClock)
{
    return QDateTime(wallClock.date(), wallClock.time(), Qt::UTC).toSecsSinceEpoch();
}

// The reverse of secs(): the digits are kept and only the UTC label is dropped.
QDateTime TrendQuery::wallClock(qint64 secs)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    return QDateTime(utc.date(), utc.time());
}

TrendQuery::Result TrendQuery::run(const QSqlDatabase &db, Source source, const QString &address,
                                   const QDateTime &from, const QDateTime &to, int buckets)
{
    Result result;
    const qint64 first = secs(from);
    // One second more, so that the last row falls in the last bucket.
    const qint64 span = qMax<qint64>(1, secs(to) - first + 1);
    // With times 0 to 99 s after the start, the span is 100; for 10 buckets the last row gets
    // 99*10/100 = 9. A span of 99 would give 10, an eleventh bucket.
    const int count = qMax(1, buckets);
    const auto columns = expressions(source);
    QStringList inner { QStringLiteral("CAST(strftime('%s',Date_Time) AS INTEGER) AS t") };
    QStringList outer { QStringLiteral("min(t)"), QStringLiteral("max(t)"), QStringLiteral("count(*)") };
    // Result columns 0 to 2 are first time, last time and row count; quantity q then has its
    // minimum in 3+2q and its maximum in 4+2q.
    for (int q = 0; q < QuantityCount; ++q) {
        inner << columns[std::size_t(q)] + QStringLiteral(" AS v%1").arg(q);
        outer << QStringLiteral("min(v%1)").arg(q) << QStringLiteral("max(v%1)").arg(q);
    }
    // Date_Time texts sort as times, so the range is a scan of the (Address, Date_Time) index.
    const QString sql = QStringLiteral("SELECT ") + outer.join(u',') + QStringLiteral(" FROM (SELECT ")
        + inner.join(u',') + QStringLiteral(" FROM ") + tableName(source)
        + QStringLiteral(" WHERE Address=:a AND Date_Time>=:f AND Date_Time<=:l)"
                         " GROUP BY (t-:t0)*:n/:span ORDER BY 1");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        result.error = q.lastError().text();
        return result;
    }
    q.bindValue(QStringLiteral(":a"), address);
    q.bindValue(QStringLiteral(":f"), from.toString(DateFormat));
    q.bindValue(QStringLiteral(":l"), to.toString(DateFormat));
    q.bindValue(QStringLiteral(":t0"), first);
    q.bindValue(QStringLiteral(":n"), count);
    q.bindValue(QStringLiteral(":span"), span);
    if (!q.exec()) {
        result.error = q.lastError().text();
        return result;
    }
    // Only buckets that hold rows come back, so a gap in the data shows as a jump between
    // firstSecs and lastSecs, not as an empty bucket.
    while (q.next()) {
        Bucket bucket;
        bucket.firstSecs = q.value(0).toLongLong();
        bucket.lastSecs = q.value(1).toLongLong();
        bucket.rows = q.value(2).toLongLong();
        for (int v = 0; v < QuantityCount; ++v) {
            if (!q.isNull(3 + 2 * v))
                bucket.min[std::size_t(v)] = q.value(3 + 2 * v).toDouble();
            if (!q.isNull(4 + 2 * v))
                bucket.max[std::size_t(v)] = q.value(4 + 2 * v).toDouble();
        }
        result.rows += bucket.rows;
        result.buckets.append(bucket);
    }
    return result;
}

// A failed query gives an empty list, the same as a table without rows.
QStringList TrendQuery::addresses(const QSqlDatabase &db, Source source)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList list;
    if (q.exec(QStringLiteral("SELECT DISTINCT Address FROM ") + tableName(source)
               + QStringLiteral(" ORDER BY Address"))) {
        while (q.next())
            list << q.value(0).toString();
    }
    return list;
}

std::optional<std::pair<QDateTime, QDateTime>> TrendQuery::span(const QSqlDatabase &db, Source source,
                                                                const QString &address)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT min(Date_Time), max(Date_Time) FROM ") + tableName(source)
              + QStringLiteral(" WHERE Address=:a"));
    q.bindValue(QStringLiteral(":a"), address);
    // An aggregate without GROUP BY returns one row even when nothing matches, so a NULL minimum
    // is what tells that the address has no rows.
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return std::pair { QDateTime::fromString(q.value(0).toString(), DateFormat),
                       QDateTime::fromString(q.value(1).toString(), DateFormat) };
}

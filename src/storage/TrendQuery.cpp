/*
 * Reduces a pack's rows to time buckets with one SQL statement. run() turns the wall-clock range
 * into seconds, picks the summary grains that suit the bucket width, and lets cover() split the
 * range into pieces that neither overlap nor leave a gap. Each piece becomes a select with the
 * same columns, and an outer select groups their union into buckets. Since every row is counted
 * through exactly one piece, the row counts add up. The remaining functions list the packs, find a
 * pack's time span and write a result as text.
 */
#include "storage/TrendQuery.h"

#include "storage/TrendSummary.h"

#include <QSqlError>
#include <QSqlQuery>
#include <span>

namespace {

// Fixed width with leading zeros and a 24-hour clock, so comparing two such texts compares their
// times. The row bounds in run() depend on that.
const QString DateFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// In C++ the remainder of a negative number is negative or zero, hence the second modulo: for -30
// and grain 60 the remainder -30 becomes 30 and the result is -60, not 0.
qint64 floorTo(qint64 secs, qint64 grain)
{
    return secs - ((secs % grain) + grain) % grain;
}

qint64 ceilTo(qint64 secs, qint64 grain)
{
    return floorTo(secs + grain - 1, grain);
}

// A part [from, to) of the range read from one place: the rows themselves (grain 1) or the summary.
struct Piece
{
    qint64 grain = 1;
    qint64 from = 0;
    qint64 to = 0;
};

// Whole grains of the coarsest grain that fits, its partial grains at the ends by the finer ones, and
// what is left by the rows (less than a minute at either end).
void cover(qint64 from, qint64 to, std::span<const qint64> grains, QList<Piece> &pieces)
{
    if (from >= to)
        return;
    // Grains must come coarsest first, as each recursion passes on only the finer ones. With hour
    // and minute grains, 00:59:30 to 03:10:20 gives the hours 01:00 to 03:00, the rows of the 30
    // seconds before them, the minutes 03:00 to 03:10 and the rows of the last 20 seconds. Pieces
    // are not in time order; the grouping does not need it.
    for (std::size_t i = 0; i < grains.size(); ++i) {
        const qint64 first = ceilTo(from, grains[i]);
        const qint64 last = floorTo(to, grains[i]);
        if (first < last) {
            pieces.append({ grains[i], first, last });
            cover(from, first, grains.subspan(i + 1), pieces);
            cover(last, to, grains.subspan(i + 1), pieces);
            return;
        }
    }
    pieces.append({ 1, from, to });
}

// The columns every piece gives: the bucketing time s, first and last time, rows, and each quantity's
// lowest and highest value. `n` numbers the piece's parameters.
QString pieceStatement(const Piece &piece, int n, TrendQuery::Source source, TrendSummary::Dialect dialect)
{
    // The first arg() fills every %1 with the piece number and leaves %2 for the time column,
    // which differs between summary and rows. The upper bound is exclusive, so adjoining pieces
    // never share a row.
    const QString bounds = QStringLiteral(" AND Address=:a%1 AND %2>=:f%1 AND %2<:l%1").arg(n);
    QStringList columns;
    if (piece.grain > 1) {
        columns << QStringLiteral("StartSecs AS s") << QStringLiteral("FirstSecs AS f")
                << QStringLiteral("LastSecs AS l") << QStringLiteral("RowCount AS n");
        for (int q = 0; q < TrendQuery::QuantityCount; ++q)
            columns << TrendSummary::minColumn(q) + QStringLiteral(" AS lo%1").arg(q)
                    << TrendSummary::maxColumn(q) + QStringLiteral(" AS hi%1").arg(q);
        return QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM ")
            + TrendSummary::tableName() + QStringLiteral(" WHERE GrainSecs=%1").arg(piece.grain)
            + bounds.arg(QStringLiteral("StartSecs"));
    }
    // A row stands for itself: its time is both first and last, and its value both lowest and
    // highest. The columns must keep the order of the summary branch, because UNION ALL matches
    // them by position.
    const QStringList inner = TrendSummary::rowColumns(source, dialect);
    columns << QStringLiteral("t AS s") << QStringLiteral("t AS f") << QStringLiteral("t AS l")
            << QStringLiteral("1 AS n");
    for (int q = 0; q < TrendQuery::QuantityCount; ++q)
        columns << QStringLiteral("v%1 AS lo%1").arg(q) << QStringLiteral("v%1 AS hi%1").arg(q);
    // Date_Time texts sort as times, so the rows are a range scan of the (Address, Date_Time) index.
    return QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM (SELECT ")
        + inner.join(u',') + QStringLiteral(" FROM ") + TrendQuery::tableName(source)
        + QStringLiteral(" WHERE true") + bounds.arg(QStringLiteral("Date_Time"))
        + QStringLiteral(") r WHERE t IS NOT NULL");
}

} // namespace

QString TrendQuery::tableName(Source source)
{
    return source == Source::History ? QStringLiteral("WorkTable") : QStringLiteral("WorkTableLog");
}

qint64 TrendQuery::secs(const QDateTime &wallClock)
{
    return QDateTime(wallClock.date(), wallClock.time(), Qt::UTC).toSecsSinceEpoch();
}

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
    const qint64 end = qMax(secs(to) + 1, first + 1);
    const qint64 count = qMax(1, buckets);
    // Rounded up, so the buckets reach the end of the range: 3600 seconds in 7 buckets gives 515,
    // not 514.
    const qint64 width = (end - first + count - 1) / count;
    const auto dialect
        = db.driverName() == u"QPSQL" ? TrendSummary::Dialect::Postgres : TrendSummary::Dialect::Sqlite;
    // The coarsest summary grain of which a bucket holds several; buckets of whole grains keep it exact.
    std::span<const qint64> grains;
    // While the summary is still being filled, available() is false; the grains then stay empty
    // and the whole range is read from the rows.
    if (source == Source::History && TrendSummary::available(db)) {
        grains = TrendSummary::Grains;
        // Drops grains until four fit in a bucket. At width 515 the hour goes (14400 > 515) and
        // the minute stays (240), so the bucket width below becomes 540.
        while (!grains.empty() && 4 * grains.front() > width)
            grains = grains.subspan(1);
    }
    const qint64 grain = grains.empty() ? 1 : grains.front();
    result.bucketSecs = ceilTo(width, grain);
    result.originSecs = floorTo(first, grain);
    QList<Piece> pieces;
    cover(first, end, grains, pieces);

    QStringList parts;
    for (int n = 0; n < pieces.size(); ++n)
        parts << pieceStatement(pieces.at(n), n, source, dialect);
    QStringList outer { QStringLiteral("min(f)"), QStringLiteral("max(l)"), QStringLiteral("sum(n)") };
    for (int q = 0; q < QuantityCount; ++q)
        outer << QStringLiteral("min(lo%1)").arg(q) << QStringLiteral("max(hi%1)").arg(q);
    // Integer division numbers the buckets. Origin and width are multiples of the grain, so no
    // summary row straddles two buckets. A bucket without rows yields no group and is missing from
    // the result; callers place buckets by their times, not by list index.
    const QString sql = QStringLiteral("SELECT ") + outer.join(u',') + QStringLiteral(" FROM (")
        + parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(") u GROUP BY (s-:o)/:w ORDER BY 1");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        result.error = q.lastError().text();
        return result;
    }
    for (int n = 0; n < pieces.size(); ++n) {
        const Piece &piece = pieces.at(n);
        q.bindValue(QStringLiteral(":a%1").arg(n), address);
        // The summary stores seconds, but the rows hold Date_Time as text, so their bounds are
        // bound in the same text form.
        if (piece.grain > 1) {
            q.bindValue(QStringLiteral(":f%1").arg(n), piece.from);
            q.bindValue(QStringLiteral(":l%1").arg(n), piece.to);
        } else {
            q.bindValue(QStringLiteral(":f%1").arg(n), wallClock(piece.from).toString(DateFormat));
            q.bindValue(QStringLiteral(":l%1").arg(n), wallClock(piece.to).toString(DateFormat));
        }
    }
    q.bindValue(QStringLiteral(":o"), result.originSecs);
    q.bindValue(QStringLiteral(":w"), result.bucketSecs);
    if (!q.exec()) {
        result.error = q.lastError().text();
        return result;
    }
    while (q.next()) {
        Bucket bucket;
        bucket.firstSecs = q.value(0).toLongLong();
        bucket.lastSecs = q.value(1).toLongLong();
        bucket.rows = q.value(2).toLongLong();
        for (int v = 0; v < QuantityCount; ++v) {
            // NULL means that no row in the bucket had a value; the optional stays empty instead
            // of reading as 0.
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

QStringList TrendQuery::addresses(const QSqlDatabase &db, Source source)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList list;
    // From one pack to the next along the (Address, Date_Time) index: a step per pack, not per row.
    const QString table = tableName(source);
    // Each step asks for the smallest address above the last one. After the last pack that is
    // NULL, which ends the recursion and is filtered out. An empty table and a failed query both
    // give an empty list.
    if (q.exec(
            QStringLiteral("WITH RECURSIVE p(a) AS (SELECT min(Address) FROM ") + table
            + QStringLiteral(" UNION ALL SELECT (SELECT min(Address) FROM ") + table
            + QStringLiteral(
                " WHERE Address>p.a) FROM p WHERE p.a IS NOT NULL) SELECT a FROM p WHERE a IS NOT NULL"))) {
        while (q.next())
            list << q.value(0).toString();
    }
    return list;
}

std::optional<std::pair<QDateTime, QDateTime>> TrendQuery::span(const QSqlDatabase &db, Source source,
                                                                const QString &address)
{
    QSqlQuery q(db);
    // Each end alone is one step into the (Address, Date_Time) index; both in one select read every row.
    const QString end = QStringLiteral("(SELECT %1(Date_Time) FROM ") + tableName(source)
        + QStringLiteral(" WHERE Address=:%1)");
    // The one pattern supplies both the function name and its placeholder, min with :min and max
    // with :max.
    q.prepare(QStringLiteral("SELECT ") + end.arg(QStringLiteral("min")) + u','
              + end.arg(QStringLiteral("max")));
    q.bindValue(QStringLiteral(":min"), address);
    q.bindValue(QStringLiteral(":max"), address);
    // An aggregate over no rows still returns one row, holding NULL, so an unknown pack is
    // recognized by the null check.
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return std::pair { QDateTime::fromString(q.value(0).toString(), DateFormat),
                       QDateTime::fromString(q.value(1).toString(), DateFormat) };
}

QByteArray TrendQuery::toCsv(const Result &result)
{
    // Indexed by Quantity, so the order must follow the enum.
    static constexpr const char *names[QuantityCount]
        = { "voltage", "current", "soc", "lowest_cell", "highest_cell", "highest_temp" };
    QByteArray csv = "first,last,rows";
    for (const char *name : names)
        csv += QByteArray(",") + name + "_min," + name + "_max";
    csv += "\r\n";
    const auto number = [](const std::optional<double> &value) {
        // A missing value becomes an empty field, which keeps the later columns in place.
        return value ? QByteArray::number(*value, 'g', 10) : QByteArray();
    };
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    for (const Bucket &bucket : result.buckets) {
        csv += wallClock(bucket.firstSecs).toString(format).toLatin1() + ','
            + wallClock(bucket.lastSecs).toString(format).toLatin1() + ',' + QByteArray::number(bucket.rows);
        for (int q = 0; q < QuantityCount; ++q)
            csv += ',' + number(bucket.min[std::size_t(q)]) + ',' + number(bucket.max[std::size_t(q)]);
        csv += "\r\n";
    }
    return csv;
}

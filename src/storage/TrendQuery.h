#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <array>
#include <optional>

// Trends of one pack from the history (WorkTable) or the downloaded records (WorkTableLog), reduced in
// SQL to the lowest and highest value of each time bucket (one per pixel column or two), never the rows.
// Buckets as wide as several minutes or hours read the history's summary of whole minutes or hours
// (TrendSummary) and only the rows of the partial ones at the range's ends, so a year of a million rows
// costs a few thousand summary rows. Each bucket stays exact: it is made of whole summary grains.
// Times are the wall-clock texts of Date_Time as seconds (read as UTC, so that no zone shifts them).
class TrendQuery
{
public:
    enum class Source { History, Records };
    enum Quantity { Voltage, Current, Soc, LowestCell, HighestCell, HighestTemp, QuantityCount };

    struct Bucket
    {
        qint64 firstSecs = 0; // earliest and latest row in the bucket
        qint64 lastSecs = 0;
        qint64 rows = 0;
        std::array<std::optional<double>, QuantityCount> min;
        std::array<std::optional<double>, QuantityCount> max;
    };
    struct Result
    {
        QList<Bucket> buckets;
        qint64 rows = 0; // rows in the range
        // Bucket k holds the rows from originSecs + k * bucketSecs (or the range's start) up to the next.
        qint64 originSecs = 0;
        qint64 bucketSecs = 1;
        QString error; // empty when the query ran
    };

    // Rows of `address` ("port_pack") from..to inclusive, in about `buckets` buckets of equal time (fewer
    // when their width is rounded up to whole minutes or hours).
    static Result run(const QSqlDatabase &db, Source source, const QString &address, const QDateTime &from,
                      const QDateTime &to, int buckets);
    // The packs that have rows, in order.
    static QStringList addresses(const QSqlDatabase &db, Source source);
    // Earliest and latest row of a pack.
    static std::optional<std::pair<QDateTime, QDateTime>> span(const QSqlDatabase &db, Source source,
                                                               const QString &address);

    // The buckets as comma-separated values: first and last row time, rows, then the lowest and highest of
    // every quantity (empty where a bucket has none), one line per bucket.
    static QByteArray toCsv(const Result &result);

    static QString tableName(Source source);
    // Seconds of a wall-clock time as the query counts them, and back.
    static qint64 secs(const QDateTime &wallClock);
    static QDateTime wallClock(qint64 secs);
};

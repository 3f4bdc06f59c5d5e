#pragma once

#include "storage/TrendQuery.h"

#include <QSqlDatabase>
#include <QString>
#include <array>
#include <optional>

// The charted quantities of a history or record row as SQL, and a summary of the history beside the
// WorkTable: per pack and per whole minute and whole hour of wall-clock time, the number of rows, the
// first and last time and the lowest and highest value of each quantity. A trigger in the file keeps it
// in the same transaction as each inserted row (whichever program version writes), so a trend over a
// year reads some thousand summary rows instead of a million history rows. The WorkTable itself stays
// as it is. Only a local SQLite file carries the summary; a server is read row by row.
class TrendSummary
{
public:
    enum class Dialect { Sqlite, Postgres };
    static constexpr int QuantityCount = TrendQuery::QuantityCount;
    // Coarsest first; each divides the ones before it, so a bucket of whole hours is whole minutes too.
    static constexpr std::array<qint64, 2> Grains { 3600, 60 };

    static QString tableName();
    static QString triggerName();
    // Name of the summary column holding the lowest or the highest value of a quantity.
    static QString minColumn(int quantity);
    static QString maxColumn(int quantity);

    // What a trend reads of one row, as a select list: "t", the wall-clock seconds of Date_Time read as
    // UTC (NULL when the text is no time), then "v0".."v5", the value of each quantity; over the columns
    // qualified by `row` ("NEW." in the trigger, empty otherwise).
    static QStringList rowColumns(TrendQuery::Source source, Dialect dialect, const QString &row = {});

    // Makes the table and its trigger in an SQLite file. Rows written before it (a new summary, or one that
    // no longer counts every row because a version without it cleared the history) are counted at once
    // when they are few, otherwise left to fill(). The error text when it could not.
    static std::optional<QString> ensure(const QSqlDatabase &db);

    struct FillStep
    {
        bool done = false; // every row is counted
        QString error;
    };
    // Counts up to `rows` more of the rows written before the summary, in one short transaction of its
    // own; rows written meanwhile count themselves.
    static FillStep fill(const QSqlDatabase &db, qint64 rows);
    // Whether rows written before the summary are still to be counted.
    static bool filling(const QSqlDatabase &db);
    // Empties the summary along with a cleared WorkTable (in the caller's transaction).
    static std::optional<QString> clear(const QSqlDatabase &db);
    // Whether run() may read the summary of this connection: it is there and counts every row.
    static bool available(const QSqlDatabase &db);
};

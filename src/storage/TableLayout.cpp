/*
 * Holds the column lists of the two tables and derives from them the name list, the CREATE TABLE
 * text and the sort terms. Both lists are built on the first call of columns(), and the functions
 * that need columns read them through its reference, so an edit to a builder reaches them all. The
 * order in a builder is the order of the columns in a newly created table.
 */
#include "storage/TableLayout.h"

namespace TableLayout {

namespace {

QList<Column> buildWorkColumns()
{
    QList<Column> c {
        { QStringLiteral("Address"), 20 },
        { QStringLiteral("Date_Time"), 20 },
        { QStringLiteral("Status"), 20 },
        { QStringLiteral("Heater"), 7 },
        { QStringLiteral("Warning"), 7 },
        { QStringLiteral("Protection"), 10 },
        { QStringLiteral("ErrorCode"), 9 },
        { QStringLiteral("CycleNum"), 11, true },
        { QStringLiteral("Current_I"), 9, true },
        { QStringLiteral("MAX_Current"), 9, true },
        { QStringLiteral("Total_Voltage"), 13, true },
        { QStringLiteral("SOC"), 3, true },
        { QStringLiteral("SOH"), 3, true },
        { QStringLiteral("Temp_PCB"), 8, true },
        { QStringLiteral("Temp_internal"), 8, true },
        { QStringLiteral("Temp_MAX"), 8, true },
    };
    for (int i = 1; i <= 4; ++i)
        c.append({ QStringLiteral("Temp%1").arg(i, 2, 10, QLatin1Char('0')), 8, true });
    // Padded to two digits: i = 1 gives Vol_Cell01. TrendSummary composes the same names for its
    // SQL, so the padding and the count of 16 have to agree with it.
    for (int i = 1; i <= 16; ++i)
        c.append({ QStringLiteral("Vol_Cell%1").arg(i, 2, 10, QLatin1Char('0')), 10, true });
    c.append({ QStringLiteral("Capacity"), 8, true });
    c.append({ QStringLiteral("Remaining"), 8, true });
    c.append({ QStringLiteral("Battery_Mode"), 24 });
    c.append({ QStringLiteral("BMS_Version"), 6 });
    c.append({ QStringLiteral("BMS_ISDN"), 16 });
    return c;
}

QList<Column> buildLogColumns()
{
    QList<Column> c {
        { QStringLiteral("Address"), 20 },
        { QStringLiteral("Date_Time"), 20 },
        { QStringLiteral("Status"), 20 },
        { QStringLiteral("Heater"), 7 },
        { QStringLiteral("Warning"), 7 },
        { QStringLiteral("Protection"), 10 },
        { QStringLiteral("ErrorCode"), 9 },
        { QStringLiteral("Total_Voltage"), 13, true },
        { QStringLiteral("Total_Current"), 13, true },
        { QStringLiteral("SOC"), 3, true },
    };
    // Temp05 and Temp06 exist only in this table; the work table stops at Temp04.
    for (int i = 1; i <= 6; ++i)
        c.append({ QStringLiteral("Temp%1").arg(i, 2, 10, QLatin1Char('0')), 8, true });
    for (int i = 1; i <= 16; ++i)
        c.append({ QStringLiteral("Vol_Cell%1").arg(i, 2, 10, QLatin1Char('0')), 10, true });
    return c;
}

} // namespace

QString tableName(Table table)
{
    return table == Table::WorkTable ? QStringLiteral("WorkTable") : QStringLiteral("WorkTableLog");
}

const QList<Column> &columns(Table table)
{
    static const QList<Column> work = buildWorkColumns();
    static const QList<Column> log = buildLogColumns();
    return table == Table::WorkTable ? work : log;
}

QStringList columnNames(Table table)
{
    QStringList names;
    for (const Column &c : columns(table))
        names.append(c.name);
    return names;
}

// For WorkTable and SOC the result is CAST(NULLIF(SOC, '') AS REAL), which puts 9 before 10; as
// texts "10" would come first. Names are compared with case and per table: Temp05 is numeric in
// WorkTableLog, but WorkTable has no such column, so there it comes back as it is.
QString sortTerm(const QString &table, const QString &column)
{
    for (Table t : { Table::WorkTable, Table::WorkTableLog }) {
        if (tableName(t) != table)
            continue;
        for (const Column &c : columns(t)) {
            // The stored type stays text; only the order compares values. An empty cell sorts as
            // no value: a server database refuses to cast '' to a number.
            if (c.name == column && c.numeric)
                return QStringLiteral("CAST(NULLIF(") + column + QStringLiteral(", '') AS REAL)");
        }
    }
    return column;
}

// There is no IF NOT EXISTS, so running the statement fails where the table is already present.
// SQLite records the varchar widths but does not enforce them.
QString createStatement(Table table)
{
    // SQLite's own auto-increment key stands in for the counter column.
    QString sql = QStringLiteral("create table ") + tableName(table) + QStringLiteral("( ") + KeyColumn
        + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const Column &c : columns(table))
        sql += u',' + c.name + QStringLiteral(" varchar(") + QString::number(c.width) + u')';
    sql += u')';
    return sql;
}

} // namespace TableLayout

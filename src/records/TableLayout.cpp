/*
 * Holds the column lists of the two record tables and derives from them the names and the SQL that
 * creates each table. Both lists are built once, on first use, and columnNames and createStatement
 * walk the same list, so the order of the names matches the order of the created columns. The key
 * column is not in the lists; createStatement puts it ahead of them.
 */
#include "records/TableLayout.h"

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
        { QStringLiteral("CycleNum"), 11 },
        { QStringLiteral("Current_I"), 9 },
        { QStringLiteral("MAX_Current"), 9 },
        { QStringLiteral("Total_Voltage"), 13 },
        { QStringLiteral("SOC"), 3 },
        { QStringLiteral("SOH"), 3 },
        { QStringLiteral("Temp_PCB"), 8 },
        { QStringLiteral("Temp_internal"), 8 },
        { QStringLiteral("Temp_MAX"), 8 },
    };
    // arg pads the number with zeros to two digits, so 1 gives Temp01 and 4 gives Temp04.
    for (int i = 1; i <= 4; ++i)
        c.append({ QStringLiteral("Temp%1").arg(i, 2, 10, QLatin1Char('0')), 8 });
    for (int i = 1; i <= 16; ++i)
        c.append({ QStringLiteral("Vol_Cell%1").arg(i, 2, 10, QLatin1Char('0')), 10 });
    c.append({ QStringLiteral("Capacity"), 8 });
    c.append({ QStringLiteral("Remaining"), 8 });
    c.append({ QStringLiteral("Battery_Mode"), 24 });
    c.append({ QStringLiteral("BMS_Version"), 6 });
    c.append({ QStringLiteral("BMS_ISDN"), 16 });
    return c;
}

QList<Column> buildLogColumns()
{
    QList<Column> c {
        { QStringLiteral("Address"), 20 },       { QStringLiteral("Date_Time"), 20 },
        { QStringLiteral("Status"), 20 },        { QStringLiteral("Heater"), 7 },
        { QStringLiteral("Warning"), 7 },        { QStringLiteral("Protection"), 10 },
        { QStringLiteral("ErrorCode"), 9 },      { QStringLiteral("Total_Voltage"), 13 },
        { QStringLiteral("Total_Current"), 13 }, { QStringLiteral("SOC"), 3 },
    };
    // Six temperatures here against four in the work table, and no columns after the cell
    // voltages, so a column position from one table does not hold for the other.
    for (int i = 1; i <= 6; ++i)
        c.append({ QStringLiteral("Temp%1").arg(i, 2, 10, QLatin1Char('0')), 8 });
    for (int i = 1; i <= 16; ++i)
        c.append({ QStringLiteral("Vol_Cell%1").arg(i, 2, 10, QLatin1Char('0')), 10 });
    return c;
}

} // namespace

QString tableName(Table table)
{
    return table == Table::WorkTable ? QStringLiteral("WorkTable") : QStringLiteral("WorkTableLog");
}

const QList<Column> &columns(Table table)
{
    // Both lists are built on the first call, whichever table is asked for, and live until the
    // program ends, so callers may keep the returned reference.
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

QString createStatement(Table table)
{
    // SQLite's own auto-increment key stands in for the counter column.
    QString sql = QStringLiteral("create table ") + tableName(table) + QStringLiteral("( ") + KeyColumn
        + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    // The key column already stands in front, so each column brings its own comma: the first adds
    // ",Address varchar(20)". The names go in unquoted and must stay plain SQL identifiers.
    for (const Column &c : columns(table))
        sql += u',' + c.name + QStringLiteral(" varchar(") + QString::number(c.width) + u')';
    sql += u')';
    return sql;
}

} // namespace TableLayout

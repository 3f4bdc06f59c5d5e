#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>

// The two tables of the local database: names, text columns in order and their widths.
namespace TableLayout {

enum class Table { WorkTable, WorkTableLog };

struct Column
{
    QString name;
    int width; // characters of the declared text type
    bool numeric = false; // holds a number as text: sorts by value
};

inline constexpr QLatin1StringView KeyColumn { "Recordid" };

QString tableName(Table table);
// The text columns after Recordid, in table order.
const QList<Column> &columns(Table table);
QStringList columnNames(Table table);
// The sort term of a column of the table: its value for a numeric column, else the column itself.
// Names that are not columns of the table come back unchanged.
QString sortTerm(const QString &table, const QString &column);
// "create table <name>( Recordid ...,Address varchar(20),...)" in SQLite's form.
QString createStatement(Table table);

} // namespace TableLayout

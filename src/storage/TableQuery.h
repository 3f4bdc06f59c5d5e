#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

// One of the program's fixed statements over a table: filter and order are texts from our code,
// operator input only ever travels as a bound parameter.
struct TableQuery
{
    QString table;
    QString where; // empty: all rows
    QList<std::pair<QString, QVariant>> params; // named placeholders of `where`
    QString orderBy; // empty: no order
    int limit = 0; // 0: no limit

    // The statement as the operator would read it: "select * from <table> where ... order by ...".
    QString statement() const { return build(QStringLiteral("*")); }
    // The same rows, only their keys.
    QString keyStatement() const { return build(QStringLiteral("Recordid")); }

    friend bool operator==(const TableQuery &, const TableQuery &) = default;

private:
    QString build(const QString &what) const
    {
        QString sql = QStringLiteral("select ") + what + QStringLiteral(" from ") + table;
        if (!where.isEmpty())
            sql += QStringLiteral(" where ") + where;
        if (!orderBy.isEmpty())
            sql += QStringLiteral(" order by ") + orderBy;
        if (limit > 0)
            sql += QStringLiteral(" limit ") + QString::number(limit);
        return sql;
    }
};

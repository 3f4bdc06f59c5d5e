/*
 * Collects a condition with a named placeholder for each filter given and keeps the values beside
 * it as parameters, so no filter value enters the SQL text.
 */
#include "storage/HistoryFilter.h"

#include <QStringList>

namespace HistoryFilter {

TableQuery query(const QString &table, const std::optional<std::pair<QDate, QDate>> &days,
                 const std::optional<QString> &address, const std::optional<QString> &station)
{
    TableQuery query { table, {}, {}, QStringLiteral("Address,Date_Time") };
    QStringList where;
    if (days) {
        where << QStringLiteral("Date_Time<=:e_date and Date_Time>=:b_date");
        // Both end days count in full: 2024-03-05 to 2024-03-05 spans 00:00:00 to 23:59:59. Year
        // first and zero-padded, text order equals time order.
        query.params.append(
            { QStringLiteral("e_date"),
              days->second.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59") });
        query.params.append(
            { QStringLiteral("b_date"),
              days->first.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00") });
    }
    // An address that is set but empty still filters.
    if (address) {
        where << QStringLiteral("Address=:Address");
        query.params.append({ QStringLiteral("Address"), *address });
    }
    if (station) {
        where << QStringLiteral("Station=:Station");
        query.params.append({ QStringLiteral("Station"), *station });
    }
    // With no filter given, the condition stays empty.
    query.where = where.join(QStringLiteral(" and "));
    return query;
}

} // namespace HistoryFilter

#pragma once

#include "storage/TableQuery.h"

#include <QDate>
#include <optional>
#include <utility>

// The filters of the history and record grids as one query: a day range and one pack's Address, both
// optional, ordered by pack and time. The window's grids and the command-line export share it.
namespace HistoryFilter {

TableQuery query(const QString &table, const std::optional<std::pair<QDate, QDate>> &days,
                 const std::optional<QString> &address);

} // namespace HistoryFilter

#pragma once

#include "storage/TableQuery.h"

#include <QDate>
#include <optional>
#include <utility>

// The filters of the history and record grids as one query: a day range, one pack's Address and, on a
// central server, the Station that wrote the rows, each optional, ordered by pack and time. The window's
// grids and the command-line export share it.
namespace HistoryFilter {

TableQuery query(const QString &table, const std::optional<std::pair<QDate, QDate>> &days,
                 const std::optional<QString> &address, const std::optional<QString> &station = {});

} // namespace HistoryFilter

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// Setting a pack's clock: one set frame of two registers from register 45, the packed clock word with
// its upper half first, each half high byte first. Shared by the parameter write and the clock buttons.
namespace ClockSetting {

inline constexpr quint16 StartRegister = 45;

// The four payload bytes; milliseconds are dropped.
QByteArray payload(const QDateTime &time);
// The time a clock field shows ("yyyy-MM-dd hh:mm:ss"); nullopt when the text is not such a time.
std::optional<QDateTime> shownTime(const QString &text);

} // namespace ClockSetting

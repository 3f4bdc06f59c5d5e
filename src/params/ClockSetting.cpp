/*
 * Converts a time to the four register bytes and field text back to a time; shifts put the highest
 * byte first whatever the host's byte order.
 */
#include "params/ClockSetting.h"

#include "monitor/RegisterMap.h"

namespace ClockSetting {

QByteArray payload(const QDateTime &time)
{
    const quint32 word = RegisterMap::packClock(time);
    QByteArray bytes(4, '\0');
    bytes[0] = char(word >> 24);
    bytes[1] = char((word >> 16) & 0xFF);
    bytes[2] = char((word >> 8) & 0xFF);
    bytes[3] = char(word & 0xFF);
    return bytes;
}

std::optional<QDateTime> shownTime(const QString &text)
{
    const QDateTime time = QDateTime::fromString(text.trimmed(), RegisterMap::DateTimeFormat);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace ClockSetting

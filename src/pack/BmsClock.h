#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Setting the pack's clock: the packed clock word and the payload of the one set frame that carries it.
// Used by the clock group's set button and by the parameter write when the clock box is ticked.
class BmsClock
{
public:
    // Registers 45 (high word) and 46 (low word).
    static constexpr quint16 StartRegister = 45;
    static constexpr quint16 RegisterCount = 2;

    // The clock word of a time; the year keeps its last two digits.
    static quint32 word(const QDateTime &time);
    // Four bytes: register 45 high, low, register 46 high, low.
    static QByteArray payload(const QDateTime &time);

    // The time shown in the "current time" box (refreshed every half second), milliseconds dropped.
    // A text that is not a date and time, as while the operator types into the box, gives `now`.
    static QDateTime timeToSet(const QString &shownText, const QDateTime &now = QDateTime::currentDateTime());
};

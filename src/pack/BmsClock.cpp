/*
 * Turns a date and time into the four bytes that set the pack's clock, and picks the time to send
 * from the shown text.
 */
#include "pack/BmsClock.h"

#include "pack/RegisterMap.h"

quint32 BmsClock::word(const QDateTime &time)
{
    return RegisterMap::packClock(time);
}

QByteArray BmsClock::payload(const QDateTime &time)
{
    const quint32 w = word(time);
    QByteArray bytes;
    // High byte first: a word of 0x01020304 gives the bytes 01 02 03 04.
    bytes.append(char(w >> 24)).append(char(w >> 16)).append(char(w >> 8)).append(char(w));
    return bytes;
}

QDateTime BmsClock::timeToSet(const QString &shownText, const QDateTime &now)
{
    QDateTime time = QDateTime::fromString(shownText.trimmed(), RegisterMap::DateTimeFormat);
    if (!time.isValid())
        time = now;
    const QTime t = time.time();
    time.setTime(QTime(t.hour(), t.minute(), t.second()));
    return time;
}

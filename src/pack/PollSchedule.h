#pragma once

#include <QHash>
#include <QString>

// The counters of the monitoring cycle: which ticks also read the identities, and how many live polls in a
// row each pack left unanswered.
class PollSchedule
{
public:
    // Counts a tick; identities are read on the first tick and then on ticks 15 and 16, 30 and 31, ...
    void beginTick() { ++m_tickCount; }
    bool identityTick() const { return m_tickCount == 1 || m_tickCount > 14; }
    void endTick()
    {
        if (m_tickCount > 14)
            m_tickCount = 0;
    }
    int tickCount() const { return m_tickCount; }

    // key: the pack's checked entry ("COM3-Pack3").
    void liveReplied(const QString &key) { m_timeoutStreaks.remove(key); }
    void liveTimedOut(const QString &key) { ++m_timeoutStreaks[key]; }
    int timeoutStreak(const QString &key) const { return m_timeoutStreaks.value(key); }
    // More than three time-outs of this pack without a reply in between.
    bool offline(const QString &key) const { return timeoutStreak(key) > 3; }

private:
    int m_tickCount = 0;
    QHash<QString, int> m_timeoutStreaks;
};

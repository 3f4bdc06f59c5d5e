#pragma once

// The counters of the monitoring cycle: which ticks also read the identities, and how many live polls in a
// row went unanswered (one streak for all packs).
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

    void liveReplied() { m_timeoutStreak = 0; }
    void liveTimedOut() { ++m_timeoutStreak; }
    int timeoutStreak() const { return m_timeoutStreak; }
    // More than three time-outs without any reply in between.
    bool offline() const { return m_timeoutStreak > 3; }

private:
    int m_tickCount = 0;
    int m_timeoutStreak = 0;
};

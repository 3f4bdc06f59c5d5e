#pragma once

// The program's periods and time-outs, whole milliseconds.
struct TimingSettings
{
    static constexpr int MinPollCycle = 1500;
    static constexpr int MinTimeout = 400;

    int pollCycle = 2000; // interval of the monitoring timer
    int initTimeout = 500; // per pack address during the device search
    int stateQueryTimeout = 500; // wait of every read
    int setParametersTimeout = 500; // wait of every write

    // The ranges the settings page accepts, and the only place that knows them. A shorter cycle or wait
    // leaves a slow pack no time to answer; the wait of a read or a write must also end within one cycle.
    // The search waits per address, so its time-out has no upper bound.
    static constexpr bool pollCycleLongEnough(int ms) { return ms >= MinPollCycle; }
    static constexpr bool timeoutLongEnough(int ms) { return ms >= MinTimeout; }
    static constexpr bool endsWithinCycle(int timeoutMs, int pollCycleMs) { return timeoutMs <= pollCycleMs; }

    // Every value these ranges refuse replaced by its default. The cycle goes first, so the read and write
    // time-outs are measured against the cycle that is kept; the defaults always pass.
    constexpr TimingSettings withinRanges() const
    {
        const TimingSettings defaults;
        TimingSettings t = *this;
        if (!pollCycleLongEnough(t.pollCycle))
            t.pollCycle = defaults.pollCycle;
        if (!timeoutLongEnough(t.initTimeout))
            t.initTimeout = defaults.initTimeout;
        const auto withinCycle = [&t](int ms, int fallback) {
            return timeoutLongEnough(ms) && endsWithinCycle(ms, t.pollCycle) ? ms : fallback;
        };
        t.stateQueryTimeout = withinCycle(t.stateQueryTimeout, defaults.stateQueryTimeout);
        t.setParametersTimeout = withinCycle(t.setParametersTimeout, defaults.setParametersTimeout);
        return t;
    }

    friend bool operator==(const TimingSettings &, const TimingSettings &) = default;
};

static_assert(TimingSettings {}.withinRanges() == TimingSettings {});

#pragma once

// The program's periods and time-outs, whole milliseconds.
struct TimingSettings
{
    int pollCycle = 2000; // interval of the monitoring timer
    int initTimeout = 500; // per pack address during the device search
    int stateQueryTimeout = 500; // wait of every read
    int setParametersTimeout = 500; // wait of every write

    friend bool operator==(const TimingSettings &, const TimingSettings &) = default;
};

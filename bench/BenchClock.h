#pragma once

#include <QtGlobal>
#include <algorithm>
#include <ctime>
#include <vector>

// Clocks and sums the benchmarks share.
namespace BenchClock {

inline qint64 nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline double sinceMs(qint64 startNs)
{
    return double(nowNs() - startNs) / 1e6;
}

// A clock's reading in milliseconds: a processor-time clock of the process or of one thread.
inline double clockMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Processor time of the whole process, every thread.
inline double processCpuMs()
{
    return clockMs(CLOCK_PROCESS_CPUTIME_ID);
}

// Time the bytes take on the line: ten bits a byte (8N1).
inline double wireMs(int bytes, int baud)
{
    return bytes * 10.0 * 1000.0 / baud;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace BenchClock

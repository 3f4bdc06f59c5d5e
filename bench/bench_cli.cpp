// Processor time per poll of `cellvane-cli monitor` (the whole process: engine, recording into the database,
// the printed table) against mbpoll reading the same registers, both on the pack simulator pacing requests
// and replies at 9600 baud (in this process, in a thread of its own). Start-up is left out: the figure is
// the difference between a long and a short run, divided by the polls between them.
// Usage: bench_cli [runs]   (default 3)
#include "BenchClock.h"
#include "ChildRun.h"
#include "Mbpoll.h"
#include "SimThread.h"
#include "pack/RegisterMap.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

constexpr int Baud = 9600;
constexpr int Packs = 4;
constexpr int ShortCycles = 2;
constexpr int LongCycles = 22;

struct Figure
{
    double cpuPerPollMs = 0;
    double shortCpuMs = 0; // the short run as a whole
    double shortWallMs = 0;
};

// Processor time of each run against the polls the simulator saw in it.
Figure perPoll(SimThread &sim, const std::function<ChildRun(int)> &runOf, int shortCount, int longCount,
               int runs)
{
    std::vector<double> ratios;
    std::vector<double> shortCpu;
    std::vector<double> shortWall;
    for (int i = 0; i < runs; ++i) {
        sim.clearRequests();
        const ChildRun small = runOf(shortCount);
        const int smallPolls = sim.requestCount();
        sim.clearRequests();
        const ChildRun large = runOf(longCount);
        const int largePolls = sim.requestCount();
        if (!small.allSucceeded || !large.allSucceeded)
            std::fprintf(stderr, "a run failed:\n%s\n", (small.output + large.output).right(600).constData());
        ratios.push_back((large.cpuMs - small.cpuMs) / qMax(1, largePolls - smallPolls));
        shortCpu.push_back(small.cpuMs);
        shortWall.push_back(small.wallMs);
    }
    return { BenchClock::median(ratios), BenchClock::median(shortCpu), BenchClock::median(shortWall) };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    SimThread sim;
    QList<int> addresses;
    QStringList packList;
    for (int a = 1; a <= Packs; ++a) {
        addresses << a;
        packList << QString::number(a);
    }
    const QString port = sim.addPort(addresses, Baud);

    const auto cli = [&](bool json, const QString &packs = {}) {
        return perPoll(
            sim,
            [&](int cycles) {
                QTemporaryDir dir;
                QStringList arguments { QStringLiteral("monitor"),
                                        QStringLiteral("--dir"),
                                        dir.path(),
                                        QStringLiteral("--port"),
                                        port,
                                        QStringLiteral("--pack"),
                                        packs.isEmpty() ? packList.join(QLatin1Char(',')) : packs,
                                        QStringLiteral("--cycles"),
                                        QString::number(cycles),
                                        QStringLiteral("--cycle"),
                                        QStringLiteral("50") };
                if (json)
                    arguments << QStringLiteral("--json");
                return ChildRun::run(QStringLiteral(CELLVANE_CLI_PATH), arguments);
            },
            ShortCycles, LongCycles, runs);
    };
    const Figure ours = cli(false);
    const Figure json = cli(true);
    // One pack a cycle: the cycle's own cost (timers, journal, table) on a single poll.
    const Figure single = cli(false, QStringLiteral("1"));

    std::printf(
        "processor time per poll, %d packs on one port at 9600 baud, start-up left out; medians of %d\n",
        Packs, runs);
    std::printf(
        "cellvane-cli monitor:        %.3f ms per poll (target < 0.3 ms: %s); a %d-cycle run takes %.1f ms "
        "processor time, %.1f ms wall\n",
        ours.cpuPerPollMs, ours.cpuPerPollMs < 0.3 ? "met" : "MISSED", ShortCycles, ours.shortCpuMs,
        ours.shortWallMs);
    std::printf("cellvane-cli monitor --json: %.3f ms per poll (target < 0.3 ms: %s)\n", json.cpuPerPollMs,
                json.cpuPerPollMs < 0.3 ? "met" : "MISSED");
    std::printf("cellvane-cli monitor, one pack a cycle: %.3f ms per poll (target < 0.3 ms: %s)\n",
                single.cpuPerPollMs, single.cpuPerPollMs < 0.3 ? "met" : "MISSED");
    if (Mbpoll::program().isEmpty()) {
        std::printf("mbpoll not installed (apt-get install mbpoll for its figures)\n");
        return 0;
    }
    const Figure theirs = perPoll(
        sim,
        [&](int reads) {
            return ChildRun::run(
                { Mbpoll::read(port, Baud, Mbpoll::repeated(1, reads), RegisterMap::LivePollStart,
                               RegisterMap::LivePollCount, 1.0) });
        },
        1, LongCycles * Packs, runs);
    std::printf(
        "mbpoll:                      %.3f ms per poll; a one-read run takes %.1f ms processor time, %.1f ms "
        "wall\n",
        theirs.cpuPerPollMs, theirs.shortCpuMs, theirs.shortWallMs);
    return 0;
}

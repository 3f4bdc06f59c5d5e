// A pack search of one port against four ports searched side by side, with the pack simulator pacing
// requests and replies at 9600 baud (in this process, in a thread of its own): packs 1 to 4 answer on every
// port, addresses 5 to 16 stay silent and cost the search time-out each. Beside each figure: the physical
// limit (wire time of the answered probes plus the time-outs) and mbpoll reading the same addresses.
// Usage: bench_search [runs]   (default 3)
#include "BenchClock.h"
#include "Mbpoll.h"
#include "SimThread.h"
#include "engine/Engine.h"
#include "pack/RegisterMap.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Baud = 9600;
constexpr int Addresses = 16;
constexpr int Answering = 4;
constexpr int TimeoutMs = TimingSettings {}.initTimeout;

QList<int> answering()
{
    QList<int> addresses;
    for (int a = 1; a <= Answering; ++a)
        addresses << a;
    return addresses;
}

// One port's search: each answered probe's request and reply on the wire, and a time-out for each silent
// address (counted from the write, so its request's own wire time lies within it).
double limitMs()
{
    const int probeBytes = 8 + 5 + 2 * RegisterMap::IdentityCount;
    return BenchClock::wireMs(Answering * probeBytes, Baud) + (Addresses - Answering) * double(TimeoutMs);
}

double engineSearch(int ports, int runs)
{
    SimThread sim;
    QStringList paths;
    for (int p = 0; p < ports; ++p)
        paths << sim.addPort(answering(), Baud);
    QTemporaryDir dir;
    Engine engine(dir.path() + QLatin1Char('/'));
    engine.setBaudRate(Baud);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QEventLoop loop;
        int found = 0;
        QObject::connect(&engine, &Engine::searchFinished, &loop, [&](int count, const DeviceRoster &) {
            found = count;
            loop.quit();
        });
        const qint64 start = BenchClock::nowNs();
        engine.search(paths, 1, Addresses);
        loop.exec();
        ms.push_back(BenchClock::sinceMs(start));
        if (found != ports * Answering)
            std::fprintf(stderr, "search found %d packs, not %d\n", found, ports * Answering);
    }
    return BenchClock::median(ms);
}

// mbpoll reading the identity block of every address, the ports side by side; its start-up (a run reading
// one answering address, less that read's wire time) left out.
double mbpollSearch(int ports, int runs)
{
    SimThread sim;
    QList<ChildRun::Command> probes;
    QList<ChildRun::Command> single;
    for (int p = 0; p < ports; ++p) {
        const QString path = sim.addPort(answering(), Baud);
        const auto read = [&](const QString &addresses) {
            return Mbpoll::read(path, Baud, addresses, RegisterMap::IdentityStart, RegisterMap::IdentityCount,
                                TimeoutMs / 1000.0);
        };
        probes << read(QStringLiteral("1:%1").arg(Addresses));
        if (p == 0)
            single << read(QStringLiteral("1"));
    }
    std::vector<double> all;
    std::vector<double> startUp;
    for (int i = 0; i < runs; ++i) {
        const ChildRun run = ChildRun::run(probes);
        if (Mbpoll::failures(run.output) != ports * (Addresses - Answering))
            std::fprintf(stderr, "mbpoll: %d reads failed, not %d\n", Mbpoll::failures(run.output),
                         ports * (Addresses - Answering));
        all.push_back(run.wallMs);
        startUp.push_back(ChildRun::run(single).wallMs
                          - BenchClock::wireMs(8 + 5 + 2 * RegisterMap::IdentityCount, Baud));
    }
    return BenchClock::median(all) - BenchClock::median(startUp);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const double one = engineSearch(1, runs);
    const double four = engineSearch(4, runs);
    const bool withMbpoll = !Mbpoll::program().isEmpty();
    const double mbOne = withMbpoll ? mbpollSearch(1, runs) : -1;
    const double mbFour = withMbpoll ? mbpollSearch(4, runs) : -1;

    std::printf("search of addresses 1..%d, %d answering, time-out %d ms, 9600 baud; medians of %d runs\n",
                Addresses, Answering, TimeoutMs, runs);
    std::printf("%-22s %12s %18s %12s\n", "figure", "ours", "wire + time-outs", "mbpoll");
    const auto row = [&](const char *figure, double ours, double mbpoll) {
        char theirs[32] = "-";
        if (mbpoll >= 0)
            std::snprintf(theirs, sizeof theirs, "%.1f ms", mbpoll);
        std::printf("%-22s %9.1f ms %15.1f ms %12s\n", figure, ours, limitMs(), theirs);
    };
    row("search, one port", one, mbOne);
    row("search, four ports", four, mbFour);
    std::printf("four ports / one port: %.3f (target < 1.3: %s)", four / one,
                four / one < 1.3 ? "met" : "MISSED");
    if (withMbpoll)
        std::printf("; mbpoll %.3f", mbFour / mbOne);
    std::printf("\n");
    if (!withMbpoll)
        std::printf("mbpoll not installed (apt-get install mbpoll for its figures)\n");
    return 0;
}

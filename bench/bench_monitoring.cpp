// Monitoring speed against the pack simulator pacing requests and replies at 9600 baud (in this process, in
// a thread of its own): a poll round trip, a 16-pack tick on one port and the same 16 packs over four ports,
// over pseudo-terminals and over network lines (the simulator as gateways on 127.0.0.1),
// each beside its wire time (the physical limit), its target and mbpoll's figure on the same simulator.
// mbpoll's figures leave its start-up out: they are differences between runs with more and fewer reads.
// Usage: bench_monitoring [runs]   (plain ticks measured per figure, default 5)
#include "BenchClock.h"
#include "Mbpoll.h"
#include "SimThread.h"
#include "engine/Engine.h"
#include "pack/RegisterMap.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int Baud = 9600;
// A live poll: 8 request bytes, 83 reply bytes (39 registers).
const double PollWireMs = BenchClock::wireMs(8 + 5 + 2 * RegisterMap::LivePollCount, Baud);

struct Ticks
{
    double medianMs = 0;
    double maxMs = 0;
    double cpuPerPollMs = 0; // the program's threads, the simulator's left out
    double pauseMs = 0; // median, from a reply's end on the line to the next request's start
};

// The median of the pauses the simulator saw from `from` on, in ms.
double medianPauseMs(const SimThread &sim, size_t from)
{
    const std::vector<qint64> all = sim.replyToRequestNs();
    std::vector<double> ms;
    for (size_t i = from; i < all.size(); ++i)
        ms.push_back(double(all[i]) / 1e6);
    return ms.empty() ? -1 : BenchClock::median(ms);
}

// `runs` plain ticks of packs 1..perPort on each of `ports` ports, after the first tick (which also reads
// the identities, as rounds 15 and 16 do). listen: empty for pseudo-terminals, "tcp" or "mbtcp" for gateways
// on 127.0.0.1.
Ticks engineTicks(int ports, int perPort, int runs, const QString &listen = {})
{
    SimThread sim;
    QTemporaryDir dir;
    Engine engine(dir.path() + QLatin1Char('/'));
    TimingSettings timing;
    timing.stateQueryTimeout = 1000;
    engine.setTiming(timing);
    engine.setBaudRate(Baud);
    engine.openDatabase();
    DeviceRoster roster;
    QList<int> addresses;
    for (int a = 1; a <= perPort; ++a)
        addresses << a;
    for (int p = 0; p < ports; ++p) {
        const QString port = sim.addPort(addresses, Baud, listen);
        for (int a : addresses)
            roster.addPack(port, QStringLiteral("Pack%1").arg(a), true);
    }
    engine.setRoster(roster);
    const auto tick = [&engine] {
        QEventLoop loop;
        QObject::connect(&engine, &Engine::tickFinished, &loop, &QEventLoop::quit);
        const qint64 start = BenchClock::nowNs();
        engine.pollOnce();
        loop.exec();
        return BenchClock::sinceMs(start);
    };
    tick();
    std::vector<double> ms;
    const double cpu0 = BenchClock::processCpuMs() - sim.cpuMs();
    const int requests0 = sim.requestCount();
    const size_t pauses0 = sim.replyToRequestNs().size();
    // Rounds 15 and 16 read the identities again: only ticks of live polls alone count.
    while (int(ms.size()) < runs) {
        const int before = sim.requestCount();
        const double tickMs = tick();
        if (sim.requestCount() - before == ports * perPort)
            ms.push_back(tickMs);
    }
    const double cpu = BenchClock::processCpuMs() - sim.cpuMs() - cpu0;
    return { BenchClock::median(ms), *std::max_element(ms.begin(), ms.end()),
             cpu / qMax(1, sim.requestCount() - requests0), medianPauseMs(sim, pauses0) };
}

// Four lines at a 1 s cycle, one of them with 8 silent packs: the longest period between two polls of a
// pack on a healthy line, over `seconds` of monitoring, and the healthy line's own tick.
struct SilentLine
{
    double longestPeriodMs = 0;
    double healthyTickMs = 0;
};
SilentLine silentLine(int seconds)
{
    SimThread sim;
    QTemporaryDir dir;
    Engine engine(dir.path() + QLatin1Char('/'));
    TimingSettings timing;
    timing.pollCycle = 1000;
    timing.stateQueryTimeout = 500;
    engine.setTiming(timing);
    engine.setBaudRate(Baud);
    engine.openDatabase();
    DeviceRoster roster;
    const QList<int> eight { 1, 2, 3, 4, 5, 6, 7, 8 };
    const QString silent = sim.addPort(eight, Baud);
    for (int a : eight) {
        sim.setSilent(0, a);
        roster.addPack(silent, QStringLiteral("Pack%1").arg(a), true);
    }
    for (int p = 1; p <= 3; ++p)
        roster.addPack(sim.addPort({ 1 }, Baud), QStringLiteral("Pack1"), true);
    engine.setRoster(roster);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    engine.startMonitoring();
    loop.exec();
    engine.stopMonitoring();
    SilentLine result;
    for (int p = 1; p <= 3; ++p) {
        const std::vector<qint64> times = sim.requestTimes(p, 1);
        // The first round of a port also reads the identities; the periods after it count.
        for (size_t i = 2; i < times.size(); ++i)
            result.longestPeriodMs = std::max(result.longestPeriodMs, double(times[i] - times[i - 1]) / 1e6);
    }
    result.healthyTickMs = PollWireMs;
    return result;
}

// mbpoll's median wall time over `runs` runs of these commands side by side; -1 when a read failed.
double mbpollWall(const QList<ChildRun::Command> &commands, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const ChildRun run = ChildRun::run(commands);
        if (!run.allSucceeded || Mbpoll::failures(run.output) > 0) {
            std::fprintf(stderr, "mbpoll failed:\n%s\n", run.output.right(400).constData());
            return -1;
        }
        ms.push_back(run.wallMs);
    }
    return BenchClock::median(ms);
}

struct MbpollFigures
{
    bool available = false;
    double roundTripMs = -1;
    double tickMs = -1;
    double fourPortsMs = -1;
    double startUpMs = -1;
    double pauseMs = -1;
};

MbpollFigures mbpollFigures(int runs)
{
    MbpollFigures figures;
    if (Mbpoll::program().isEmpty())
        return figures;
    figures.available = true;
    SimThread sim;
    QList<int> sixteen;
    for (int a = 1; a <= 16; ++a)
        sixteen << a;
    const QString one = sim.addPort(sixteen, Baud);
    QStringList four;
    for (int p = 0; p < 4; ++p)
        four << sim.addPort({ 1, 2, 3, 4 }, Baud);
    const auto read = [](const QString &port, const QString &addresses) {
        return Mbpoll::read(port, Baud, addresses, RegisterMap::LivePollStart, RegisterMap::LivePollCount,
                            1.0);
    };
    const double single = mbpollWall({ read(one, QStringLiteral("1")) }, runs);
    const double repeated = mbpollWall({ read(one, Mbpoll::repeated(1, 16)) }, runs);
    const size_t pauses0 = sim.replyToRequestNs().size();
    const double all = mbpollWall({ read(one, QStringLiteral("1:16")) }, runs);
    figures.pauseMs = medianPauseMs(sim, pauses0);
    QList<ChildRun::Command> parallel;
    for (const QString &port : four)
        parallel << read(port, QStringLiteral("1:4"));
    const double spread = mbpollWall(parallel, runs);
    if (single < 0 || repeated < 0 || all < 0 || spread < 0)
        return figures;
    figures.roundTripMs = (repeated - single) / 15;
    figures.startUpMs = single - figures.roundTripMs;
    figures.tickMs = all - figures.startUpMs;
    figures.fourPortsMs = spread - figures.startUpMs;
    return figures;
}

void row(const char *figure, double ours, double wire, double mbpoll, bool mbpollShown, const QString &target,
         bool met)
{
    char theirs[32] = "-";
    if (mbpollShown && mbpoll >= 0)
        std::snprintf(theirs, sizeof theirs, "%.1f ms", mbpoll);
    std::printf("%-34s %10.1f ms %10.1f ms %12s   %-26s %s\n", figure, ours, wire, theirs, qPrintable(target),
                met ? "met" : "MISSED");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

    const Ticks single = engineTicks(1, 1, runs * 4);
    const Ticks onePort = engineTicks(1, 16, runs);
    const Ticks fourPorts = engineTicks(4, 4, runs);
    const MbpollFigures mbpoll = mbpollFigures(runs);
    const Ticks rawSingle = engineTicks(1, 1, runs * 4, QStringLiteral("tcp"));
    const Ticks gatewaySingle = engineTicks(1, 1, runs * 4, QStringLiteral("mbtcp"));
    const Ticks oneGateway = engineTicks(1, 16, runs, QStringLiteral("mbtcp"));
    const Ticks fourGateways = engineTicks(4, 4, runs, QStringLiteral("mbtcp"));
    const SilentLine silent = silentLine(12);

    std::printf("9600 baud, request and reply paced by the simulator; medians of %d plain ticks\n", runs);
    std::printf("%-34s %13s %13s %12s   %-26s\n", "figure", "ours", "wire", "mbpoll", "target");
    const double roundTripLimit = 1.02 * PollWireMs + 2;
    row("poll round trip", single.medianMs, PollWireMs, mbpoll.roundTripMs, mbpoll.available,
        QStringLiteral("<= %1 ms (1.02 x wire + 2)").arg(roundTripLimit, 0, 'f', 1),
        single.medianMs <= roundTripLimit);
    row("poll round trip, longest", single.maxMs, PollWireMs, -1, false, QString(),
        single.maxMs <= roundTripLimit);
    const double tickWire = 16 * PollWireMs;
    row("16 packs, one port: tick", onePort.medianMs, tickWire, mbpoll.tickMs, mbpoll.available,
        QStringLiteral("<= %1 ms (1.07 x wire)").arg(1.07 * tickWire, 0, 'f', 1),
        onePort.medianMs <= 1.07 * tickWire);
    row("16 packs over 4 ports: tick", fourPorts.medianMs, 4 * PollWireMs, mbpoll.fourPortsMs,
        mbpoll.available, QStringLiteral("< %1 ms (0.3 x one port)").arg(0.3 * onePort.medianMs, 0, 'f', 1),
        fourPorts.medianMs < 0.3 * onePort.medianMs);
    row("poll round trip, tcp://", rawSingle.medianMs, PollWireMs, -1, false,
        QStringLiteral("<= %1 ms (1.02 x wire + 2)").arg(roundTripLimit, 0, 'f', 1),
        rawSingle.medianMs <= roundTripLimit);
    row("poll round trip, mbtcp://", gatewaySingle.medianMs, PollWireMs, -1, false,
        QStringLiteral("<= %1 ms (1.02 x wire + 2)").arg(roundTripLimit, 0, 'f', 1),
        gatewaySingle.medianMs <= roundTripLimit);
    row("16 packs, one mbtcp gateway: tick", oneGateway.medianMs, tickWire, -1, false,
        QStringLiteral("<= %1 ms (1.07 x wire)").arg(1.07 * tickWire, 0, 'f', 1),
        oneGateway.medianMs <= 1.07 * tickWire);
    row("16 packs on 4 gateways: tick", fourGateways.medianMs, 4 * PollWireMs, -1, false,
        QStringLiteral("< %1 ms (0.3 x one gateway)").arg(0.3 * oneGateway.medianMs, 0, 'f', 1),
        fourGateways.medianMs < 0.3 * oneGateway.medianMs);
    std::printf("%-34s %10.3f ms %13s %12s   %-26s %s\n", "pause, reply to next request", onePort.pauseMs,
                "0",
                mbpoll.available && mbpoll.pauseMs >= 0
                    ? qPrintable(QStringLiteral("%1 ms").arg(mbpoll.pauseMs, 0, 'f', 3))
                    : "-",
                "< 0.5 ms (16 packs, one port)", onePort.pauseMs < 0.5 ? "met" : "MISSED");
    const double periodLimit = 1000 + silent.healthyTickMs + 50;
    row("1 s cycle beside 8 silent packs", silent.longestPeriodMs, 1000 + silent.healthyTickMs, -1, false,
        QStringLiteral("<= %1 ms (cycle + tick + 50)").arg(periodLimit, 0, 'f', 1),
        silent.longestPeriodMs <= periodLimit);
    std::printf("ratios: round trip %.3f x wire, one-port tick %.3f x wire, four ports %.3f x one port\n",
                single.medianMs / PollWireMs, onePort.medianMs / tickWire,
                fourPorts.medianMs / onePort.medianMs);
    std::printf("engine processor time per poll (simulator left out): %.3f ms one pack, %.3f ms 16 packs, "
                "%.3f ms 4 ports\n",
                single.cpuPerPollMs, onePort.cpuPerPollMs, fourPorts.cpuPerPollMs);
    if (!mbpoll.available)
        std::printf("mbpoll not installed (apt-get install mbpoll for its figures)\n");
    else if (mbpoll.startUpMs >= 0)
        std::printf("mbpoll: start-up %.1f ms left out of its figures\n", mbpoll.startUpMs);
    return 0;
}

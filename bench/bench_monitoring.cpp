// Monitoring ticks of the engine against the pack simulator pacing requests and replies at 9600 baud: 1, 4
// and 16 packs on one port and 16 packs spread over 4 ports, side by side with the wire time of the tick's
// frames, and the processor time per poll. Prints figures; the simulator runs in the same process.
#include "engine/Engine.h"
#include "sim/PackSimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {

constexpr int Baud = 9600;
constexpr double MsPerByte = 10.0 * 1000.0 / Baud; // 8N1: ten bits a byte

double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

void ticks(int packs, int ports)
{
    QTemporaryDir dir;
    PackSimulator sim;
    sim.setAdvanceInterval(0);
    Engine engine(dir.path() + QLatin1Char('/'));
    TimingSettings timing;
    timing.stateQueryTimeout = 2000;
    engine.setTiming(timing);
    engine.setBaudRate(Baud);
    DeviceRoster roster;
    const int perPort = packs / ports;
    for (int p = 0; p < ports; ++p) {
        QList<int> addresses;
        for (int a = 1; a <= perPort; ++a)
            addresses << a;
        SimPort::Options options;
        options.baud = Baud;
        const QString port = sim.addPort(addresses, options).slavePath();
        for (int a : addresses)
            roster.addPack(port, QStringLiteral("Pack%1").arg(a), true);
    }
    engine.setRoster(roster);
    // Tick 1 reads the identities too; ticks 2 and 3 are plain live polls.
    for (int t = 1; t <= 3; ++t) {
        const bool identity = t == 1;
        const int transactions = packs * (identity ? 2 : 1);
        // Request and reply of each poll cross the wire one after the other; ports run side by side.
        const double wire = perPort * ((8 + 83) * MsPerByte + (identity ? (8 + 51) * MsPerByte : 0.0));
        QEventLoop loop;
        QObject::connect(&engine, &Engine::tickFinished, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = cpuMs();
        engine.pollOnce();
        loop.exec();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const double cpu = cpuMs() - cpu0;
        std::printf("%2d pack(s) on %d port(s), tick %d%-11s %3d transactions: %8.1f ms  wire %8.1f ms  "
                    "= %.3f x wire  cpu %.2f ms/poll (simulator included)\n",
                    packs, ports, t, identity ? " (identity)" : "", transactions, ms, wire, ms / wire,
                    cpu / transactions);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ticks(1, 1);
    ticks(4, 1);
    ticks(16, 1);
    ticks(16, 4);
    return 0;
}

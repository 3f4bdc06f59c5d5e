// Processor time per poll of `cellvane-cli monitor` (the whole process: engine, recording into the database,
// the printed table) against mbpoll reading the same registers, both on the pack simulator pacing requests
// and replies at 9600 baud (in this process, in a thread of its own). Start-up is left out: the figure is
// the difference between a long and a short run, divided by the polls between them.
// Usage: bench_cli [runs]   (default 3)
#include "BenchClock.h"
#include "ChildRun.h"
#include "Mbpoll.h"
#include "SimThread.h"
#include "link/ModbusFrame.h"
#include "pack/RegisterMap.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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

// What a cycle of one pack costs the machine before any program's own work: the cycle's timer, the request,
// the wait for its reply and the reply read, a table line printed into a pipe; with `journalThread`, a
// second thread also woken each cycle to append a row's worth of bytes to a file, as a recorder that keeps
// every reply on disk must. Raw system calls, no event loop; processor time of these threads only.
double floorPerCycleMs(const QString &port, int cycles, bool journalThread)
{
    const int line = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line < 0)
        return 0;
    termios raw {};
    tcgetattr(line, &raw);
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    tcsetattr(line, TCSANOW, &raw);
    int printed[2];
    if (::pipe(printed) != 0)
        return 0;
    QTemporaryFile journal;
    journal.open();
    const int wake = eventfd(0, 0);
    std::atomic<bool> stop { false };
    clockid_t journalClock {};
    std::thread writer;
    if (journalThread) {
        writer = std::thread([&] {
            const QByteArray row(311, 'r');
            for (;;) {
                // The count of wake-ups since the last read: a row for each.
                quint64 rows = 0;
                if (::read(wake, &rows, sizeof rows) != sizeof rows || stop)
                    return;
                for (; rows > 0; --rows) {
                    if (::write(journal.handle(), row.constData(), size_t(row.size())) != row.size())
                        return;
                }
            }
        });
        pthread_getcpuclockid(writer.native_handle(), &journalClock);
    }
    const QByteArray request
        = ModbusFrame::readRequest(1, RegisterMap::LivePollStart, RegisterMap::LivePollCount);
    const int replyLength = 5 + 2 * RegisterMap::LivePollCount;
    const QByteArray tableLine(190, 't');
    const double mainStart = BenchClock::clockMs(CLOCK_THREAD_CPUTIME_ID);
    const double journalStart = journalThread ? BenchClock::clockMs(journalClock) : 0;
    QByteArray reply(512, 0);
    int cycle = 0;
    for (; cycle < cycles; ++cycle) {
        if (::write(line, request.constData(), size_t(request.size())) != request.size())
            break;
        int got = 0;
        while (got < replyLength) {
            pollfd readable { line, POLLIN, 0 };
            if (::poll(&readable, 1, 1000) <= 0)
                break;
            const ssize_t n = ::read(line, reply.data() + got, size_t(reply.size() - got));
            got += n > 0 ? int(n) : 0;
        }
        if (got < replyLength)
            break;
        if (::write(printed[1], tableLine.constData(), size_t(tableLine.size())) < 0)
            break;
        if (journalThread) {
            const quint64 one = 1;
            if (::write(wake, &one, sizeof one) != sizeof one)
                break;
        }
        // The next cycle begins its period after this one's reply, as monitoring's does.
        const timespec period { 0, 50 * 1000 * 1000 };
        nanosleep(&period, nullptr);
    }
    const double mainMs = BenchClock::clockMs(CLOCK_THREAD_CPUTIME_ID) - mainStart;
    double journalMs = 0;
    if (journalThread) {
        // Read while the thread still runs: its clock goes with it.
        journalMs = BenchClock::clockMs(journalClock) - journalStart;
        stop = true;
        const quint64 one = 1;
        if (::write(wake, &one, sizeof one) == sizeof one)
            writer.join();
        else
            writer.detach();
    }
    ::close(wake);
    ::close(printed[0]);
    ::close(printed[1]);
    ::close(line);
    return cycle > 0 ? (mainMs + journalMs) / cycle : 0;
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
    // The same cycle with nothing but its system calls: the part of the figure no program avoids here.
    std::vector<double> bare;
    std::vector<double> withJournal;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(floorPerCycleMs(port, LongCycles, false));
        withJournal.push_back(floorPerCycleMs(port, LongCycles, true));
    }
    std::printf("the machine's floor for one pack a cycle (its system calls alone): %.3f ms; with a second "
                "thread woken each cycle to write the journal: %.3f ms\n",
                BenchClock::median(bare), BenchClock::median(withJournal));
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

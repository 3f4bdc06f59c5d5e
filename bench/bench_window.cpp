// The window's share of monitoring: the real main window offscreen with the live page showing, polling packs
// on the pack simulator pacing requests and replies at 9600 baud (in this process, in a thread of its own).
// 1. Processor time per poll: the process's time less the simulator's thread over a run of ticks of 16 packs,
//    and the engine thread's share of it (what is left is the window's own).
// 2. The longest gap between two polls of a pack while a modal box is open in the window: from the end of
//    one poll (its reply on the line) to the start of the next, one pack on its port, the shortest cycle.
// Usage: bench_window [ticks]   (ticks measured for 1, default 6)
#include "BenchClock.h"
#include "SimThread.h"
#include "tests/SimWindowFixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <pthread.h>

namespace {

constexpr int Baud = 9600;
const double PollWireMs = BenchClock::wireMs(8 + 83, Baud);

// Paint events by the widget painted, to show where the window's processor time goes.
struct PaintCounter : QObject
{
    std::map<QString, int> counts;
    int total = 0;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++total;
            ++counts[QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ')
                     + object->objectName()];
        }
        return false;
    }
    void print(int polls) const
    {
        std::vector<std::pair<int, QString>> sorted;
        for (const auto &[name, count] : counts)
            sorted.emplace_back(count, name);
        std::sort(sorted.rbegin(), sorted.rend());
        std::printf("  paint events per poll: %.1f; painted most:", double(total) / qMax(1, polls));
        for (size_t i = 0; i < std::min<size_t>(6, sorted.size()); ++i)
            std::printf(" %s %.1f,", qPrintable(sorted[i].second), double(sorted[i].first) / qMax(1, polls));
        std::printf("\n");
    }
};

void showLivePage(SimWindowFixture &f)
{
    f.window->show();
    QTabWidget *pages = f.window->pageControl();
    QWidget *w = &f.page();
    while (w && pages->indexOf(w) < 0)
        w = w->parentWidget();
    if (w)
        pages->setCurrentWidget(w);
}

// Monitoring of these packs on a fresh window, started as the program starts it (every poll recorded), at the
// given cycle.
void monitor(SimWindowFixture &f, const QString &port, const QList<int> &addresses, int cycleMs)
{
    finish(f.window->FormCreate());
    TimingSettings &timing = f.window->settings().timing;
    timing = TimingSettings {};
    timing.pollCycle = cycleMs;
    f.addToTree(port, addresses, true);
    f.display(port, addresses.first());
    showLivePage(f);
    f.find<QPushButton>(QStringLiteral("BtnStart"))->click();
}

void waitTicks(SimWindowFixture &f, int ticks)
{
    QEventLoop loop;
    int seen = 0;
    QObject::connect(&f.monitor(), &Monitor::tickFinished, &loop, [&] {
        if (++seen == ticks)
            loop.quit();
    });
    loop.exec();
}

struct PollCost
{
    double total = 0; // the process less the simulator
    double engine = 0; // the engine thread alone
};

PollCost cpuPerPoll(SimThread &sim, int ticks, PaintCounter &paints)
{
    SimWindowFixture f;
    QList<int> addresses;
    for (int a = 1; a <= 16; ++a)
        addresses << a;
    const QString port = sim.addPort(addresses, Baud);
    monitor(f, port, addresses, TimingSettings::MinPollCycle);
    waitTicks(f, 1);
    const clockid_t engineClock = f.ctx().engine().call([](Engine &) {
        clockid_t clock {};
        pthread_getcpuclockid(pthread_self(), &clock);
        return clock;
    });
    sim.clearRequests();
    const double cpu0 = BenchClock::processCpuMs() - sim.cpuMs();
    const double engine0 = BenchClock::clockMs(engineClock);
    qApp->installEventFilter(&paints);
    waitTicks(f, ticks);
    qApp->removeEventFilter(&paints);
    const double cpu = BenchClock::processCpuMs() - sim.cpuMs() - cpu0;
    const double engine = BenchClock::clockMs(engineClock) - engine0;
    const int polls = qMax(1, sim.requestCount());
    return { cpu / polls, engine / polls };
}

struct Gaps
{
    double longestBefore = 0; // start to start, before the box opened
    double longestDuring = 0; // start to start, while it was open
    int pollsDuring = 0;
};

Gaps modalGaps(SimThread &sim, int portIndex, int cycleMs, int openMs)
{
    SimWindowFixture f;
    const QString port = sim.addPort({ 1 }, Baud);
    monitor(f, port, { 1 }, cycleMs);
    waitTicks(f, 3);
    qint64 opened = 0;
    qint64 closed = 0;
    QTimer::singleShot(0, f.window.get(), [&] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("CELLVANE"), QStringLiteral("modal"),
                        QMessageBox::Ok, f.window.get());
        QTimer::singleShot(openMs, &box, &QDialog::accept);
        opened = BenchClock::nowNs();
        box.exec();
        closed = BenchClock::nowNs();
    });
    while (closed == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Gaps gaps;
    const std::vector<qint64> times = sim.requestTimes(portIndex, 1);
    for (size_t i = 1; i < times.size(); ++i) {
        const double ms = double(times[i] - times[i - 1]) / 1e6;
        if (times[i] <= opened)
            gaps.longestBefore = std::max(gaps.longestBefore, ms);
        else if (times[i - 1] < closed) {
            gaps.longestDuring = std::max(gaps.longestDuring, ms);
            ++gaps.pollsDuring;
        }
    }
    return gaps;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 6;
    SimThread sim;

    PaintCounter paints;
    const PollCost cost = cpuPerPoll(sim, ticks, paints);
    const double cpu = cost.total;
    const int cycle = TimingSettings::MinPollCycle;
    const Gaps gaps = modalGaps(sim, 1, cycle, 4 * (cycle + 100));

    std::printf("the window offscreen, live page showing, 9600 baud, simulator's thread left out\n");
    std::printf("processor time per poll, 16 packs, %d ticks: %.3f ms (target < 3 ms: %s; mbpoll's own in "
                "bench_cli)\n",
                ticks, cpu, cpu < 3.0 ? "met" : "MISSED");
    std::printf("  of which the engine's thread %.3f ms, the window's own %.3f ms\n", cost.engine,
                cpu - cost.engine);
    paints.print(16 * ticks);
    // A poll's request and reply take PollWireMs of the interval between the starts of two polls.
    const double idle = gaps.longestDuring - PollWireMs;
    std::printf("one pack, poll cycle %d ms: longest time between two polls with a modal box open: %.1f ms "
                "(%d polls; before it opened %.1f ms)\n",
                cycle, idle, gaps.pollsDuring, gaps.longestBefore - PollWireMs);
    std::printf("  from one poll's start to the next: %.1f ms, of which %.1f ms the poll on the wire; target "
                "<= %d ms (cycle + 100): %s\n",
                gaps.longestDuring, PollWireMs, cycle + 100,
                gaps.pollsDuring > 0 && idle <= cycle + 100 ? "met" : "MISSED");
    return 0;
}

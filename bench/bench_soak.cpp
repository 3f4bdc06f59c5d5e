// The window's memory over a long run: the real main window offscreen, started as the program starts it (its
// settings, the local history file, every poll recorded), with the live page showing, 16 packs on one port
// polled every second on the pack simulator (9600 baud, in a thread of its own), the resident size sampled
// each minute with the communication log's length beside it. The target: flat within 2 MB from the tenth
// minute on.
// Usage: bench_soak [minutes]   (default 20)
#include "BenchHeap.h"
#include "SimThread.h"
#include "platform/HeapTuning.h"
#include "tests/SimWindowFixture.h"
#include "ui/commlog/CommLogPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

// A figure of /proc/self/status in kB: VmRSS, or its parts RssAnon (the heap and stacks) and RssFile
// (mapped files: libraries, fonts, the database's shared memory).
long statusKb(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Lines the communication log holds now.
int logLines(SimWindowFixture &f)
{
    auto *page = f.window->findChild<CommLogPage *>();
    if (!page)
        return -1;
    if (auto *view = page->findChild<QTextEdit *>())
        return view->document()->blockCount();
    if (auto *view = page->findChild<QPlainTextEdit *>())
        return view->document()->blockCount();
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program starts.
    HeapTuning::apply();
    QApplication app(argc, argv);
    const int minutes = argc > 1 ? qMax(2, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    SimThread sim;
    SimWindowFixture f;
    // The fixture's own copy of the log is the test's, not the window's.
    f.keepLog = false;
    finish(f.window->FormCreate());
    QList<int> addresses;
    for (int a = 1; a <= 16; ++a)
        addresses << a;
    const QString port = sim.addPort(addresses, 9600);
    f.window->settings().timing.pollCycle = 1000;
    f.addToTree(port, addresses, true);
    f.display(port, 1);
    f.window->show();
    f.find<QPushButton>(QStringLiteral("BtnStart"))->click();

    std::printf("16 packs polled every second, the live page showing; a sample a minute\n");
    // The allocator's columns and SQLite's own count tell a step in RssAnon apart: memory still in use
    // (and whose), or freed memory a heap keeps.
    std::printf("minute  VmRSS kB  RssAnon  RssFile  in use  held free  SQLite  widgets  log lines  polls\n");
    std::vector<long> samples;
    // The simulator keeps the time of each request it saw: counted and let go each minute, so that only the
    // window's memory grows with the run.
    long long polls = 0;
    QEventLoop loop;
    QTimer minute;
    minute.setInterval(60000);
    QObject::connect(&minute, &QTimer::timeout, &loop, [&] {
        polls += sim.requestCount();
        sim.clearRequests();
        samples.push_back(statusKb("VmRSS"));
        const BenchHeap::Figures heap = BenchHeap::figures();
        const auto kb = [](qint64 bytes) { return bytes < 0 ? -1LL : static_cast<long long>(bytes / 1024); };
        std::printf("%6zu  %8ld  %7ld  %7ld  %6lld  %9lld  %6lld  %7lld  %9d  %5lld\n", samples.size(),
                    samples.back(), statusKb("RssAnon"), statusKb("RssFile"), kb(heap.inUse),
                    kb(heap.heldFree), static_cast<long long>(sqlite3_memory_used() / 1024),
                    static_cast<long long>(QApplication::allWidgets().size()), logLines(f), polls);
        std::fflush(stdout);
        if (int(samples.size()) >= minutes)
            loop.quit();
    });
    minute.start();
    loop.exec();
    if (samples.size() >= 10) {
        // Flat: from minute 10 on, no sample rises more than 2048 kB above the lowest one before it. Memory
        // given back is no growth; a burst gone again by the end still counts.
        long lowest = samples.at(9);
        long rise = 0;
        for (std::size_t i = 9; i < samples.size(); ++i) {
            lowest = std::min(lowest, samples[i]);
            rise = std::max(rise, samples[i] - lowest);
        }
        std::printf(
            "growth from minute 10 to %zu: %ld kB; the largest rise from minute 10 on above the lowest "
            "sample before it: %ld kB (target within 2048 kB: %s)\n",
            samples.size(), samples.back() - samples.at(9), rise, rise <= 2048 ? "met" : "MISSED");
    }
    return 0;
}

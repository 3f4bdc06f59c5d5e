// The window's memory over a long run: the real main window offscreen with the live page showing, 16 packs on
// one port polled every second on the pack simulator (9600 baud, in a thread of its own), the resident size
// sampled each minute with the communication log's length beside it. The target: flat within 2 MB from the
// tenth minute on.
// Usage: bench_soak [minutes]   (default 20)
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
#include <cstdio>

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
    std::printf("minute  VmRSS kB  RssAnon  RssFile  log lines  polls\n");
    std::vector<long> samples;
    QEventLoop loop;
    QTimer minute;
    minute.setInterval(60000);
    QObject::connect(&minute, &QTimer::timeout, &loop, [&] {
        samples.push_back(statusKb("VmRSS"));
        std::printf("%6zu  %8ld  %7ld  %7ld  %9d  %5d\n", samples.size(), samples.back(), statusKb("RssAnon"),
                    statusKb("RssFile"), logLines(f), sim.requestCount());
        std::fflush(stdout);
        if (int(samples.size()) >= minutes)
            loop.quit();
    });
    minute.start();
    loop.exec();
    if (samples.size() >= 10) {
        const long growth = samples.back() - samples.at(9);
        std::printf("growth from minute 10 to %zu: %ld kB (target within 2048 kB: %s)\n", samples.size(),
                    growth, growth <= 2048 ? "met" : "MISSED");
    }
    return 0;
}

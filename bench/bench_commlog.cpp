// Appends lines to the communication log, shown offscreen with the view following the end, and prints
// the time they take: wall clock and the process's processor time (the machine may be shared).
#include "ui/commlog/CommLogPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

struct Stopwatch
{
    QElapsedTimer wall;
    std::clock_t cpu = std::clock();
    Stopwatch() { wall.start(); }

    void report(const char *what, int lines) const
    {
        const double ms = double(wall.nsecsElapsed()) / 1e6;
        const double cpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
        std::printf("%-52s %7d lines %9.1f ms (%6.2f us/line)  cpu %9.1f ms (%6.2f us/line)\n", what, lines,
                    ms, ms * 1000.0 / lines, cpuMs, cpuMs * 1000.0 / lines);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    CommLogPage page(dir.path());
    page.resize(800, 600);
    page.show();
    QApplication::processEvents();

    const QString send = QStringLiteral("COM3 Send : 01 03 00 00 00 27 05 D0");
    const QString receive
        = QStringLiteral("COM3:Receive<<01 03 4E 0C E4 0C E5 0C E3 0C E6 0C E4 0C E5 0C E3 0C E6 "
                         "0C E4 0C E5 0C E3 0C E6 0C E4 0C E5 0C E3 0C E6 00 00 00 64");
    // linesPerTurn: how many lines are written before the event loop gets a turn (and the view repaints).
    const auto run = [&](const char *what, int count, int linesPerTurn) {
        const Stopwatch watch;
        for (int i = 0; i < count; ++i) {
            if (i % 2 == 0)
                page.LogLine(send, LogColor::Blue);
            else
                page.LogLine(receive, LogColor::Green);
            if ((i + 1) % linesPerTurn == 0)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        watch.report(what, count);
    };

    // Polling at 9600 baud writes a line about every 50 ms; what the log costs then is the share of one
    // processor it takes, painting included.
    const auto paced = [&](const char *what) {
        constexpr int Ms = 5000;
        constexpr int IntervalMs = 50;
        int written = 0;
        QTimer writer;
        writer.setInterval(IntervalMs);
        QObject::connect(&writer, &QTimer::timeout, &writer, [&] {
            if (written++ % 2 == 0)
                page.LogLine(send, LogColor::Blue);
            else
                page.LogLine(receive, LogColor::Green);
        });
        QEventLoop loop;
        QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
        const Stopwatch watch;
        writer.start();
        loop.exec();
        const double cpuMs = double(std::clock() - watch.cpu) * 1000.0 / CLOCKS_PER_SEC;
        std::printf("%-52s %7d lines at %d ms: cpu %6.1f ms in %d ms = %5.2f %% of one processor\n", what,
                    written, IntervalMs, cpuMs, Ms, 100.0 * cpuMs / Ms);
    };

    paced("paced at line speed, near-empty log");

    constexpr int Lines = 100000;
    run("back to back into an empty log", Lines, Lines);
    run("back to back beyond the bound (oldest give way)", Lines, Lines);
    run("event loop turn every 2 lines (live polling)", 20000, 2);
    run("event loop turn every line", 20000, 1);
    // Lines of the runs above that still wait for the view go in first, outside the figure.
    page.pageShown();
    paced("paced at line speed, full log (oldest give way)");
    page.pageShown();
    page.findChild<QPlainTextEdit *>(QStringLiteral("ComDataMemo"))->verticalScrollBar()->setValue(0);
    paced("paced, full log, view scrolled back to the top");

    {
        const Stopwatch watch;
        page.BtnMemoSaveClick();
        watch.report("save as RTF", CommLogPage::ViewLines);
    }
    {
        const Stopwatch watch;
        page.BtnMemoClearClick();
        watch.report("clear", CommLogPage::ViewLines);
    }
    return 0;
}

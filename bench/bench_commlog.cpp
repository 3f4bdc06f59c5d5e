// First the memory a hidden communication log has allocated over two hours of the window soak's traffic,
// played in a few seconds. Then appends lines to the log, shown offscreen with the view following the end,
// and prints the time they take: wall clock and the process's processor time (the machine may be shared).
#include "BenchHeap.h"
#include "link/LineFrame.h"
#include "link/ModbusFrame.h"
#include "pack/RegisterMap.h"
#include "platform/HeapTuning.h"
#include "present/LogTexts.h"
#include "ui/commlog/CommLogPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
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

// Allocated from the heap and in blocks of their own (large ones the allocator maps apart).
double heapInUseMb()
{
    return double(BenchHeap::figures().inUse) / (1024.0 * 1024.0);
}

// The soak's traffic (its 16 packs on one port at 9600 baud: a request and its reply each, 800 lines a
// minute) into a hidden log, which takes its lines once a second, with the event loop turning in between;
// what it has allocated each simulated minute. First in the process, as in the window: what earlier runs
// freed would change where the allocator puts the log's large blocks. The window's resident size also
// counts the pages of those blocks it has touched so far, which the soak shows.
void heapOverMinutes(int minutes)
{
    constexpr int LinesPerMinute = 800;
    constexpr int LinesPerBatch = 14;
    QTemporaryDir dir;
    const double before = heapInUseMb();
    CommLogPage page(dir.path());
    LineFrame request;
    request.kind = LineFrame::Kind::ReadSent;
    LineFrame reply;
    reply.kind = LineFrame::Kind::Received;
    reply.bytes = QByteArray(3 + 2 * RegisterMap::LivePollCount, char(0x0C));
    reply.bytes[1] = 3;
    reply.bytes[2] = char(2 * RegisterMap::LivePollCount);
    const QString port = QStringLiteral("/dev/ttyUSB0");
    std::vector<double> heap;
    std::printf("hidden log, %d lines a minute: memory allocated (MB) by simulated minute\n", LinesPerMinute);
    for (int minute = 1, written = 0; minute <= minutes; ++minute) {
        while (written < minute * LinesPerMinute) {
            for (int i = 0; i < LinesPerBatch; i += 2, written += 2) {
                const auto address = quint8(written / 2 % 16 + 1);
                request.bytes = ModbusFrame::readRequest(address, RegisterMap::LivePollStart,
                                                         RegisterMap::LivePollCount);
                reply.bytes[0] = char(address);
                reply.bytes.truncate(3 + 2 * RegisterMap::LivePollCount);
                ModbusFrame::appendCrc(reply.bytes);
                for (const LineFrame *frame : { &request, &reply })
                    for (const LogTexts::Line &line : LogTexts::frame(port, *frame))
                        page.LogLine(line.text, line.color);
            }
            // What the flush timer of a hidden page does each second (keptLines() flushes first).
            page.keptLines();
            QApplication::processEvents();
        }
        heap.push_back(heapInUseMb() - before);
        if (minute % 10 == 0 || minute == 1)
            std::printf("  minute %3d: %6.2f MB\n", minute, heap.back());
    }
    if (heap.size() < 10)
        return;
    const auto [low, high] = std::minmax_element(heap.begin() + 9, heap.end());
    const auto step
        = std::adjacent_find(heap.begin() + 9, heap.end(), [](double a, double b) { return b - a > 1.0; });
    std::printf(
        "from minute 10 on: %.2f to %.2f MB, a spread of %.2f MB (the window's target: within 2 MB)%s\n",
        *low, *high, *high - *low,
        step != heap.end() ? qPrintable(QStringLiteral("; a step of %1 MB at minute %2")
                                            .arg(*(step + 1) - *step, 0, 'f', 2)
                                            .arg(step - heap.begin() + 2))
                           : "");
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The allocator set up as the window sets it.
    HeapTuning::apply();
    QApplication app(argc, argv);
    heapOverMinutes(120);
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

// One monitoring tick against the pack simulator pacing its replies at 9600 baud, for 1, 4 and 16 packs,
// compared with the wire time of the tick's frames; and the processor time the program uses while it waits
// for a reply that never comes. Prints figures; the simulator runs in the same process.
#include "app/TForm_Main.h"
#include "devices/DeviceTree.h"
#include "link/ModbusFrame.h"
#include "link/SerialLink.h"
#include "monitor/Monitor.h"
#include "sim/PackSimulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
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

struct Setup
{
    QTemporaryDir dir;
    PackSimulator sim;
    std::unique_ptr<TForm_Main> window;
    QString port;

    explicit Setup(int packs)
    {
        sim.setAdvanceInterval(0);
        QList<int> addresses;
        for (int a = 1; a <= packs; ++a)
            addresses << a;
        SimPort::Options options;
        options.baud = Baud;
        port = sim.addPort(addresses, options).slavePath();
        window = std::make_unique<TForm_Main>(dir.path() + QLatin1Char('/'));
        window->context().setDialogResponder(
            [](const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
        window->settings().timing.stateQueryTimeout = 2000;
        DeviceTree *tree = window->context().deviceTree();
        QTreeWidgetItem *node = tree->addPortNode(port);
        for (int a : addresses)
            tree->addPackNode(node, QStringLiteral("Pack%1").arg(a));
        node->setCheckState(0, Qt::Checked);
    }
};

void tick(int packs)
{
    Setup s(packs);
    Monitor *monitor = s.window->context().monitor();
    // Tick 1 reads the identities too; ticks 2 and 3 are plain live polls.
    for (int t = 1; t <= 3; ++t) {
        const bool identity = t == 1;
        const int transactions = packs * (identity ? 2 : 1);
        const double wire = packs * ((8 + 83) * MsPerByte + (identity ? (8 + 51) * MsPerByte : 0.0));
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = cpuMs();
        monitor->TimerSearchTimer();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const double cpu = cpuMs() - cpu0;
        const double target = 1.3 * wire + 20.0 * transactions;
        std::printf("%2d pack(s), tick %d%-11s %3d transactions: %8.1f ms  wire %8.1f ms  target %8.1f ms  %s"
                    "  cpu %6.1f ms\n",
                    packs, t, identity ? " (identity)" : "", transactions, ms, wire, target,
                    ms <= target ? "ok  " : "OVER", cpu);
    }
    s.window->context().link().close();
}

void idleWait()
{
    Setup s(1);
    s.sim.pack(0, 1).faults().silent = true;
    SerialLink &link = s.window->context().link();
    link.openDevicePort(s.port, Baud);
    const int waitMs = 3000;
    link.setExpectedLength(83);
    link.sendReadRequest(ModbusFrame::ReadHolding, 0, 39, 1);
    link.clearReplyReceived();
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = cpuMs();
    s.window->context().transactions().WaitForReply(waitMs, {});
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const double cpu = cpuMs() - cpu0;
    std::printf("waiting %.0f ms for a silent pack: cpu %.1f ms (%.2f %% of one core)\n", ms, cpu,
                100.0 * cpu / ms);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int packs : { 1, 4, 16 })
        tick(packs);
    idleWait();
    return 0;
}

// Random bytes streaming in (a device that streams, a noisy line with monitoring stopped): the processor
// time the program spends on them, side by side with the time they take on the wire at 9600 and 115200
// baud. First the reply assembly alone, fed and asked the way the link does; then the program's own
// receive path on a pseudo-terminal, the serial link alone and the whole main window with its
// communication log, fed as fast as they take the bytes; last short runs paced at the line speed, next to
// what the idle window spends in the same time. Argument: wire seconds (600).
#include "link/ModbusFrame.h"
#include "link/ReplyAssembler.h"
#include "link/SerialLink.h"
#include "present/LogTexts.h"
#include "ui/shell/TForm_Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr double TargetPercent = 1.0;
constexpr double PacedSeconds = 15.0;

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double bytesPerSecond(int baud)
{
    return baud / 10.0; // 8N1: ten bits a byte
}

// What a USB adapter hands over at a time: up to one 16 ms latency period's worth.
int largestPiece(int baud)
{
    return int(bytesPerSecond(baud) * 0.016);
}

// The bytes of `seconds` on the wire, cut into pieces of 1 to largestPiece(baud) bytes.
QList<QByteArray> noise(int baud, double seconds)
{
    QRandomGenerator rng(baud);
    const qsizetype total = qsizetype(bytesPerSecond(baud) * seconds);
    QList<QByteArray> pieces;
    for (qsizetype sent = 0; sent < total;) {
        const qsizetype n = std::min<qsizetype>(rng.bounded(1, largestPiece(baud) + 1), total - sent);
        QByteArray piece(n, Qt::Uninitialized);
        for (char &b : piece)
            b = char(rng.bounded(256));
        pieces.append(piece);
        sent += n;
    }
    return pieces;
}

qsizetype byteCount(const QList<QByteArray> &pieces)
{
    qsizetype n = 0;
    for (const QByteArray &p : pieces)
        n += p.size();
    return n;
}

void report(const char *what, int baud, qsizetype bytes, qsizetype pieces, double cpu, double wire,
            const QString &extra = {})
{
    const double percent = 100.0 * cpu / wire;
    std::printf("%-48s %6d baud %9lld bytes %7lld pieces  cpu %8.3f s  wire %6.0f s  %6.3f %%  %-4s  %s\n",
                what, baud, qlonglong(bytes), qlonglong(pieces), cpu, wire, percent,
                percent < TargetPercent ? "ok" : "OVER", qPrintable(extra));
}

// The live poll of one pack: what the link waits for while monitoring, and keeps after it stops.
PendingRequest livePoll()
{
    return PendingRequest { ModbusFrame::ReadHolding, 0, 39, 1, 83 };
}

void assemblerAlone(int baud, double seconds, bool requestInFlight)
{
    const QList<QByteArray> pieces = noise(baud, seconds);
    const PendingRequest request = requestInFlight ? livePoll() : PendingRequest {};
    ReplyAssembler assembler;
    int largest = 0;
    int frames = 0;
    const double cpu0 = cpuSeconds();
    for (const QByteArray &piece : pieces) {
        assembler.append(piece);
        // As the link's check does: look again after every frame taken out.
        for (;;) {
            const ReplyAssembler::Outcome outcome = assembler.take(request).outcome;
            if (outcome == ReplyAssembler::Outcome::Foreign || outcome == ReplyAssembler::Outcome::Spoiled
                || outcome == ReplyAssembler::Outcome::Exception) {
                ++frames;
                continue;
            }
            break;
        }
        largest = std::max(largest, assembler.size());
    }
    const double cpu = cpuSeconds() - cpu0;
    report(requestInFlight ? "assembly alone, read in flight" : "assembly alone, nothing asked", baud,
           byteCount(pieces), pieces.size(), cpu, seconds,
           QStringLiteral("largest buffer %1 bytes, %2 frames by chance").arg(largest).arg(frames));
}

// A pseudo-terminal whose slave side the program opens as its port.
struct Pty
{
    int master = -1;
    QString slavePath;

    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            qFatal("no pseudo-terminal");
        slavePath = QString::fromLocal8Bit(ptsname(master));
        // The program's requests come back here; nobody answers them.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { ::close(master); }
    void write(const QByteArray &bytes) const
    {
        if (::write(master, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qFatal("short write to the pseudo-terminal");
    }
    void drain() const
    {
        char sink[256];
        while (::read(master, sink, sizeof sink) > 0) { }
    }
};

// The program's receive path on a pseudo-terminal: the serial link alone, or the whole main window, whose
// communication log shows every received piece.
struct Program
{
    QTemporaryDir dir;
    Pty pty;
    std::unique_ptr<TForm_Main> window;
    std::unique_ptr<SerialLink> ownLink;
    SerialLink *link = nullptr;
    qsizetype received = 0;
    int dropped = 0;

    Program(int baud, bool requestInFlight, bool withWindow)
    {
        ownLink = std::make_unique<SerialLink>();
        link = ownLink.get();
        if (withWindow) {
            // The window's communication log shows every line, as it does for the engine's links.
            window = std::make_unique<TForm_Main>(dir.path() + QLatin1Char('/'));
            QObject::connect(link, &SerialLink::incident, &window->context(),
                             [this](const Incident &incident) {
                                 const LogTexts::Line line = LogTexts::incident(incident);
                                 window->context().log(line.text, line.color);
                             });
            QObject::connect(link, &SerialLink::frameLogged, &window->context(),
                             [this](const LineFrame &frame) {
                                 for (const LogTexts::Line &line : LogTexts::frame(pty.slavePath, frame))
                                     window->context().log(line.text, line.color);
                             });
        }
        if (!link->openDevicePort(pty.slavePath, baud))
            qFatal("cannot open %s", qPrintable(pty.slavePath));
        QObject::connect(link, &SerialLink::frameLogged, [this](const LineFrame &frame) {
            if (frame.kind == LineFrame::Kind::Received)
                received += frame.bytes.size();
            else if (frame.kind == LineFrame::Kind::DroppedForeign)
                ++dropped;
        });
        if (requestInFlight) {
            const PendingRequest poll = livePoll();
            link->setExpectedLength(poll.expectedLength);
            link->sendReadRequest(poll.functionCode, poll.startRegister, poll.registerCount,
                                  poll.slaveAddress);
        }
        QApplication::processEvents();
        pty.drain();
    }
    void waitFor(qsizetype bytes)
    {
        while (received < bytes)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    int bufferSize() const { return link->assembler().size(); }
    QString extra(int largest) const
    {
        return QStringLiteral("largest buffer %1 bytes, %2 dropped frames by chance")
            .arg(largest)
            .arg(dropped);
    }
    const char *what() const { return window ? "window (port + log)" : "link alone"; }
};

QString title(const Program &program, const char *how)
{
    return QString::fromLatin1(program.what()) + QStringLiteral(", ") + QString::fromLatin1(how);
}

// Every piece is written once the program has taken the one before: as fast as it goes, piece by piece.
void receivePathFullSpeed(int baud, double seconds, bool requestInFlight, bool withWindow)
{
    const QList<QByteArray> pieces = noise(baud, seconds);
    Program program(baud, requestInFlight, withWindow);
    int largest = 0;
    qsizetype written = 0;
    const double cpu0 = cpuSeconds();
    for (const QByteArray &piece : pieces) {
        program.pty.write(piece);
        written += piece.size();
        program.waitFor(written);
        largest = std::max(largest, program.bufferSize());
    }
    const double cpu = cpuSeconds() - cpu0;
    report(qPrintable(title(program, requestInFlight ? "read in flight" : "nothing asked")), baud, written,
           pieces.size(), cpu, seconds, program.extra(largest));
}

// The bytes arrive at the line speed, 16 ms worth at a time; processor time over the time taken, net of
// `idlePercent`. With idlePercent < 0: no bytes at all, what the run costs anyway; returns the percentage.
double receivePathPaced(int baud, double seconds, bool withWindow, double idlePercent)
{
    const bool idle = idlePercent < 0;
    const QByteArray all = idle ? QByteArray() : noise(baud, seconds).join();
    Program program(baud, true, withWindow);
    const qsizetype perTick = largestPiece(baud);
    const int ticks = int(seconds * 1000 / 16);
    qsizetype written = 0;
    int largest = 0;
    int tickCount = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(16);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++tickCount > ticks) {
            loop.quit();
            return;
        }
        largest = std::max(largest, program.bufferSize());
        const QByteArray piece = all.mid(written, perTick);
        if (!piece.isEmpty())
            program.pty.write(piece);
        written += piece.size();
    });
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = cpuSeconds();
    tick.start();
    loop.exec();
    program.waitFor(written);
    const double cpu = cpuSeconds() - cpu0;
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const double percent = 100.0 * cpu / elapsed;
    if (idle) {
        report(qPrintable(title(program, "no bytes, same pace")), baud, 0, 0, cpu, elapsed);
        return percent;
    }
    report(qPrintable(title(program, "at line speed, net")), baud, written, ticks,
           cpu - idlePercent / 100.0 * elapsed, elapsed,
           QStringLiteral("gross %1 %, ").arg(percent, 0, 'f', 3) + program.extra(largest));
    return percent;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 600.0;
    std::printf("%.0f s of random bytes on the wire; pieces of 1 to 16 ms worth; target under %.0f %% of the "
                "wire time\n",
                seconds, TargetPercent);
    for (int baud : { 9600, 115200 }) {
        assemblerAlone(baud, seconds, true);
        assemblerAlone(baud, seconds, false);
    }
    for (int baud : { 9600, 115200 }) {
        receivePathFullSpeed(baud, seconds, true, false);
        receivePathFullSpeed(baud, seconds, true, true);
        receivePathFullSpeed(baud, seconds, false, true);
    }
    std::printf("Paced at the line speed for %.0f s; processor time net of the same run with no bytes:\n",
                PacedSeconds);
    for (bool withWindow : { false, true }) {
        const double idle = receivePathPaced(9600, PacedSeconds, withWindow, -1);
        for (int baud : { 9600, 115200 })
            receivePathPaced(baud, PacedSeconds, withWindow, idle);
    }
    return 0;
}

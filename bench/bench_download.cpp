// The download of a pack's whole memory (640 records) against the pack simulator pacing requests and replies
// at 9600 baud (in this process, in a thread of its own), into the local database, beside its wire time (the
// physical limit) and mbpoll reading as many blocks of the same size on the same simulator (its start-up
// left out: the difference between a run of 640 reads and a run of one). Also the pause between a record's
// reply and the next request.
// Usage: bench_download [records]   (default 640)
#include "BenchClock.h"
#include "Mbpoll.h"
#include "SimThread.h"
#include "engine/Engine.h"
#include "storage/StoredRecord.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Baud = 9600;
// A record: 8 request bytes, 5 + 2 x 28 reply bytes.
const double RecordWireMs = BenchClock::wireMs(8 + 5 + 2 * StoredRecord::Words, Baud);

struct Download
{
    double wallMs = -1;
    int stored = 0;
    double pauseMs = -1;
};

double medianMs(const std::vector<qint64> &ns)
{
    std::vector<double> ms;
    for (qint64 v : ns)
        ms.push_back(double(v) / 1e6);
    return ms.empty() ? -1 : BenchClock::median(ms);
}

Download ours(int records)
{
    SimThread sim;
    const QString port = sim.addPort({ 1 }, Baud);
    sim.setRecordCount(0, 1, records);
    QTemporaryDir dir;
    Engine engine(dir.path() + QLatin1Char('/'));
    TimingSettings timing;
    timing.stateQueryTimeout = 1000;
    engine.setTiming(timing);
    engine.setBaudRate(Baud);
    engine.openDatabase();
    Download result;
    QEventLoop loop;
    QObject::connect(&engine, &Engine::downloadFinished, &loop, [&](const DownloadEnd &end) {
        result.stored = end.stored;
        loop.quit();
    });
    const qint64 start = BenchClock::nowNs();
    engine.startDownload({ port, QStringLiteral("1"), 1 }, 1, records);
    loop.exec();
    result.wallMs = BenchClock::sinceMs(start);
    result.pauseMs = medianMs(sim.replyToRequestNs());
    return result;
}

Download theirs(int records)
{
    if (Mbpoll::program().isEmpty())
        return {};
    SimThread sim;
    const QString port = sim.addPort({ 1 }, Baud);
    const auto wall = [&](int reads) {
        const ChildRun run = ChildRun::run(
            { Mbpoll::read(port, Baud, Mbpoll::repeated(1, reads), 512, StoredRecord::Words, 1.0) });
        if (!run.allSucceeded || Mbpoll::failures(run.output) > 0) {
            std::fprintf(stderr, "mbpoll failed:\n%s\n", run.output.right(400).constData());
            return -1.0;
        }
        return run.wallMs;
    };
    const double one = wall(1);
    sim.clearRequests();
    const double all = wall(records);
    if (one < 0 || all < 0)
        return {};
    // The single read's own exchange stays in: the difference drops the start-up only.
    return { all - one + RecordWireMs, records, medianMs(sim.replyToRequestNs()) };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 640) : 640;
    const Download own = ours(records);
    const Download peer = theirs(records);
    const double wire = records * RecordWireMs;
    std::printf("%d records at 9600 baud, paced by the simulator\n", records);
    std::printf("%-30s %12s %12s %12s   %s\n", "figure", "ours", "wire", "mbpoll", "target");
    const auto peerText = [](double value, const char *format) {
        static char text[32];
        if (value < 0)
            return "-";
        std::snprintf(text, sizeof text, format, value);
        return static_cast<const char *>(text);
    };
    std::printf("%-30s %9.1f ms %9.1f ms %12s   <= 1.03 x wire %s\n", "download", own.wallMs, wire,
                peerText(peer.wallMs, "%.1f ms"), own.wallMs <= 1.03 * wire ? "met" : "MISSED");
    std::printf("%-30s %9.3f    %9.3f    %12s\n", "ratio to wire", own.wallMs / wire, 1.0,
                peerText(peer.wallMs / wire, "%.3f"));
    std::printf("%-30s %9.3f ms %12s %12s   < 0.5 ms %s\n", "pause, reply to next request", own.pauseMs, "0",
                peerText(peer.pauseMs, "%.3f ms"), own.pauseMs >= 0 && own.pauseMs < 0.5 ? "met" : "MISSED");
    std::printf("records stored: %d of %d\n", own.stored, records);
    if (Mbpoll::program().isEmpty())
        std::printf("mbpoll not installed (apt-get install mbpoll for its figures)\n");
    return 0;
}

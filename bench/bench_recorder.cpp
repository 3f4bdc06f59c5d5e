// Bytes written to disk per history row: 16 packs polled for N ticks into a real database file, with a
// commit per row (as the recorder used to write), a commit per tick (the recorder following the history
// page), and the recorder as it runs otherwise: each tick journaled, a commit every 30 ticks. Figures
// come from /proc/self/io: write_bytes (pages the process dirtied in files, what the disk will get) and
// wchar (everything handed to write calls). Usage: bench_recorder [ticks] [folder on the disk to measure]
#include "base/Language.h"
#include "link/ModbusFrame.h"
#include "pack/ReplyDecoder.h"
#include "storage/Database.h"
#include "storage/HistoryRecorder.h"
#include "storage/HistoryRow.h"
#include "storage/TableLayout.h"
#include "storage/TrendSummary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Packs = 16;

struct Io
{
    qint64 writeBytes = 0;
    qint64 wchar = 0;
};

Io readIo()
{
    Io io;
    QFile file(QStringLiteral("/proc/self/io"));
    if (!file.open(QIODevice::ReadOnly))
        return io;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() != 2)
            continue;
        if (parts[0] == "write_bytes")
            io.writeBytes = parts[1].trimmed().toLongLong();
        else if (parts[0] == "wchar")
            io.wchar = parts[1].trimmed().toLongLong();
    }
    return io;
}

QByteArray pollReply(quint8 address, int tick)
{
    QByteArray reply;
    reply.append(char(address)).append(char(3)).append(char(78));
    for (int r = 0; r < 39; ++r) {
        const quint16 v = quint16(r >= 2 && r <= 17 ? 3200 + (tick + r) % 100
                                      : r == 0      ? 52000 + tick % 500
                                      : r == 24     ? 80
                                                    : 1 + r);
        reply.append(char(v >> 8)).append(char(v & 0xFF));
    }
    ModbusFrame::appendCrc(reply);
    return reply;
}

struct Run
{
    Io io;
    double ms = 0;
    qint64 rows = 0;
    qint64 textBytes = 0;
    qint64 fileBytes = 0;
};

enum class Mode { PerRow, PerTick, Journal, JournalWithoutTrend };

// Polls of `ticks` ticks of 16 packs, the recorder flushed at each tick end.
Run record(const QString &folder, int ticks, Mode mode)
{
    const QString programDir = folder + u'/';
    ReplyDecoder decoder;
    // The language files of the source tree give the state texts.
    Language language(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../data"),
                      QStringLiteral("China"));
    Run run;
    Database db;
    db.openOrCreate(programDir);
    // The insert cost of the trend summary: the same rows without its trigger.
    if (mode == Mode::JournalWithoutTrend)
        QSqlQuery(db.connection()).exec(QStringLiteral("drop trigger ") + TrendSummary::triggerName());
    HistoryRecorder recorder(decoder, language, db);
    recorder.setFollowing(mode == Mode::PerTick);
    if (mode == Mode::PerRow) {
        QObject::disconnect(&decoder, &ReplyDecoder::historyRowRequested, &recorder, nullptr);
        QObject::connect(&decoder, &ReplyDecoder::historyRowRequested, &db, [&] {
            const QStringList row = HistoryRow::of(decoder.values(), decoder.identities(), language).texts();
            db.appendRow(TableLayout::Table::WorkTable, row);
        });
    }
    QObject::connect(&decoder, &ReplyDecoder::historyRowRequested, &db, [&] {
        const QStringList row = HistoryRow::of(decoder.values(), decoder.identities(), language).texts();
        for (const QString &value : row)
            run.textBytes += value.toUtf8().size();
        ++run.rows;
    });
    for (int pack = 1; pack <= Packs; ++pack)
        decoder.identities().update(QStringLiteral("ttyUSB0"), QString::number(pack),
                                    QStringLiteral("CV-16S-100AH"), QStringLiteral("V1.2"),
                                    QStringLiteral("SN2024050100%1").arg(pack, 4, 10, QChar(u'0')));
    const PendingRequest poll { 3, 0, 39, 1, 83 };
    const Io before = readIo();
    QElapsedTimer timer;
    timer.start();
    for (int tick = 0; tick < ticks; ++tick) {
        for (int pack = 1; pack <= Packs; ++pack)
            decoder.decodeReadReply(pollReply(quint8(pack), tick), poll, QStringLiteral("ttyUSB0"),
                                    QStringLiteral("ttyUSB0"), QStringLiteral("1"));
        recorder.flush();
    }
    recorder.commit();
    // Closing folds the write-ahead log into the file: those writes belong to the rows too.
    db.close();
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    const Io after = readIo();
    run.io = { after.writeBytes - before.writeBytes, after.wchar - before.wchar };
    run.fileBytes = QFileInfo(Database::filePath(programDir)).size();
    return run;
}

void print(const char *name, const Run &run)
{
    const double rows = double(qMax<qint64>(1, run.rows));
    std::printf("%-28s %7lld rows  text %5.0f B/row  file %6.0f B/row  write_bytes %8.0f B/row  "
                "wchar %8.0f B/row  %6.0f ms\n",
                name, run.rows, double(run.textBytes) / rows, double(run.fileBytes) / rows,
                double(run.io.writeBytes) / rows, double(run.io.wchar) / rows, run.ms);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int ticks = argc > 1 ? QByteArray(argv[1]).toInt() : 900;
    // The default temporary folder may be in memory, where nothing counts as written to disk.
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();
    std::printf("%d ticks of %d packs into %s\n", ticks, Packs, qPrintable(base));
    const std::pair<Mode, const char *> modes[]
        = { { Mode::PerRow, "one commit per row (before)" },
            { Mode::PerTick, "one commit per tick" },
            { Mode::Journal, "journal, commit per 30 ticks" },
            { Mode::JournalWithoutTrend, "same without trend summary" } };
    for (const auto &[mode, name] : modes) {
        QTemporaryDir dir(base + QStringLiteral("/bench_recorder-XXXXXX"));
        if (!dir.isValid()) {
            std::printf("cannot make a folder in %s\n", qPrintable(base));
            return 1;
        }
        print(name, record(dir.path(), ticks, mode));
    }
    return 0;
}

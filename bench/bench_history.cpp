// Figures for the history pages on a WorkTable of 1 000 000 rows (16 packs, about three days).
#include "BenchClock.h"
#include "base/Language.h"
#include "engine/EngineThread.h"
#include "link/ModbusFrame.h"
#include "pack/ReplyDecoder.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/HistoryRecorder.h"
#include "storage/LazySqlModel.h"
#include "storage/TableExporter.h"
#include "storage/TableLayout.h"
#include "ui/common/AppContext.h"
#include "ui/records/HistoryPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Takes the number after the key, in kB: for "VmRSS:" a line "VmRSS:   123456 kB" gives 123456.
// The key needs its colon, or the colon would be parsed as part of the number and give 0. -1 means
// that the file could not be opened or has no such key.
long vmKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Processor time of the whole process, to tell our work from a busy machine.
struct Cpu
{
    double start = now();
    static double now() { return BenchClock::processCpuMs(); }
    double ms() const { return now() - start; }
    void restart() { start = now(); }
};

// A failed query counts as 0 rows, so main then goes on to generate them.
int rowCount(Database &db)
{
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral("select count(*) from WorkTable"));
    return q.next() ? q.value(0).toInt() : 0;
}

// Builds one insert fed by a recursive counter i that runs from 0 up to the bound value, so
// binding rows - 1 gives exactly that many rows. The values meet columnNames() by position alone:
// 16 listed first, 4 from the s loop, 16 from the c loop and 5 at the end, 41 in all. A change in
// the table's columns must be followed here.
QString generateStatement()
{
    // In the time value i/16 is an integer division, so sixteen consecutive rows share a time and
    // the next sixteen come 4 s later; row 999999 lies 62499 * 4 = 249996 s after the start, about
    // 2.9 days.
    QStringList columns = TableLayout::columnNames(TableLayout::Table::WorkTable);
    QStringList values {
        QStringLiteral("'ttyUSB0_'||(i%16+1)"),
        QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', '2024-03-04 08:00:00', '+'||(i/16*4)||' seconds')"),
        QStringLiteral("'充电'"),
        QStringLiteral("'Off'"),
        QStringLiteral("'0000'"),
        QStringLiteral("'0005'"),
        QStringLiteral("'0000'"),
        QStringLiteral("100+i%16"),
        QStringLiteral("printf('%.3f', (i%5000)/100.0)"),
        QStringLiteral("'100'"),
        QStringLiteral("printf('%.3f', 48+(i%9000)/1000.0)"),
        QStringLiteral("i%101"),
        QStringLiteral("'100'"),
        QStringLiteral("'25'"),
        QStringLiteral("'24'"),
        QStringLiteral("'26'")
    };
    // arg() fills only the lowest-numbered marker, %1, so the %10 here and the %300 below stay in
    // the text as SQL's modulo. For s = 3 this yields 20+(i+3)%10, from 20 to 29.
    for (int s = 0; s < 4; ++s)
        values.append(QStringLiteral("20+(i+%1)%10").arg(s));
    // c * 13 shifts the columns against each other: at i = 100 the second one gets (700 + 13) %
    // 300 = 113, that is 3.313.
    for (int c = 0; c < 16; ++c)
        values.append(QStringLiteral("printf('%.3f', 3.2+((i*7+%1)%300)/1000.0)").arg(c * 13));
    values << QStringLiteral("'100'") << QStringLiteral("'87'") << QStringLiteral("'CV-16S-100AH'")
           << QStringLiteral("'V1.2'") << QStringLiteral("printf('SN20240501%06d', i%16+1)");
    return QStringLiteral(
               "with recursive n(i) as (select 0 union all select i+1 from n where i < ?) insert into "
               "WorkTable(")
        + columns.join(u',') + QStringLiteral(") select ") + values.join(u',') + QStringLiteral(" from n");
}

// A live poll reply of one pack, as the line delivers it.
QByteArray pollReply(quint8 address, int i)
{
    // Three header bytes (address, function 3, byte count 78 = 2 x 39), 39 registers with the high
    // byte first, then the CRC: 83 bytes.
    QByteArray reply;
    reply.append(char(address)).append(char(3)).append(char(78));
    for (int r = 0; r < 39; ++r) {
        // The values move with i so that successive replies differ: for i = 7 register 2 holds
        // 3200 + 9 = 3209, sent as 0C 89.
        quint16 v = quint16(r >= 2 && r <= 17 ? 3200 + (i + r) % 100
                                : r == 0      ? 5200 + i % 50
                                : r == 24     ? 80
                                              : 1);
        reply.append(char(v >> 8)).append(char(v & 0xFF));
    }
    ModbusFrame::appendCrc(reply);
    return reply;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    // A second argument keeps the database in that folder, so later runs skip the generation.
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    const QString programDir = folder + u'/';

    EngineThread engine(programDir);
    ReplyDecoder decoder;
    // The language files of the source tree give the state texts.
    Language language(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../data"),
                      QStringLiteral("China"));
    ProgramSettings settings;
    AppContext ctx(engine, language, settings);
    ctx.setProgramDir(programDir);
    // Answers Yes at once to whatever it is asked, so no message box waits for an operator in the
    // middle of a timed step.
    ctx.dialogs().setResponder(
        [](const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) { return QMessageBox::Yes; });
    // panel3 is read back below: its text goes into the lines printed for both queries.
    QLabel labelBar, panel0, panel3;
    ctx.statusBar().setWidgets(&labelBar, &panel0, &panel3, nullptr);

    Database db;
    std::printf("open/create: %s\n",
                db.openOrCreate(programDir) == Database::Opening::Opened ? "opened" : "failed");
    ctx.setDatabase(&db);
    // main hands the recorder no values itself: given the decoder here, it takes the decoded polls
    // from there, and the loop below only calls flush().
    HistoryRecorder recorder(decoder, language, db);

    QElapsedTimer t;
    t.start();
    Cpu cpu;
    if (rowCount(db) < rows) {
        // One transaction, one prepared statement: 16 packs polled every 4 s from 2024-03-04 08:00.
        QSqlQuery q(db.connection());
        db.connection().transaction();
        q.prepare(generateStatement());
        q.bindValue(0, rows - 1);
        if (!q.exec())
            std::printf("generate failed: %s\n", qPrintable(q.lastError().text()));
        db.connection().commit();
        std::printf("generate %d rows: %.0f ms wall, %.0f ms cpu\n", rows, ms(t), cpu.ms());
    }
    std::printf("rows in WorkTable: %d\n", rowCount(db));

    HistoryPage page(ctx);
    page.resize(1100, 560);
    page.show();
    // The first layout and paint happen here, outside the timings that follow.
    QCoreApplication::processEvents();
    QTableView *grid = page.grid();

    // Opened twice: the first pass may meet cold caches, the second finds what the first one left
    // in them.
    for (int run = 0; run < 2; ++run) {
        t.restart();
        cpu.restart();
        page.pageShown();
        // repaint() draws at once, whereas update() would wait for the event loop and fall outside
        // the measured time.
        grid->repaint();
        // An invalid current index has row -1, so "row 0 current" means that no row is current.
        std::printf("page open + last rows: %.0f ms wall, %.0f ms cpu (%d rows, row %d current)\n", ms(t),
                    cpu.ms(), page.model()->rowCount(), grid->currentIndex().row() + 1);
    }

    // Names and types must match the page's widgets, since findChild() returns null for a miss.
    // With the default million rows this day holds 86400 / 4 = 21600 rows of ttyUSB0_5 and 345600
    // of all sixteen packs, the difference between the two queries below.
    page.findChild<QCheckBox *>(QStringLiteral("CDate"))->setChecked(true);
    page.findChild<QCheckBox *>(QStringLiteral("CAddr"))->setChecked(true);
    page.findChild<QDateEdit *>(QStringLiteral("HistoryDate"))->setDate(QDate(2024, 3, 5));
    page.findChild<QDateEdit *>(QStringLiteral("EndHistoryDate"))->setDate(QDate(2024, 3, 5));
    page.findChild<QComboBox *>(QStringLiteral("SelectEditAddr"))->setEditText(QStringLiteral("ttyUSB0_5"));
    t.restart();
    cpu.restart();
    // click() calls directly connected slots before it returns, so the handler's work falls inside
    // the measured time.
    page.findChild<QPushButton *>(QStringLiteral("BtnQuery"))->click();
    grid->repaint();
    std::printf("date-and-address query: %.0f ms wall, %.0f ms cpu (%s)\n", ms(t), cpu.ms(),
                qPrintable(panel3.text()));

    page.findChild<QCheckBox *>(QStringLiteral("CAddr"))->setChecked(false);
    t.restart();
    cpu.restart();
    page.findChild<QPushButton *>(QStringLiteral("BtnQuery"))->click();
    grid->repaint();
    std::printf("date query: %.0f ms wall, %.0f ms cpu (%s)\n", ms(t), cpu.ms(), qPrintable(panel3.text()));

    page.pageShown();
    // Three different columns, because setSortIndicator() does nothing when column and order are
    // already the current ones.
    for (const auto &[column, order] :
         { std::pair { 11, Qt::DescendingOrder }, std::pair { 26, Qt::AscendingOrder },
           std::pair { 2, Qt::DescendingOrder } }) {
        t.restart();
        cpu.restart();
        grid->horizontalHeader()->setSortIndicator(column, order);
        // Brings the first rows of the new order into view, so that the repaint has to draw them.
        grid->scrollToTop();
        grid->repaint();
        std::printf("sort by %s: %.0f ms wall, %.0f ms cpu\n", qPrintable(page.model()->query().orderBy),
                    ms(t), cpu.ms());
    }

    page.pageShown();
    grid->repaint();
    QCoreApplication::processEvents();
    std::printf("memory with the page shown: VmRSS %ld kB\n", vmKb("VmRSS:"));

    // Answered polls of 16 packs, decoded and recorded a tick at a time, with the page shown and following
    // them.
    std::vector<double> times;
    std::vector<double> cpuTimes;
    // Has to agree with pollReply(): function 3, 39 registers and a reply of 83 bytes.
    const PendingRequest poll { 3, 0, 39, 1, 83 };
    // 2000 is 125 full ticks of 16, so the last poll ends with a flush and no tick is left half
    // done.
    for (int i = 0; i < 2000; ++i) {
        // Built before the clocks restart, so making the reply is not counted.
        const QByteArray reply = pollReply(quint8(i % 16 + 1), i);
        t.restart();
        cpu.restart();
        decoder.decodeReadReply(reply, poll, QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB0"),
                                QStringLiteral("1"));
        // The tick of 16 polls ends: its rows are written.
        if (i % 16 == 15)
            recorder.flush();
        times.push_back(ms(t));
        cpuTimes.push_back(cpu.ms());
    }
    // Only one sample in sixteen contains a flush, 125 of 2000 or 6.25 %. The median, element
    // 1000, therefore tells of decoding, while p99, element 1980, shows the writing of a tick, as
    // long as a flush costs more than a decode.
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    std::printf(
        "decode and record a poll (%zu polls): p50 %.3f ms, p99 %.3f ms, max %.3f ms wall; p99 %.3f ms cpu\n",
        times.size(), times[times.size() / 2], times[times.size() * 99 / 100], times.back(),
        cpuTimes[cpuTimes.size() * 99 / 100]);

    // The export as the operator runs it, with its progress dialog; memory sampled while it runs.
    long peak = 0;
    // Fires only while events are processed during the click() below; without that, peak would
    // stay 0.
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &sampler,
                     [&peak] { peak = std::max(peak, vmKb("VmRSS:")); });
    sampler.start(50);
    // In the temporary folder even when the database is kept elsewhere, so it is deleted at the
    // end.
    const QString csv = temporary.path() + QStringLiteral("/export.csv");
    // Takes the place of a file dialog, which would wait for an operator.
    page.setFileChooser([&csv](const QString &) {
        return TablePage::ExportChoice { csv, TableExporter::Format::Csv };
    });
    t.restart();
    cpu.restart();
    page.findChild<QPushButton *>(QStringLiteral("BtnExprot"))->click();
    // Kept aside for the ratio at the end, because t is restarted for the peer.
    const double ours = ms(t);
    std::printf(
        "export %d rows to csv: %.0f ms wall, %.0f ms cpu, %lld bytes, VmRSS during export up to %ld kB\n",
        page.model()->rowCount(), ours, cpu.ms(), QFile(csv).size(), peak);
    // The peer: the sqlite3 tool writing the same table as CSV (its own process, so wall time).
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::printf("sqlite3 not installed: no peer figure for the export\n");
        return 0;
    }
    QProcess peer;
    // Straight into a file, so the tool writes to disk as well and QProcess does not collect the
    // whole table in this process's memory.
    peer.setStandardOutputFile(temporary.path() + QStringLiteral("/peer.csv"));
    // Restarted before the launch, so the tool's start-up counts in its time.
    t.restart();
    peer.start(sqlite3,
               { QStringLiteral("-csv"), QStringLiteral("-header"), Database::filePath(programDir),
                 QStringLiteral("select * from WorkTable") });
    // -1 waits without limit; the default gives up after 30 seconds and would cut the figure
    // short.
    peer.waitForFinished(-1);
    const double theirs = ms(t);
    std::printf("sqlite3 -csv of the same table: %.0f ms wall; ours %.2f x (goal <= 1.3 x)\n", theirs,
                ours / theirs);
    return 0;
}

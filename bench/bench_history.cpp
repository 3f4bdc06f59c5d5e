// Figures for the history pages on a WorkTable of 1 000 000 rows (16 packs, about three days).
#include "records/Database.h"
#include "records/LazySqlModel.h"
#include "records/TableExporter.h"
#include "records/TableLayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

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
    static double now()
    {
        timespec ts {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    }
    double ms() const { return now() - start; }
    void restart() { start = now(); }
};

int rowCount(Database &db)
{
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral("select count(*) from WorkTable"));
    return q.next() ? q.value(0).toInt() : 0;
}

QString generateStatement()
{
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
    for (int s = 0; s < 4; ++s)
        values.append(QStringLiteral("20+(i+%1)%10").arg(s));
    for (int c = 0; c < 16; ++c)
        values.append(QStringLiteral("printf('%.3f', 3.2+((i*7+%1)%300)/1000.0)").arg(c * 13));
    values << QStringLiteral("'100'") << QStringLiteral("'87'") << QStringLiteral("'CV-16S-100AH'")
           << QStringLiteral("'V1.2'") << QStringLiteral("printf('SN20240501%06d', i%16+1)");
    return QStringLiteral(
               "with recursive n(i) as (select 0 union all select i+1 from n where i < ?) insert into "
               "WorkTable(")
        + columns.join(u',') + QStringLiteral(") select ") + values.join(u',') + QStringLiteral(" from n");
}

QStringList pollRow(int pack, const QDateTime &at, int i)
{
    QStringList row { QStringLiteral("ttyUSB0_%1").arg(pack),
                      at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                      QStringLiteral("充电"),
                      QStringLiteral("Off"),
                      QStringLiteral("0000"),
                      QStringLiteral("0005"),
                      QStringLiteral("0000"),
                      QString::number(100 + pack),
                      QStringLiteral("%1.%2").arg(i % 50).arg(i % 1000, 3, 10, QLatin1Char('0')),
                      QStringLiteral("100"),
                      QStringLiteral("52.%1").arg(i % 1000, 3, 10, QLatin1Char('0')),
                      QString::number(i % 101),
                      QStringLiteral("100"),
                      QStringLiteral("25"),
                      QStringLiteral("24"),
                      QStringLiteral("26") };
    for (int s = 0; s < 4; ++s)
        row.append(QString::number(20 + (i + s) % 10));
    for (int c = 0; c < 16; ++c)
        row.append(QStringLiteral("3.%1").arg(200 + (i * 7 + c * 13) % 300));
    row << QStringLiteral("100") << QStringLiteral("87") << QStringLiteral("CV-16S-100AH")
        << QStringLiteral("V1.2") << QStringLiteral("SN2024050100%1").arg(pack, 4, 10, QLatin1Char('0'));
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    // A second argument keeps the database in that folder, so later runs skip the generation.
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    const QString programDir = folder + u'/';

    Database db;
    std::printf("open/create: %s\n", qPrintable(db.openOrCreate(programDir)));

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

    LazySqlModel model;
    model.setDatabase(&db);
    QTableView view;
    view.setModel(&model);
    view.resize(1000, 500);
    view.show();
    QCoreApplication::processEvents();

    const auto pageOpen = [&] {
        t.restart();
        cpu.restart();
        QStringList addresses;
        QSqlQuery q(db.connection());
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT DISTINCT Address from WorkTable order by Address"));
        while (q.next())
            addresses.append(q.value(0).toString());
        q.finish();
        model.setQuery({ QStringLiteral("WorkTable"), {}, {}, QStringLiteral("Date_Time") });
        view.scrollToBottom();
        view.setCurrentIndex(model.index(model.rowCount() - 1, 0));
        view.repaint();
        return ms(t);
    };
    for (int run = 0; run < 2; ++run) {
        const double wall = pageOpen();
        std::printf("page open + last rows: %.0f ms wall, %.0f ms cpu (%d rows)\n", wall, cpu.ms(),
                    model.rowCount());
    }
    std::printf("last row: %s\n", qPrintable(model.rowTexts(model.rowCount() - 1).mid(0, 3).join(u' ')));

    t.restart();
    cpu.restart();
    model.setQuery({ QStringLiteral("WorkTable"),
                     QStringLiteral("Date_Time<=:e_date and Date_Time>=:b_date and Address=:Address"),
                     { { QStringLiteral("e_date"), QStringLiteral("2024-03-05 23:59:59") },
                       { QStringLiteral("b_date"), QStringLiteral("2024-03-05 00:00:00") },
                       { QStringLiteral("Address"), QStringLiteral("ttyUSB0_5") } },
                     QStringLiteral("Address,Date_Time") });
    view.scrollToBottom();
    view.repaint();
    std::printf("date-and-address query: %.0f ms wall, %.0f ms cpu (%d rows)\n", ms(t), cpu.ms(),
                model.rowCount());

    t.restart();
    cpu.restart();
    model.setQuery({ QStringLiteral("WorkTable"),
                     QStringLiteral("Date_Time<=:e_date and Date_Time>=:b_date"),
                     { { QStringLiteral("e_date"), QStringLiteral("2024-03-05 23:59:59") },
                       { QStringLiteral("b_date"), QStringLiteral("2024-03-05 00:00:00") } },
                     QStringLiteral("Address,Date_Time") });
    view.repaint();
    std::printf("date query: %.0f ms wall, %.0f ms cpu (%d rows)\n", ms(t), cpu.ms(), model.rowCount());

    model.setQuery({ QStringLiteral("WorkTable"), {}, {}, QStringLiteral("Date_Time") });
    for (const auto &[column, order] :
         { std::pair { 11, Qt::DescendingOrder }, std::pair { 26, Qt::AscendingOrder },
           std::pair { 2, Qt::DescendingOrder } }) {
        t.restart();
        cpu.restart();
        model.sort(column, order);
        view.scrollToTop();
        view.repaint();
        std::printf("sort by %s%s: %.0f ms wall, %.0f ms cpu\n", qPrintable(model.columnNames().at(column)),
                    order == Qt::DescendingOrder ? " DESC" : "", ms(t), cpu.ms());
    }

    model.setQuery({ QStringLiteral("WorkTable"), {}, {}, QStringLiteral("Date_Time") });
    view.scrollToBottom();
    view.repaint();
    QCoreApplication::processEvents();
    std::printf("memory with the page shown: VmRSS %ld kB\n", vmKb("VmRSS:"));

    std::vector<double> times;
    std::vector<double> cpuTimes;
    const QDateTime later(QDate(2024, 3, 8), QTime(0, 0));
    for (int i = 0; i < 2000; ++i) {
        const QStringList row = pollRow(i % 16 + 1, later.addSecs(i), i);
        t.restart();
        cpu.restart();
        db.appendRow(TableLayout::Table::WorkTable, row);
        times.push_back(ms(t));
        cpuTimes.push_back(cpu.ms());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    std::printf("append cpu: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", cpuTimes[cpuTimes.size() / 2],
                cpuTimes[cpuTimes.size() * 99 / 100], cpuTimes.back());
    std::printf("append a poll row (page shown, %zu rows): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                times.size(), times[times.size() / 2], times[times.size() * 99 / 100], times.back());

    long peak = 0;
    t.restart();
    cpu.restart();
    const QString csv = temporary.path() + QStringLiteral("/export.csv");
    const int total = model.rowCount();
    const auto result = TableExporter::write(
        TableExporter::Format::Csv, csv, model.columnNames(), total,
        [&](int first, int count) { return model.fetchRows(first, count); },
        [&](qint64 done, qint64) {
            if (done % 65536 < TableExporter::BlockRows)
                peak = std::max(peak, vmKb("VmRSS:"));
            return true;
        });
    std::printf("export %d rows to csv: %.0f ms wall, %.0f ms cpu, ok %d, %lld bytes, VmRSS during export up "
                "to %ld kB\n",
                total, ms(t), cpu.ms(), int(result.ok), QFile(csv).size(), peak);
    return 0;
}

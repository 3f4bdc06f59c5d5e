// Trend chart of one pack from a WorkTable of 1 000 000 rows over a year: time from the request to the
// drawn chart and the number of points drawn, for a week and for the whole year.
#include "storage/Database.h"
#include "storage/TrendQuery.h"
#include "storage/TrendSummary.h"
#include "storage/TrendSummaryFill.h"
#include "ui/overview/TrendChartView.h"
#include "ui/overview/TrendDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int Rows = 1000000;
const QString Pack = QStringLiteral("/dev/ttyUSB0_1");

// Inserts Rows rows through one prepared statement, with times spread evenly from first over
// spanSecs. It gives false when the statement cannot be prepared, a row is refused or the commit
// fails, and main() then stops before measuring.
bool fill(Database &database, const QDateTime &first, qint64 spanSecs)
{
    QSqlDatabase db = database.connection();
    QSqlQuery q(db);
    // One transaction holds all the inserts. Without it each of the million rows would be
    // committed on its own, which takes far longer.
    q.exec(QStringLiteral("begin"));
    QStringList columns { QStringLiteral("Address"),       QStringLiteral("Date_Time"),
                          QStringLiteral("Total_Voltage"), QStringLiteral("Current_I"),
                          QStringLiteral("SOC"),           QStringLiteral("Temp_MAX") };
    // The names run from Vol_Cell01 to Vol_Cell16, the number padded with a zero to two digits.
    for (int c = 1; c <= 16; ++c)
        columns << QStringLiteral("Vol_Cell%1").arg(c, 2, 10, QLatin1Char('0'));
    // One mark per column. The values are bound by position, so the addBindValue() calls below
    // must keep the order of columns.
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    if (!q.prepare(QStringLiteral("insert into WorkTable(") + columns.join(u',') + QStringLiteral(") values(")
                   + marks.join(u',') + u')'))
        return false;
    for (int i = 0; i < Rows; ++i) {
        // Multiplying before dividing keeps the fraction of a second per row: a year gives 31.536
        // s, so rows 0, 1 and 2 fall at 0, 31 and 63 s. The product reaches about 3.2e13 and needs
        // the 64 bits of spanSecs.
        const QDateTime at = first.addSecs(spanSecs * i / Rows);
        // Climbs from 0 to just under 1 over 2880 rows, about 25 hours at a year's spacing, then
        // starts again. Halfway, at row 1440, it is 0.5 and gives 51.5 V, 0 A and 50 % SOC.
        const double day = (i % 2880) / 2880.0;
        q.addBindValue(Pack);
        q.addBindValue(at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        q.addBindValue(QString::number(50 + 3 * day, 'f', 3));
        q.addBindValue(QString::number(20 - 40 * day, 'f', 3));
        q.addBindValue(QString::number(int(100 * day)));
        q.addBindValue(QString::number(25 + i % 9));
        // Cells lie between 3.200 and 3.239 V and are shifted against each other by 7 mV steps: in
        // row 0 cell 1 has 3.207 and cell 6 has 3.202, since 42 % 40 is 2. The lowest and highest
        // cell therefore change from row to row.
        for (int c = 1; c <= 16; ++c)
            q.addBindValue(QString::number(3.2 + 0.001 * ((i + c * 7) % 40), 'f', 3));
        if (!q.exec()) {
            std::printf("insert failed: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return QSqlQuery(db).exec(QStringLiteral("commit"));
}

} // namespace

// Measures three states in turn: summary kept by the trigger, no summary, summary filled
// afterwards. The order matters, as the second state drops what the first one reads and the third
// starts from the file the second leaves.
int main(int argc, char *argv[])
{
    // Has to be set before QApplication is constructed, which loads the platform plugin. A
    // platform chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Database database;
    database.openOrCreate(dir.path() + u'/');
    const QDateTime first(QDate(2025, 1, 1), QTime(0, 0));
    const qint64 year = 365LL * 86400;
    QElapsedTimer clock;
    clock.start();
    if (!fill(database, first, year))
        return 1;
    std::printf("%d history rows of one pack over a year written (summary kept by the trigger) in %lld ms\n",
                Rows, clock.elapsed());

    // Opening the dialog reads the packs and the pack's span and draws its last week.
    clock.restart();
    TrendDialog dialog(database.connection(), TrendQuery::Source::History, Pack);
    dialog.resize(1180, 633);
    dialog.show();
    dialog.draw();
    // Lets the pending paint events run, so that the time includes the drawing and not just the
    // query.
    QCoreApplication::processEvents();
    std::printf("dialog opened with the last week drawn in %lld ms (target 1000 ms)\n", clock.elapsed());
    const QDateTime last = first.addSecs(year - 1);
    struct Range
    {
        const char *name;
        QDateTime from;
    };
    // Draws the last week and the whole year, each the given number of times. The clock restarts
    // after setRange(), so only draw() and the painting after it are timed.
    const auto measure = [&](const char *how, int runs) {
        for (const Range &range : { Range { "week", last.addDays(-7) }, Range { "year", first } }) {
            for (int run = 1; run <= runs; ++run) {
                dialog.setRange(range.from, last);
                clock.restart();
                const TrendQuery::Result result = dialog.draw();
                QCoreApplication::processEvents();
                const qint64 ms = clock.elapsed();
                std::printf("%s %s (run %d): %lld rows in range, %lld buckets of %lld s, %lld points drawn, "
                            "request to drawn %lld ms (target 1000 ms)\n",
                            range.name, how, run, result.rows, qint64(result.buckets.size()),
                            result.bucketSecs, qint64(dialog.chartView()->pointsDrawn()), ms);
            }
        }
    };
    measure("from the summary", 3);
    dialog.setQuantity(TrendQuery::LowestCell);
    dialog.setRange(last.addDays(-7), last);
    clock.restart();
    dialog.draw();
    QCoreApplication::processEvents();
    std::printf("week, lowest and highest cell: %lld points drawn, request to drawn %lld ms\n",
                qint64(dialog.chartView()->pointsDrawn()), clock.elapsed());
    // Back to the voltage, so that the later measures do not draw the cell quantity.
    dialog.setQuantity(TrendQuery::Voltage);

    // As before the summary: every row of the range read.
    QSqlQuery(database.connection()).exec(QStringLiteral("drop table ") + TrendSummary::tableName());
    QSqlQuery(database.connection()).exec(QStringLiteral("drop trigger ") + TrendSummary::triggerName());
    measure("from the rows", 1);

    // A file this long written without the summary: opened at once, then counted in steps beside the
    // recording (as the engine does), while trends read the rows.
    database.close();
    clock.restart();
    database.openOrCreate(dir.path() + u'/');
    std::printf("opening a file of a million rows without the summary: %lld ms, summary %s\n",
                clock.elapsed(), TrendSummary::available(database.connection()) ? "whole" : "still to fill");
    TrendSummaryFill filler(database.connection());
    // The longest the thread was held: how late a 10 ms timer on it fires.
    QElapsedTimer tick;
    // restart() gives the time since the timer last fired; less its 10 ms interval that is the
    // delay. Firing after 45 ms counts as held for 35 ms.
    qint64 held = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { held = qMax(held, tick.restart() - 10); });
    QEventLoop loop;
    // Connected before start(), so the end of the filling cannot be missed; it is what ends
    // loop.exec().
    QObject::connect(&filler, &TrendSummaryFill::finished, &loop, &QEventLoop::quit);
    QObject::connect(&filler, &TrendSummaryFill::failed,
                     [](const QString &error) { std::printf("fill step failed: %s\n", qPrintable(error)); });
    clock.restart();
    tick.start();
    probe.start(10);
    filler.start();
    loop.exec();
    probe.stop();
    std::printf("summary filled in steps in %lld ms; the thread was held at most %lld ms at a time\n",
                clock.elapsed(), held);
    measure("from the summary filled in steps", 1);
    return 0;
}

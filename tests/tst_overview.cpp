// The overview page against the simulator, the cell chart, and the trend reduction and chart on a real
// SQLite file.
#include "FleetServers.h"
#include "SimWindowFixture.h"
#include "pack/LiveFigures.h"
#include "pack/RegisterMap.h"
#include "storage/Database.h"
#include "storage/TrendQuery.h"
#include "storage/TrendSummary.h"
#include "storage/TrendSummaryFill.h"
#include "ui/overview/CellChart.h"
#include "ui/overview/OverviewModel.h"
#include "ui/overview/OverviewPage.h"
#include "ui/overview/TrendChartView.h"
#include "ui/overview/TrendDialog.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QLineSeries>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QValueAxis>
#include <QtTest>

namespace RM = RegisterMap;

namespace {

// A history of `rows` rows of pack p_1, one a minute from midnight; values follow the row number.
struct TrendFixture
{
    // Opening creates the file in the temporary folder along with the tables that fill() inserts
    // into. Every time stamp is counted from base, so row i sits at base plus the step times i.
    TrendFixture()
    {
        database.openOrCreate(dir.path() + u'/');
        base = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
    }
    // Runs from 48.0 to 57.9 in steps of 0.1. Row 1 gives 37, so 51.7; row 3 gives 111 % 100 = 11,
    // so 49.1. Neighbouring rows jump up and down, so a bucket's lowest and highest are seldom its
    // first and last row.
    static double voltage(int i) { return 48 + (i * 37) % 100 / 10.0; }
    // Runs from 3.000 to 3.049, always below the 3.500 of cell 2 and above the 0 of cell 16. Row 4
    // gives 52 % 50 = 2, so 3.002.
    static double cell1(int i) { return 3.0 + (i * 13) % 50 / 1000.0; }
    // Binds the nine values as text, in the order in which the prepared insert names its columns;
    // a change to one list needs the same change to the other. After exec() the next
    // addBindValue() starts again at the first placeholder, so one prepared query serves all rows.
    // A failed check returns from this helper only, not from the test that called it.
    static void insertHistory(QSqlQuery &q, const QString &address, const QDateTime &at, int i)
    {
        for (const QVariant &v : QVariantList { address, at.toString(u"yyyy-MM-dd hh:mm:ss"_qs),
                                                QString::number(voltage(i), 'f', 3), QString::number(-i),
                                                QString::number(i % 101), QString::number(20 + i % 7),
                                                QString::number(cell1(i), 'f', 3), u"3.500"_qs, u"0.000"_qs })
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    void fill(int rows, int stepSecs = 60) { fill(database.connection(), rows, stepSecs); }
    // Takes the connection as a parameter so that the same history can go into the local file or
    // onto a server. It writes rows + 2 rows in all, of which `rows` belong to the pack and period
    // under test.
    void fill(const QSqlDatabase &db, int rows, int stepSecs = 60)
    {
        // One transaction around all inserts: otherwise each of the thousands of rows would be a
        // commit of its own, which is slow on a file. Plain begin and commit are understood by
        // SQLite and PostgreSQL alike.
        QSqlQuery(db).exec(u"begin"_qs);
        QSqlQuery q(db);
        QVERIFY(q.prepare(u"insert into WorkTable(Address,Date_Time,Total_Voltage,Current_I,SOC,Temp_MAX,"
                          "Vol_Cell01,Vol_Cell02,Vol_Cell16) values(?,?,?,?,?,?,?,?,?)"_qs));
        for (int i = 0; i < rows; ++i)
            insertHistory(q, u"p_1"_qs, base.addSecs(qint64(stepSecs) * i), i);
        // Another pack, and the same pack outside the range: neither may count.
        insertHistory(q, u"p_2"_qs, base.addSecs(60), 1000);
        // Row number 1000 carries a current of -1000. Among 100 proper rows, whose lowest current
        // is -99, a stray row would show in the minimum as well as in the count.
        insertHistory(q, u"p_1"_qs, base.addDays(-1), 1000);
        // Releases the prepared statement before the transaction is closed.
        q.finish();
        QSqlQuery(db).exec(u"commit"_qs);
    }
    // What run() must give for rows i = 0..rows-1 at base + step * i, bucketed as `result` says.
    QList<TrendQuery::Bucket> expected(const TrendQuery::Result &result, int rows, int stepSecs,
                                       qint64 fromSecs, qint64 toSecs) const
    {
        // Keyed by bucket number, so the buckets come out in order of time. A bucket exists only
        // once a row has fallen into it, so stretches without rows leave no entry, and run() is
        // expected to leave them out too.
        std::map<qint64, TrendQuery::Bucket> buckets;
        // The first value of a quantity sets both ends; later ones can only push them apart. A
        // quantity that never gets a value stays empty rather than 0.
        const auto widen = [](TrendQuery::Bucket &b, TrendQuery::Quantity q, double x) {
            auto &low = b.min[std::size_t(q)];
            auto &high = b.max[std::size_t(q)];
            low = low ? qMin(*low, x) : x;
            high = high ? qMax(*high, x) : x;
        };
        for (int i = 0; i < rows; ++i) {
            // Both ends of the range count: a row exactly at fromSecs or toSecs is kept. Callers
            // whose rows all end before the range does pass LLONG_MAX for no upper limit.
            const qint64 t = TrendQuery::secs(base) + qint64(stepSecs) * i;
            if (t < fromSecs || t > toSecs)
                continue;
            // Origin and width are taken from the result under test, so this checks what is in the
            // buckets, not how wide they are; the tests check the width on their own. With rows
            // every 37 s and hours as buckets, row 97 at 3589 s falls into bucket 0 and row 98 at
            // 3626 s into bucket 1.
            TrendQuery::Bucket &b = buckets[(t - result.originSecs) / result.bucketSecs];
            // While the bucket has no rows its firstSecs means nothing yet, so the first row sets
            // it outright. The row count must be raised after this line, not before.
            b.firstSecs = b.rows ? qMin(b.firstSecs, t) : t;
            b.lastSecs = qMax(b.lastSecs, t);
            ++b.rows;
            widen(b, TrendQuery::Voltage, voltage(i));
            widen(b, TrendQuery::Current, -i);
            widen(b, TrendQuery::Soc, i % 101);
            widen(b, TrendQuery::HighestTemp, 20 + i % 7);
            // Cell 16 reads 0: never the lowest; cell 2 is always the highest.
            widen(b, TrendQuery::LowestCell, cell1(i));
            widen(b, TrendQuery::HighestCell, 3.5);
        }
        QList<TrendQuery::Bucket> list;
        for (const auto &[k, b] : buckets)
            list << b;
        return list;
    }

    QTemporaryDir dir;
    Database database;
    QDateTime base;
};

// Compares by position, so both lists must be in order of time and leave out empty buckets in the
// same way. The sizes are compared first because the loop indexes both lists by the length of one.
// A failed check returns from here only; the calling test is marked as failed but runs on.
void compareBuckets(const QList<TrendQuery::Bucket> &actual, const QList<TrendQuery::Bucket> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int k = 0; k < actual.size(); ++k) {
        const TrendQuery::Bucket &a = actual.at(k);
        const TrendQuery::Bucket &e = expected.at(k);
        QCOMPARE(a.rows, e.rows);
        QCOMPARE(a.firstSecs, e.firstSecs);
        QCOMPARE(a.lastSecs, e.lastSecs);
        for (std::size_t q = 0; q < TrendQuery::QuantityCount; ++q) {
            for (const auto &[got, want] :
                 { std::pair { a.min[q], e.min[q] }, std::pair { a.max[q], e.max[q] } }) {
                // Presence is compared before the value: a quantity missing on one side only is a
                // failure, and one missing on both sides is equal and must not be dereferenced.
                // The values are doubles, for which QCOMPARE allows a tiny relative difference, so
                // sums such as 48 + 3.7 may differ from the parsed text in the last digits.
                QCOMPARE(got.has_value(), want.has_value());
                if (got)
                    QCOMPARE(*got, *want);
            }
        }
    }
}

// A row without a background of its own gives an empty variant, which turns into an invalid
// QColor. That is why an ordinary row is compared with QColor() below.
QColor background(const OverviewModel &model, int row)
{
    return model.data(model.index(row, 0), Qt::BackgroundRole).value<QColor>();
}

QString cell(const OverviewModel &model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

} // namespace

// Each private slot is a test of its own and builds its own window, chart or database in a
// temporary folder, so no state passes from one to the next. The window test drives simulated
// packs through the monitor into the overview model; the trend tests write rows by a formula and
// work out the expected buckets from the same formula, apart from any SQL.
class tst_Overview : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowsShowEveryTickedPackTruthfully()
    {
        SimWindowFixture f;
        f.setEnglish(true);
        const QString a = f.addBus({ 1, 2 });
        const QString b = f.addBus({ 3 });
        // Rows follow the order in which packs are ticked: row 0 is pack 1 and row 1 pack 2 of the
        // first port, row 2 is pack 3 of the second. Pack 1 stays free of faults, pack 2 gets a
        // protection and pack 3 an alarm, so each row has a different colour to show.
        SimPack &normal = f.pack(0, 1);
        for (int c = 0; c < 16; ++c)
            normal.setReg(RM::FirstCell + c, 3300);
        // Cell registers hold millivolts and count from FirstCell, so cell 3 is at offset 2. The
        // row must then show 3.100 for cell 3, 3.400 for cell 7 and a difference of 0.300.
        normal.setReg(RM::FirstCell + 2, 3100); // cell 3 lowest
        normal.setReg(RM::FirstCell + 6, 3400); // cell 7 highest
        // Bit 0 stands for cell 1 and bit 6 for cell 7; two bits set make the balancing column
        // read 2.
        normal.setReg(RM::BalancingWord, 0b1000001); // cells 1 and 7
        f.pack(0, 2).setReg(RM::ProtectionWord, 0x0002);
        f.pack(1, 3).setReg(RM::AlarmWord, 0x0001);
        f.addToTree(a, { 1, 2 }, true);
        f.addToTree(b, { 3 }, true);
        f.display(a, 1);
        auto *page = f.window->findChild<OverviewPage *>();
        QVERIFY(page);
        QCOMPARE(f.window->pageControl()->indexOf(page), 7);
        QCOMPARE(f.window->pageControl()->tabText(7), u" 电池组总览 "_qs);
        f.window->show();
        f.window->pageControl()->setCurrentIndex(7);
        const OverviewModel &model = *page->model();
        QCOMPARE(model.rowCount(), 3);

        // The spy is in place before monitoring starts, so no finished tick is missed. The rows
        // are read only after two of them.
        QSignalSpy ticks(&f.monitor(), &Monitor::tickFinished);
        f.monitor().StartMonitoring();
        QVERIFY(ticks.wait(5000));
        QVERIFY(ticks.wait(5000));

        QCOMPARE(cell(model, 0, OverviewModel::Port), a);
        QCOMPARE(cell(model, 0, OverviewModel::Address), u"1"_qs);
        QVERIFY(cell(model, 0, OverviewModel::State).startsWith(u"online"_qs));
        QCOMPARE(cell(model, 0, OverviewModel::LowestCell), u"3.100"_qs);
        QCOMPARE(cell(model, 0, OverviewModel::LowestNumber), u"3"_qs);
        QCOMPARE(cell(model, 0, OverviewModel::HighestCell), u"3.400"_qs);
        QCOMPARE(cell(model, 0, OverviewModel::HighestNumber), u"7"_qs);
        QCOMPARE(cell(model, 0, OverviewModel::CellDiff), u"0.300"_qs);
        QCOMPARE(cell(model, 0, OverviewModel::Balancing), u"2"_qs);
        // The register counts hundredths of a volt; times ten it is in the thousandths that the
        // formatter takes.
        QCOMPARE(cell(model, 0, OverviewModel::Voltage),
                 LiveFigures::thousandths(qint64(normal.reg(RM::TotalVoltage)) * 10));
        QCOMPARE(cell(model, 2, OverviewModel::Alarms), u"Pack Overvoltage"_qs);
        QCOMPARE(cell(model, 1, OverviewModel::Protections), u"Cell Overvoltage"_qs);
        QVERIFY(!cell(model, 2, OverviewModel::Model).isEmpty());
        // With nothing lost each poll has its reply, so the two counts agree while monitoring is
        // still running.
        QCOMPARE(cell(model, 0, OverviewModel::Polls), cell(model, 0, OverviewModel::Replies));
        QCOMPARE(cell(model, 0, OverviewModel::Timeouts), u"0"_qs);
        // The colour follows the words set above: none for the plain pack, red for a protection,
        // yellow for an alarm.
        QCOMPARE(background(model, 0), QColor());
        QCOMPARE(background(model, 1), QColor(Qt::red));
        QCOMPARE(background(model, 2), QColor(Qt::yellow));

        // The displayed pack's cells in the chart: lowest, highest and a balancing cell marked.
        CellChart *chart = page->cellChart();
        // Bar sets count from 0, so cell 3 is at index 2 and cell 7 at index 6. Cell 7 is both
        // highest and balancing, and its bar is looked for among the highest; cell 1, which only
        // balances, is the one to find in the balancing set.
        QCOMPARE(chart->set(CellChart::Lowest)->at(2), 3.1);
        QCOMPARE(chart->set(CellChart::Highest)->at(6), 3.4);
        QCOMPARE(chart->set(CellChart::Balancing)->at(0), 3.3);
        QCOMPARE(chart->cellAxis()->at(0), u"1*"_qs);
        // At the window's design size the chart is tall enough to read its voltage axis.
        QVERIFY2(chart->chart()->plotArea().height() >= 100,
                 qPrintable(QString::number(chart->chart()->plotArea().height())));

        // A pack that falls silent turns grey after its misses, and its values age.
        f.pack(1, 3).faults().silent = true;
        // Grey comes only after several polls have gone unanswered, hence the long limit. It takes
        // the place of the yellow that the pack's alarm gave it before.
        QTRY_COMPARE_WITH_TIMEOUT(background(model, 2), QColor(Qt::lightGray), 15000);
        const QString state = cell(model, 2, OverviewModel::State);
        QVERIFY2(state.startsWith(u"offline "_qs) && state.endsWith(u" s"_qs), qPrintable(state));
        QVERIFY(cell(model, 2, OverviewModel::Timeouts).toInt() >= 4);
        // The state reads like "offline 12 s", whose second word is the age in seconds. A later
        // reading must be larger, which shows that the age goes on growing although no new reply
        // comes in.
        const int age = state.section(u' ', 1, 1).toInt();
        QTRY_VERIFY_WITH_TIMEOUT(cell(model, 2, OverviewModel::State).section(u' ', 1, 1).toInt() > age,
                                 5000);
        // What it last told stays in view.
        QVERIFY(!cell(model, 2, OverviewModel::Voltage).isEmpty());

        f.monitor().StopMonitoring();
        // Stopping does not by itself mean that the tick under way has ended. A poll counted after
        // the click on reset would leave the count above 0, so the test waits for the tick first.
        QTRY_VERIFY(!f.engine().inTick());
        f.find<QPushButton>(u"BtnResetStats"_qs)->click();
        QTRY_COMPARE(cell(model, 2, OverviewModel::Polls), u"0"_qs);
        // With the counters reset there are no reply times to take a median from, so even the pack
        // that always answered shows a dash.
        QCOMPARE(cell(model, 0, OverviewModel::MedianMs), u"-"_qs);

        // A row clicked shows its pack on the live page.
        f.window->pageControl()->setCurrentWidget(page);
        QTableView *grid = page->grid();
        f.window->show();
        // The click goes to the viewport, because visualRect() gives its rectangle in viewport
        // coordinates. The page is made current before that, so that the grid is laid out and the
        // rectangle is real. Row 2 is pack 3 on the second port, while pack 1 on the first was
        // displayed until now, so both boxes must change.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model.index(2, 0)).center());
        QCOMPARE(f.find<QComboBox>(u"COMBOX"_qs)->currentText(), b);
        QCOMPARE(f.find<QComboBox>(u"PACKID"_qs)->currentText(), u"3"_qs);
        QCOMPARE(f.window->pageControl()->currentIndex(), 0);
        f.monitor().StopMonitoring();
    }

    void cellChartChangesInPlace()
    {
        CellChart chart;
        chart.resize(600, 300);
        DecodedValues values;
        // Sixteen registers are filled but the pack says it has 15 cells. Cell 16, at 3216, would
        // be the highest if it were counted; the chart must stop at cell 15 with 3.215.
        values.setValue(RM::SeriesCells, 15);
        for (int c = 1; c <= 16; ++c)
            values.setValue(RM::FirstCell + c - 1, 3200 + c);
        // Bit 2 is cell 3, which is neither lowest nor highest, so its value goes into the
        // balancing set and its label gets a star.
        values.setValue(RM::BalancingWord, 0b100);
        chart.setBalancingStart(3.45);
        chart.showPack(u"p Pack 1"_qs, PackSummary::compute(values));
        QBarSet *lowest = chart.set(CellChart::Lowest);
        QCOMPARE(chart.cellAxis()->count(), 15);
        QCOMPARE(chart.cellAxis()->at(2), u"3*"_qs);
        // Each cell's value sits in exactly one set.
        for (int i = 0; i < 15; ++i) {
            // A cell that is not in a set reads 0 there, so the sum over all sets is the cell's
            // voltage only if one set holds it. For i = 2 that is 3203 mV, or 3.203.
            qreal sum = 0;
            for (int m = 0; m < CellChart::MarkCount; ++m)
                sum += chart.set(CellChart::Mark(m))->at(i);
            QCOMPARE(sum, (3201 + i) / 1000.0);
        }
        QCOMPARE(lowest->at(0), 3.201);
        QCOMPARE(chart.set(CellChart::Highest)->at(14), 3.215);
        QCOMPARE(chart.set(CellChart::Balancing)->at(2), 3.203);
        QVERIFY(chart.balancingLine()->isVisible());
        QCOMPARE(chart.balancingLine()->at(0).y(), 3.45);
        // The axis has to reach up to the balancing start at 3.45, well above the highest cell at
        // 3.215, or the line would lie outside the plot.
        QVERIFY(chart.voltAxis()->min() <= 3.2 && chart.voltAxis()->max() >= 3.45);

        // The next poll: same sets, new values; the start voltage unknown hides the line.
        values.setValue(RM::FirstCell, 3300);
        chart.setBalancingStart(std::nullopt);
        chart.showPack(u"p Pack 1"_qs, PackSummary::compute(values));
        // Compares pointers: the set must be the same object as before, changed in place and not
        // replaced.
        QCOMPARE(chart.set(CellChart::Lowest), lowest);
        QCOMPARE(lowest->at(0), 0.0);
        QCOMPARE(lowest->at(1), 3.202);
        QCOMPARE(chart.set(CellChart::Highest)->at(0), 3.3);
        QVERIFY(!chart.balancingLine()->isVisible());
        const QImage image = chart.grab().toImage();
        QCOMPARE(image.size(), QSize(600, 300));
    }

    void trendReductionIsExactPerBucket()
    {
        TrendFixture f;
        f.fill(100);
        // 10 buckets over 100 minutes: rows 10k..10k+9 in bucket k.
        const TrendQuery::Result result
            = TrendQuery::run(f.database.connection(), TrendQuery::Source::History, u"p_1"_qs, f.base,
                              f.base.addSecs(99 * 60), 10);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.rows, 100);
        QCOMPARE(result.buckets.size(), 10);
        for (int k = 0; k < 10; ++k) {
            const TrendQuery::Bucket &bucket = result.buckets.at(k);
            double vMin = 1e9, vMax = -1e9, cMin = 1e9;
            for (int i = 10 * k; i < 10 * k + 10; ++i) {
                vMin = qMin(vMin, TrendFixture::voltage(i));
                vMax = qMax(vMax, TrendFixture::voltage(i));
                cMin = qMin(cMin, TrendFixture::cell1(i));
            }
            QCOMPARE(bucket.rows, 10);
            QCOMPARE(bucket.firstSecs, TrendQuery::secs(f.base.addSecs(600 * k)));
            QCOMPARE(*bucket.min[TrendQuery::Voltage], vMin);
            QCOMPARE(*bucket.max[TrendQuery::Voltage], vMax);
            // Cell 16 reads 0 and is never the lowest.
            QCOMPARE(*bucket.min[TrendQuery::LowestCell], cMin);
            QCOMPARE(*bucket.max[TrendQuery::HighestCell], 3.5);
            // The current is the negative row number, so the lowest comes from the last row of the
            // bucket: -9 in bucket 0 and -99 in bucket 9. The charge is i % 101, which does not
            // wrap within 100 rows. Ten rows in a row always include one with i % 7 = 6, hence 26
            // degrees in each bucket.
            QCOMPARE(*bucket.min[TrendQuery::Current], -(10.0 * k + 9));
            QCOMPARE(*bucket.max[TrendQuery::Soc], 10.0 * k + 9);
            QCOMPARE(*bucket.max[TrendQuery::HighestTemp], 26.0);
        }
        QCOMPARE(TrendQuery::addresses(f.database.connection(), TrendQuery::Source::History),
                 QStringList({ u"p_1"_qs, u"p_2"_qs }));
        // The buckets as a spreadsheet takes them: a header, then a line per bucket.
        const QList<QByteArray> csv = TrendQuery::toCsv(result).split('\n');
        // One header, ten buckets and the empty piece that split() leaves after the last line
        // break make 12. Each bucket line has first, last and rows, then a minimum and a maximum
        // for each quantity.
        QCOMPARE(csv.size(), 12);
        QVERIFY(csv.at(0).startsWith("first,last,rows,voltage_min,voltage_max,current_min"));
        const QList<QByteArray> first = csv.at(1).trimmed().split(',');
        QCOMPARE(first.size(), 3 + 2 * TrendQuery::QuantityCount);
        QCOMPARE(first.at(2), QByteArray("10"));
        QCOMPARE(first.at(3).toDouble(), *result.buckets.at(0).min[TrendQuery::Voltage]);

        // Downloaded records: their own current column and the hottest of six sensors.
        QSqlQuery q(f.database.connection());
        QVERIFY(q.exec(
            u"insert into WorkTableLog(Address,Date_Time,Total_Voltage,Total_Current,SOC,Temp01,"
            "Temp06,Vol_Cell01) values('p_1','2026-01-01 00:00:00','50.0','-3.5','80','21','35','3.3'),"
            "('p_1','2026-01-01 00:10:00','51.0','2.0','81','22','19','3.2')"_qs));
        // One bucket over an hour takes in both records. The highest temperature comes from sensor
        // 6 of the first record, 35, and the lowest cell from the second, 3.2, so both records and
        // more than one sensor must be read.
        const TrendQuery::Result records = TrendQuery::run(
            f.database.connection(), TrendQuery::Source::Records, u"p_1"_qs, f.base, f.base.addSecs(3600), 1);
        QCOMPARE(records.buckets.size(), 1);
        QCOMPARE(*records.buckets.at(0).min[TrendQuery::Current], -3.5);
        QCOMPARE(*records.buckets.at(0).max[TrendQuery::HighestTemp], 35.0);
        QCOMPARE(*records.buckets.at(0).min[TrendQuery::LowestCell], 3.2);
    }

    // Wide buckets read whole hours or minutes of the summary and the rows only at ragged ends: the same
    // figures as the rows themselves give. Rows every 37 s for three days.
    void trendBucketsMatchTheRows_data()
    {
        // The values streamed into a row must have exactly the type of their column, which is why
        // the qint64 ones carry LL and the bucket count does not.
        QTest::addColumn<qint64>("from"); // seconds after the first row
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("buckets");
        QTest::addColumn<qint64>("grain"); // of which the buckets are made
        QTest::newRow("three days in hours, ragged ends") << 1234LL << 3 * 86400LL - 777 << 12 << 3600LL;
        QTest::newRow("a day in minutes") << 3617LL << 90017LL << 200 << 60LL;
        QTest::newRow("hours and minutes at both ends") << 3599LL << 10 * 3600LL + 61 << 2 << 3600LL;
        // Three-second buckets over 600 s, with rows 37 s apart: 16 rows fall into the range, each
        // alone in its bucket, and the remaining buckets are empty and must not be listed.
        QTest::newRow("ten minutes from the rows") << 5000LL << 5600LL << 300 << 1LL;
        // The range opens on the evening before the first row. The extra row that fill() puts a
        // full day earlier still lies outside it.
        QTest::newRow("from before the first row") << -5000LL << 7200LL << 10 << 60LL;
        QTest::newRow("one bucket beyond the last row") << 86400LL << 5 * 86400LL << 1 << 3600LL;
    }
    void trendBucketsMatchTheRows()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, buckets);
        QFETCH(qint64, grain);
        TrendFixture f;
        // 259200 / 37 gives 7005 rows, the last one 52 s before the end of the third day.
        constexpr int Rows = 3 * 86400 / 37;
        f.fill(Rows, 37);
        const qint64 first = TrendQuery::secs(f.base);
        const TrendQuery::Result result = TrendQuery::run(
            f.database.connection(), TrendQuery::Source::History, u"p_1"_qs,
            TrendQuery::wallClock(first + from), TrendQuery::wallClock(first + to), buckets);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.originSecs % grain, 0);
        QCOMPARE(result.bucketSecs % grain, 0);
        // (to - from + buckets) / buckets is the range, both ends included, divided by the buckets
        // and rounded up. A bucket may exceed that by less than one grain. For the first row of
        // data this is 21433 + 3600 = 25033, so in whole hours a bucket can be 21600 s at most.
        QVERIFY(result.bucketSecs < (to - from + buckets) / buckets + grain);
        compareBuckets(result.buckets, f.expected(result, Rows, 37, first + from, first + to));
    }

    // A file written before the summary gets it on opening (a long one in steps); clearing the history clears
    // it, and rows that a program without it deleted are noticed on the next opening. No row is refused for
    // its sake.
    void trendSummaryFollowsTheFile()
    {
        TrendFixture f;
        f.fill(100);
        // A row without an address and with a date that is none: the trigger that keeps the
        // summary has to let it in, and it must not change any trend.
        QSqlQuery q(f.database.connection());
        QVERIFY(
            q.exec(u"insert into WorkTable(Address,Date_Time,Total_Voltage) values(NULL,'never','1')"_qs));
        const auto run = [&f] {
            return TrendQuery::run(f.database.connection(), TrendQuery::Source::History, u"p_1"_qs, f.base,
                                   f.base.addSecs(99 * 60), 10);
        };
        const TrendQuery::Result before = run();
        QCOMPARE(before.bucketSecs, 600);
        compareBuckets(before.buckets, f.expected(before, 100, 60, TrendQuery::secs(f.base), LLONG_MAX));

        // Without the trigger and the table the file looks as if it had never had a summary. The
        // query is finished before the file is closed.
        QVERIFY(q.exec(u"drop trigger "_qs + TrendSummary::triggerName()));
        QVERIFY(q.exec(u"drop table "_qs + TrendSummary::tableName()));
        q.finish();
        QVERIFY(!TrendSummary::available(f.database.connection()));
        f.database.close();
        QCOMPARE(f.database.openOrCreate(f.dir.path() + u'/'), Database::Opening::Opened);
        // So short a history is summarised during the opening itself; the long one further down is
        // not.
        QVERIFY(TrendSummary::available(f.database.connection()));
        const TrendQuery::Result reopened = run();
        QCOMPARE(reopened.bucketSecs, 600);
        compareBuckets(reopened.buckets, before.buckets);

        // Cleared behind its back, as a program without it would.
        QSqlQuery(f.database.connection()).exec(u"Delete from WorkTable"_qs);
        f.database.close();
        QCOMPARE(f.database.openOrCreate(f.dir.path() + u'/'), Database::Opening::Opened);
        QCOMPARE(run().rows, 0);

        f.fill(100);
        QCOMPARE(run().rows, 100);
        QVERIFY(f.database.clearTable(TableLayout::Table::WorkTable));
        QSqlQuery count(f.database.connection());
        QVERIFY(count.exec(u"select count(*) from "_qs + TrendSummary::tableName()) && count.next());
        QCOMPARE(count.value(0).toInt(), 0);
        // The select still stands on its row; finishing it gives up the read before the next
        // query.
        count.finish();
        QCOMPARE(run().buckets.size(), 0);

        // A long history written without it is counted in steps beside new rows; until then its trends read
        // the rows, as exact.
        f.fill(100);
        QSqlQuery old(f.database.connection());
        QVERIFY(old.exec(u"drop trigger "_qs + TrendSummary::triggerName()));
        QVERIFY(old.exec(u"drop table "_qs + TrendSummary::tableName()));
        // The recursive query makes 50000 rows inside the database, far faster than inserting them
        // one by one. They belong to the other pack and lie two years earlier, so the trend of p_1
        // must come out as before.
        QVERIFY(old.exec(u"with recursive n(i) as (select 1 union all select i+1 from n where i<50000) "
                         "insert into WorkTable(Address,Date_Time,Total_Voltage) "
                         "select 'p_2','2024-01-01 00:00:00','1' from n"_qs));
        old.finish();
        f.database.close();
        QCOMPARE(f.database.openOrCreate(f.dir.path() + u'/'), Database::Opening::Opened);
        const QSqlDatabase db = f.database.connection();
        QVERIFY(TrendSummary::filling(db));
        QVERIFY(!TrendSummary::available(db));
        compareBuckets(run().buckets, before.buckets);

        // One step by hand leaves the summary half built, since it does not get through the 50102
        // rows. The next row then arrives between two steps, where it could be missed or counted
        // twice.
        const TrendSummary::FillStep step = TrendSummary::fill(db, 7000);
        QVERIFY2(step.error.isEmpty() && !step.done, qPrintable(step.error));
        QSqlQuery late(db);
        QVERIFY(late.prepare(u"insert into WorkTable(Address,Date_Time,Total_Voltage,Current_I,SOC,Temp_MAX,"
                             "Vol_Cell01,Vol_Cell02,Vol_Cell16) values(?,?,?,?,?,?,?,?,?)"_qs));
        TrendFixture::insertHistory(late, u"p_1"_qs, f.base.addSecs(100 * 60), 100);
        late.finish();
        TrendSummaryFill filler(db);
        QSignalSpy finished(&filler, &TrendSummaryFill::finished);
        filler.start();
        QVERIFY(finished.wait(60000));
        QVERIFY(TrendSummary::available(db));
        // Whole hours from the summary: every row counted once, the late one too.
        const TrendQuery::Result hours = TrendQuery::run(db, TrendQuery::Source::History, u"p_1"_qs, f.base,
                                                         f.base.addSecs(3 * 3600 - 1), 3);
        QCOMPARE(hours.bucketSecs, 3600);
        compareBuckets(hours.buckets, f.expected(hours, 101, 60, TrendQuery::secs(f.base), LLONG_MAX));
        // The range ends at base, a minute before the one row of p_2 that fill() adds, so just the
        // 50000 old rows count.
        QCOMPARE(TrendQuery::run(db, TrendQuery::Source::History, u"p_2"_qs,
                                 QDateTime(QDate(2024, 1, 1), QTime(0, 0)), f.base, 1)
                     .rows,
                 50000);
        // Opening it again finds the summary whole.
        f.database.close();
        QCOMPARE(f.database.openOrCreate(f.dir.path() + u'/'), Database::Opening::Opened);
        QVERIFY(TrendSummary::available(f.database.connection()));
    }

    // A server has no summary: the same buckets from its rows, in its own dialect.
    void trendOnServerReadsTheRows()
    {
        if (!PgServer::installed())
            QSKIP("PostgreSQL is not installed (scripts/setup.sh installs it)");
        const QString password = u"trend-pw"_qs;
        PgServer server(password);
        QVERIFY2(server.start(), qPrintable(server.error()));
        // Here the fixture lends only its folder, its base time and its formulas; its own local
        // database stays empty, and the rows go to the server's connection.
        TrendFixture f;
        QFile secret(f.dir.filePath(u"pg-password"_qs));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        // The settings name a file that holds the password, not the password itself, so it has to
        // be written before openConfigured() reads it.
        secret.write(password.toUtf8() + '\n');
        secret.close();
        DatabaseSettings s;
        s.driver = u"QPSQL"_qs;
        s.host = u"127.0.0.1"_qs;
        s.port = server.port();
        s.user = u"cellvane"_qs;
        s.name = u"cellvane"_qs;
        s.passwordFile = secret.fileName();
        Database central;
        QCOMPARE(central.openConfigured(f.dir.path() + u"/station/"_qs, s), Database::Opening::Opened);
        f.fill(central.connection(), 100);
        const TrendQuery::Result rows = TrendQuery::run(central.connection(), TrendQuery::Source::History,
                                                        u"p_1"_qs, f.base, f.base.addSecs(99 * 60), 10);
        QVERIFY2(rows.error.isEmpty(), qPrintable(rows.error));
        compareBuckets(rows.buckets, f.expected(rows, 100, 60, TrendQuery::secs(f.base), LLONG_MAX));
        QCOMPARE(TrendQuery::addresses(central.connection(), TrendQuery::Source::History),
                 QStringList({ u"p_1"_qs, u"p_2"_qs }));

        // An empty text is no value on a server (the local file reads it as 0).
        QSqlQuery q(central.connection());
        QVERIFY(
            q.exec(u"insert into "
                   u"WorkTableLog(Address,Date_Time,Total_Voltage,Total_Current,SOC,Temp01,Temp06,Vol_Cell01,"
                   "Vol_Cell02) values('p_1','2026-01-01','50.0','-3.5','80','21','35','3.3',''),"
                   "('p_1','2026-01-01 00:10:00','51.0','','81','22','','3.2','0')"_qs));
        // The first record has a date without a time. The range opens a second before midnight so
        // that this record counts along with the later one, which the row count of 2 confirms.
        const TrendQuery::Result records
            = TrendQuery::run(central.connection(), TrendQuery::Source::Records, u"p_1"_qs,
                              f.base.addSecs(-1), f.base.addSecs(3600), 1);
        QVERIFY2(records.error.isEmpty(), qPrintable(records.error));
        QCOMPARE(records.rows, 2);
        QCOMPARE(*records.buckets.at(0).min[TrendQuery::Current], -3.5);
        QCOMPARE(*records.buckets.at(0).max[TrendQuery::HighestTemp], 35.0);
        QCOMPARE(*records.buckets.at(0).min[TrendQuery::LowestCell], 3.2);
        QCOMPARE(*records.buckets.at(0).max[TrendQuery::HighestCell], 3.3);
        central.close();
    }

    void trendChartDrawsTheBucketsZoomsAndSaves()
    {
        TrendFixture f;
        f.fill(1000);
        TrendDialog dialog(f.database.connection(), TrendQuery::Source::History, u"p_1"_qs);
        dialog.resize(900, 500);
        dialog.show();
        dialog.setRange(f.base, f.base.addSecs(999 * 60));
        const TrendQuery::Result drawn = dialog.draw();
        TrendChartView *view = dialog.chartView();
        QCOMPARE(drawn.rows, 1000);
        QVERIFY(drawn.buckets.size() < 1000);
        // Each bucket: its lowest and its highest point, one when they are the same.
        qsizetype points = 0;
        // Equal ends give a single point, so the expected number lies between one and two per
        // bucket. This needs the very buckets that draw() returned.
        for (const TrendQuery::Bucket &bucket : drawn.buckets)
            points += bucket.min[TrendQuery::Voltage] == bucket.max[TrendQuery::Voltage] ? 1 : 2;
        QCOMPARE(view->series().at(0)->count(), points);
        // Within a bucket the lowest point comes first and the highest second. The first bucket
        // spans several rows, so the two differ.
        QCOMPARE(view->series().at(0)->at(0).y(), *drawn.buckets.at(0).min[TrendQuery::Voltage]);
        QCOMPARE(view->series().at(0)->at(1).y(), *drawn.buckets.at(0).max[TrendQuery::Voltage]);
        // The second series belongs to the highest cell and is hidden while a quantity with a
        // single curve is shown.
        QVERIFY(!view->series().at(1)->isVisible());
        QVERIFY(view->pointsDrawn() <= 2 * view->bucketsWanted());

        dialog.setQuantity(TrendQuery::LowestCell);
        QCOMPARE(view->pointsDrawn(), view->series().at(0)->count() + view->series().at(1)->count());
        // Cell 2 is at 3.5 in every row of the pack, so the highest-cell curve starts there
        // whatever the bucket width.
        QCOMPARE(view->series().at(1)->at(0).y(), 3.5);

        // The cells with the pack's voltage beside them, on an axis of its own.
        QVERIFY(!view->series().at(2)->isVisible());
        // 1 picks the voltage as second quantity and 0 picks none. The voltage must start at the
        // same minimum as when it was drawn alone.
        dialog.setSecondQuantity(1);
        QVERIFY(view->series().at(2)->isVisible());
        QCOMPARE(view->series().at(2)->at(0).y(), *drawn.buckets.at(0).min[TrendQuery::Voltage]);
        QCOMPARE(view->pointsDrawn(),
                 view->series().at(0)->count() + view->series().at(1)->count()
                     + view->series().at(2)->count());
        dialog.setSecondQuantity(0);
        QVERIFY(!view->series().at(2)->isVisible());

        // Zoomed to the first tenth: asked again, with fewer rows and finer buckets.
        QSignalSpy changed(view, &TrendChartView::viewChanged);
        const QRectF area = view->chart()->plotArea();
        // A tenth of 999 minutes is about 100. The check below allows 120, which leaves room for
        // margins on the time axis.
        view->chart()->zoomIn(QRectF(area.left(), area.top(), area.width() / 10, area.height()));
        QVERIFY(changed.wait(3000));
        const auto [from, to] = view->timeRange();
        QVERIFY(to - from < 120 * 60);
        // The finer data may arrive after the view has reported its change, so the points are
        // waited for. Their x values are milliseconds since the epoch, while timeRange() is
        // compared in seconds.
        QTRY_VERIFY(view->series().at(0)->count() > 0);
        QVERIFY(view->series().at(0)->at(0).x() >= QDateTime(f.base).toMSecsSinceEpoch());

        QTemporaryDir out;
        const QString png = out.path() + u"/trend.png"_qs;
        QVERIFY(view->saveImage(png));
        const QImage image(png);
        QCOMPARE(image.size(), view->size());
    }
};

// The test class stands in this source file and not in a header, so the output of moc has to be
// included after it.
QTEST_MAIN(tst_Overview)
#include "tst_overview.moc"

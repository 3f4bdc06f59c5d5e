// Stored-record download and poll recording against the pack simulator on a pseudo-terminal.
#include "Screenshots.h"
#include "SimWindowFixture.h"
#include "engine/RecordDownload.h"
#include "storage/Database.h"
#include "storage/LazySqlModel.h"
#include "ui/common/FieldApplier.h"
#include "ui/records/RecordPage.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Returns -1 when the query yields no row, such as when the table is missing, so a failed query
// cannot pass for an empty table, which gives 0. The table name is joined into the SQL as it
// stands, so pass fixed names only.
int rowCount(AppContext &ctx, const QString &table)
{
    QSqlQuery q(ctx.database()->connection());
    q.exec(u"select count(*) from "_s + table);
    return q.next() ? q.value(0).toInt() : -1;
}

// Bytes 2 and 3 of a Modbus read request hold the start register, high byte first: 0x02 0x20 gives
// 544. The casts to quint8 matter where char is signed, since a byte of 0x80 or more would
// otherwise spread its sign over the high bits.
quint16 startRegister(const QByteArray &request)
{
    return quint16(quint8(request.at(2)) << 8 | quint8(request.at(3)));
}

} // namespace

// Each test sets up a simulated pack, types a range, presses the start button and waits for the
// end. It then compares what the pack was asked with what reached the tables, the log, the labels
// and the message boxes. The expected registers follow 512 + 32 * (n - 1) for record n, so record
// 1 is at 512 and record 5 at 640.
class tst_RecordDownload : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimWindowFixture> f;
    QString port;
    // Start registers in the order the simulator received them; repeated requests stay in the
    // list, which is how retries are counted.
    QList<quint16> requests;
    // The label's text is taken at each recordStarted, because the label is no longer visible once
    // the download has ended.
    QStringList delaTexts;

    // The boxes' texts with their line breaks, however the box is told them.
    QStringList shown() const
    {
        // Works on a copy: f->messages keeps its carriage returns for the test that compares the
        // raw text.
        QStringList texts = f->messages;
        for (QString &text : texts)
            text.replace(u'\r', u'\n');
        return texts;
    }
    // Looked up anew on each call, since some tests replace the fixture and a kept pointer would
    // then dangle.
    QPushButton *startButton() { return f->find<QPushButton>(u"BtnStartBMS"_s); }
    // The download runs on after the press: the test goes on when it has ended.
    void pressStart()
    {
        startButton()->click();
        f->settle();
    }
    RecordPage *page() { return f->find<RecordPage>(u"cxTabSheet6"_s); }
    void setRange(const QString &first, const QString &last)
    {
        f->find<QLineEdit>(u"BCOUNTBMS"_s)->setText(first);
        f->find<QLineEdit>(u"ECOUNTBMS"_s)->setText(last);
    }

private slots:
    void init()
    {
        f = std::make_unique<SimWindowFixture>(false);
        finish(f->window->FormCreate());
        QVERIFY(f->ctx().database() && f->ctx().database()->isOpen());
        port = f->addBus({ 1 });
        f->addToTree(port, { 1 }, true);
        f->display(port, 1);
        requests.clear();
        delaTexts.clear();
        connect(&f->sim, &PackSimulator::requestReceived, this,
                [this](int, int, const QByteArray &request) { requests << startRegister(request); });
        connect(&f->engine(), &Engine::recordStarted, this,
                [this] { delaTexts << f->find<QLabel>(u"DELA"_s)->text(); });
        // Boxes raised during the setup must not count among those a test expects.
        f->messages.clear();
    }

    // Runs after a failed test too, so the next one never inherits its window or simulator.
    void cleanup() { f.reset(); }

    // Three records stored, five asked for: the fourth request (608) finds the empty record and
    // ends the download, so register 640 for the fifth is never read. The empty record starts and
    // is logged like the others, hence four label texts and four log lines but only three rows.
    void rangeStopsAtEmptyRecord()
    {
        f->pack(0, 1).setRecordCount(3);
        setRange(u"1"_s, u"5"_s);
        // The window has to be on screen: in one never shown, the label's isVisible() would be
        // false anyway and the check below would prove nothing.
        f->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        pressStart();
        QCOMPARE(requests, (QList<quint16> { 512, 544, 576, 608 }));
        QCOMPARE(rowCount(f->ctx(), u"WorkTableLog"_s), 3);
        QCOMPARE(delaTexts, (QStringList { u"0"_s, u"1"_s, u"2"_s, u"3"_s }));
        // The end says what came in, and the grid shows it.
        QCOMPARE(f->labelBar(), u"读取 3 条记录，新存 3 条"_s);
        QCOMPARE(page()->model()->rowCount(), 3);
        QCOMPARE(shown(), QStringList { u"数据记录无效,停止数据采集！\n 采集数据共计: 3 条!"_s });
        QCOMPARE(startButton()->property("tag").toInt(), 0);
        QCOMPARE(startButton()->text(), f->ctx().language().text(u"BMSLOG"_s, u"BtnStartBMS1"_s));
        QVERIFY(!f->find<QLabel>(u"DELA"_s)->isVisible());
        // The bar goes, so the texts after the download can be read.
        QVERIFY(f->find<QProgressBar>(u"cxProgressBar1"_s)->isHidden());
        saveShot(f->window.get(), u"download-ended"_s);
        QVERIFY(seenWhole(f->find<QLabel>(u"LabelBar"_s)));
        QCOMPARE(f->log.filter(u"时间值："_s).size(), 4);
        QVERIFY(f->log.contains(u"分析结果：0"_s));
        QVERIFY(f->monitor().isRunning());

        QSqlQuery q(f->ctx().database()->connection());
        QVERIFY(q.exec(u"select Address, Date_Time from WorkTableLog order by Recordid"_s));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), port + u"_1"_s);
        QVERIFY(QDateTime::fromString(q.value(1).toString(), u"yyyy-MM-dd hh:mm:ss"_s).isValid()
                || QDate::fromString(q.value(1).toString(), u"yyyy-MM-dd"_s).isValid());
    }

    void withoutDatabaseRecordsAreReadNotStored()
    {
        // A database that cannot open: a folder where its file belongs.
        f = std::make_unique<SimWindowFixture>(false);
        // The folder must exist before FormCreate(), after which the database is expected to be
        // open or refused.
        QVERIFY(QDir().mkpath(f->dir() + u"DATA/WORK.mdb"_s));
        finish(f->window->FormCreate());
        QVERIFY(!f->ctx().database() || !f->ctx().database()->isOpen());
        port = f->addBus({ 1 });
        f->addToTree(port, { 1 }, true);
        f->display(port, 1);
        // The connections made in init() went with the old simulator and engine, so they are made
        // again for the new ones.
        connect(&f->sim, &PackSimulator::requestReceived, this,
                [this](int, int, const QByteArray &request) { requests << startRegister(request); });
        connect(&f->engine(), &Engine::recordStarted, this,
                [this] { delaTexts << f->find<QLabel>(u"DELA"_s)->text(); });
        f->messages.clear();

        f->pack(0, 1).setRecordCount(3);
        setRange(u"1"_s, u"5"_s);
        f->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        pressStart();
        QCOMPARE(requests, (QList<quint16> { 512, 544, 576, 608 }));
        QCOMPARE(delaTexts, (QStringList { u"0"_s, u"1"_s, u"2"_s, u"3"_s }));
        QCOMPARE(f->log.filter(u"分析结果："_s).size(), 4);
        QCOMPARE(shown(), QStringList { u"数据记录无效,停止数据采集！\n 采集数据共计: 3 条!"_s });
        QCOMPARE(f->labelBar(), u"读取 3 条记录，本地数据库没有打开，未保存"_s);
        QCOMPARE(startButton()->property("tag").toInt(), 0);
        QVERIFY(f->monitor().isRunning());
        // The folder in the way is still there, neither removed nor replaced by a file.
        QVERIFY(QFileInfo(f->dir() + u"DATA/WORK.mdb"_s).isDir());
    }

    // With four records stored, the fifth (512 + 4 * 32 = 640) is the first empty one, so one
    // request is enough to end with a total of 0.
    void emptyFirstRecord()
    {
        f->pack(0, 1).setRecordCount(4);
        f->setEnglish(true);
        setRange(u"5"_s, u"5"_s);
        pressStart();
        QCOMPARE(requests, QList<quint16> { 640 });
        QCOMPARE(rowCount(f->ctx(), u"WorkTableLog"_s), 0);
        // Compared raw, not through shown(), so the carriage return in the English text is checked
        // as well.
        QCOMPARE(
            f->messages,
            QStringList { u"Data logging is invalid. Stop data collection！\r Total data: 0 record!"_s });
    }

    // A pack that never answers is asked for the first record six times, each ending in a time-out
    // line. The download then gives up, without trying records 2 and 3.
    void silentPackGetsSixRequests()
    {
        f->pack(0, 1).faults().silent = true;
        setRange(u"1"_s, u"3"_s);
        pressStart();
        // Parentheses are needed here: they make six copies of 512, while braces would make a list
        // of the two values 6 and 512.
        QCOMPARE(requests, QList<quint16>(6, 512));
        QCOMPARE(f->redLog.filter(u":State_Query_Overtime"_s).size(), 6);
        QCOMPARE(f->panel3(), u"AGAIN SENT ：6 COUNT ,EXIT"_s);
        QCOMPARE(rowCount(f->ctx(), u"WorkTableLog"_s), 0);
        QCOMPARE(startButton()->property("tag").toInt(), 0);
    }

    void pressingAgainStops()
    {
        f->pack(0, 1).setRecordCount(600);
        setRange(u"1"_s, u"600"_s);
        connect(&f->engine(), &Engine::recordStarted, this, [this](int, int completed) {
            // The zero timer puts the click off to the event loop, so the stop does not run inside
            // the engine's own signal.
            if (completed == 3)
                QTimer::singleShot(0, startButton(), &QPushButton::click);
        });
        pressStart();
        // The engine goes on while the press travels to it: a few records more, never the whole range.
        QVERIFY2(requests.size() >= 3 && requests.size() <= 30, qPrintable(QString::number(requests.size())));
        QVERIFY(rowCount(f->ctx(), u"WorkTableLog"_s) >= 3);
        // A row takes at least one request, so there can be no more rows than requests.
        QVERIFY(rowCount(f->ctx(), u"WorkTableLog"_s) <= requests.size());
        QCOMPARE(startButton()->property("tag").toInt(), 0);
        // A stop by hand brings up no box, unlike the end at an empty record.
        QCOMPARE(shown(), QStringList());
    }

    void rangeErrors_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("redField");
        const QString range = u"输入数据记录范围不对！\n值的范围在1-640之间"_s;
        const QString invalid = u"输入数据不是有效数据！\n数据不能有小数"_s;
        // A range error turns the last box red even when, as here, the wrong number is in the
        // first. Only text that is not a whole number marks the box it stands in.
        QTest::newRow("zero") << u"0"_s << u"3"_s << range << u"ECOUNTBMS"_s;
        QTest::newRow("negative") << u"-1"_s << u"3"_s << range << u"ECOUNTBMS"_s;
        QTest::newRow("fraction") << u"2.5"_s << u"3"_s << invalid << u"BCOUNTBMS"_s;
        QTest::newRow("last not a number") << u"1"_s << u"x"_s << invalid << u"ECOUNTBMS"_s;
        QTest::newRow("beyond the memory") << u"641"_s << u"641"_s << range << u"ECOUNTBMS"_s;
        // Both numbers lie within 1-640, so only their order can be at fault.
        QTest::newRow("end before begin")
            << u"5"_s << u"3"_s << u"开始条数不能大于结束条数！\n值的范围在1-640之间"_s << u"ECOUNTBMS"_s;
    }

    void rangeErrors()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, message);
        QFETCH(QString, redField);
        setRange(first, last);
        pressStart();
        QCOMPARE(shown(), QStringList { message });
        QVERIFY(FieldApplier::isFieldRed(f->find<QLineEdit>(redField)));
        // The range is checked before anything is sent: a refused one leaves the line untouched.
        QCOMPARE(requests, QList<quint16>());
        QCOMPARE(startButton()->property("tag").toInt(), 0);
    }

    void monitoringRecordsEveryPack()
    {
        // Two packs on one bus, only the first displayed: both leave rows.
        f = std::make_unique<SimWindowFixture>(false);
        finish(f->window->FormCreate());
        const QString port = f->addBus({ 1, 2 });
        // A value of its own for the second pack, so its rows can be told from those of the first,
        // which show 0000.
        f->pack(0, 2).setReg(27, 0x0005);
        f->addToTree(port, { 1, 2 }, true);
        f->display(port, 1);
        // With the history page in view each tick is committed, not only every minute.
        f->window->pageControl()->setCurrentIndex(4);
        f->ctx().StartMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(rowCount(f->ctx(), u"WorkTable"_s) >= 2, 10000);
        f->ctx().StopMonitoring();
        QSqlQuery q(f->ctx().database()->connection());
        // Repeated polls of a pack leave equal rows; distinct folds them into one.
        QVERIFY(q.exec(u"select distinct Address, Protection from WorkTable order by Address"_s));
        QStringList seen;
        while (q.next())
            seen << q.value(0).toString() + u' ' + q.value(1).toString();
        QVERIFY2(seen.contains(port + u"_1 0000"_s), qPrintable(seen.join(u';')));
        QVERIFY2(seen.contains(port + u"_2 0005"_s), qPrintable(seen.join(u';')));
    }

    // The registers are set before monitoring starts, so the first row already holds them.
    // Registers 29 and 30 join high word first: 0x8000 and 0x0000 make 2147483648, which a signed
    // reading would turn negative. Likewise 0xFFFFFFFF would be -1 and could not show as 1193.
    void pollRecordsUnsignedPairs()
    {
        // Cycle count 0x80000000 and a full capacity of 0xFFFFFFFF units: both only count upwards.
        SimPack &pack = f->pack(0, 1);
        pack.setReg(29, 0x8000);
        pack.setReg(30, 0x0000);
        pack.setReg(31, 0xFFFF);
        pack.setReg(32, 0xFFFF);
        // The current, by contrast, is signed: 0x8000 is -32768, which in hundredths gives
        // -327.680.
        pack.setReg(1, 0x8000);
        // With the history page in view each tick is committed, not only every minute.
        f->window->pageControl()->setCurrentIndex(4);
        f->ctx().StartMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(rowCount(f->ctx(), u"WorkTable"_s) >= 1, 10000);
        f->ctx().StopMonitoring();

        QCOMPARE(f->find<QLineEdit>(u"MMcapacity"_s)->text(), u"1193"_s);
        QCOMPARE(f->find<QLineEdit>(u"MMCurrent"_s)->text(), u"-327.680"_s);
        QSqlQuery q(f->ctx().database()->connection());
        QVERIFY(q.exec(u"select CycleNum, Capacity, Current_I from WorkTable"_s));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), u"2147483648"_s);
        QCOMPARE(q.value(1).toString(), u"1193"_s);
        QCOMPARE(q.value(2).toString(), u"-327.680"_s);
    }
};

// The tests use widgets, so this main creates a full QApplication.
QTEST_MAIN(tst_RecordDownload)
#include "tst_recorddownload.moc"

/*
 * Runs single device commands from the main window's context against simulated packs, and checks
 * both the results and what the user sees. Each test builds its own SimWindowFixture, adds a bus
 * and tree entries, and gets a CheckedDevice from OpenCheckedDevice(), which the read and write
 * calls then need. finish() turns each of these calls into a plain result. The outcome is read
 * from the label bar, the third panel, the recorded messages and the red log. The fixture is
 * local, so no test row inherits anything from another.
 */
#include "tests/SimWindowFixture.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QtTest>

namespace {

const QString NoDevice
    = u"没有选择设备！\r解决方案\r1 请在左侧在线设备列表中选择\r2 请点击“查找设备”来获取设备列表"_qs;
const QString NoDeviceEn
    = u"no Select Device！\rSolution\r1 Please select from the online device list on the left\r2 "
      u"Please click the Searchdevice to get the list of devices"_qs;

} // namespace

class tst_Transactions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void singleDeviceCheck_data()
    {
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("passes");
        // A %1 in the message stands for the port name, which is known only once the test has
        // added its bus.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("panel3");
        QTest::newRow("none") << QList<int> {} << false << false << NoDevice << u"no select deveice!"_qs;
        QTest::newRow("none, English")
            << QList<int> {} << true << false << NoDeviceEn << u"no select deveice!"_qs;
        // Several ticked: the pack on the live page is offered for this command, and taken on Yes.
        QTest::newRow("two")
            << QList<int> { 1, 2 } << false << true
            << u"请在左侧在线设备列表中选择唯一一个指定设备！\r只对 %1-Pack2 执行这一次操作吗？"_qs
            << u"Please select one deveice!"_qs;
        QTest::newRow("two, English") << QList<int> { 1, 2 } << true << true
                                      << u"Please select one deveice!\rDo it for %1-Pack2 only, this once?"_qs
                                      << u"Please select one deveice!"_qs;
        // Empty texts mean that no message appears and the panel stays blank.
        QTest::newRow("one") << QList<int> { 2 } << false << true << QString() << QString();
    }

    void singleDeviceCheck()
    {
        QFETCH(QList<int>, ticked);
        QFETCH(bool, english);
        QFETCH(QString, message);
        SimWindowFixture f;
        f.setEnglish(english);
        const QString port = f.addBus({ 1, 2 });
        QTreeWidgetItem *node = f.addToTree(port, { 1, 2 }, false);
        // Tree children count from 0 and addresses from 1, so address 2 is child 1.
        for (int address : ticked)
            node->child(address - 1)->setCheckState(0, Qt::Checked);
        // Pack 2 is put on the live page, which is why the question for two ticked packs names
        // Pack2.
        f.display(port, 2);
        // QString::arg() prints a warning when there is no marker to replace, so texts without %1
        // are left alone.
        if (message.contains(u"%1"_qs))
            message = message.arg(port);
        // Monitoring is started so that the later isRunning() check proves the command stopped it,
        // even when no device is chosen. The panel is cleared afterwards, because the row with one
        // device expects it empty.
        f.monitor().StartMonitoring();
        f.find<QLabel>(u"BarInfoPanel3"_qs)->clear();

        // Starts as true, so the false expected for a refused choice must have been written by the
        // call.
        bool portOpen = true;
        const std::optional<CheckedDevice> device = finish(f.ctx().commands().OpenCheckedDevice(&portOpen));
        QTEST(device.has_value(), "passes");
        QTEST(f.panel3(), "panel3");
        QCOMPARE(f.messages, message.isEmpty() ? QStringList() : QStringList { message });
        QVERIFY(!f.monitor().isRunning());
        if (device) {
            QVERIFY(portOpen);
            QCOMPARE(device->entry, port + u"-Pack2"_qs);
            QCOMPARE(device->port, port);
            QCOMPARE(device->packId, u"2"_qs);
            QCOMPARE(device->address, quint8(2));
        } else {
            // Nothing was sent.
            QVERIFY(!portOpen);
            QVERIFY(f.log.isEmpty());
        }
    }

    void readAndWrite()
    {
        SimWindowFixture f;
        const QString port = f.addBus({ 3 });
        f.addToTree(port, { 3 }, true);
        const auto device = finish(f.ctx().commands().OpenCheckedDevice());
        QVERIFY(device);

        QVERIFY(finish(f.ctx().commands().ReadAndWait(*device, 105, 23)));
        QCOMPARE(f.labelBar(), u"Read Data OK"_qs);
        QCOMPARE(f.panel3(), u"Read Data OK"_qs);
        QCOMPARE(f.ctx().identities().lookup(port, u"3"_qs, u"VER"_qs), u"V2.2.0"_qs);

        QVERIFY(finish(f.ctx().commands().WriteAndWait(*device, 43, 321)));
        QCOMPARE(f.labelBar(), u"Write Data OK"_qs);
        QCOMPARE(f.panel3(), u"Write Data OK"_qs);
        // Looks into the simulated pack itself: a reply alone would not prove that register 43
        // took the value 321.
        QCOMPARE(f.pack(0, 3).reg(43), quint16(321));
        QVERIFY(f.redLog.filter(u"Overtime"_qs).isEmpty());
    }

    void silentPack_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("logEnd");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("panel");
        // The log text follows the port name. The panel shows the pack number directly before the
        // label text, so the write label's leading blank reappears as "1 Write".
        QTest::newRow("read") << false << u":Receive<<    1:State_Query_Overtime"_qs
                              << u"Read Data OverTime"_qs << u"1Read Data OverTime"_qs;
        QTest::newRow("write") << true << u":Receive<<    1:Write_Data_Overtime"_qs
                               << u" Write Data OverTime"_qs << u"1 Write Data OverTime"_qs;
    }

    void silentPack()
    {
        QFETCH(bool, write);
        QFETCH(QString, logEnd);
        SimWindowFixture f;
        const QString port = f.addBus({ 1 });
        // The pack is silent before the device is opened, yet opening must succeed; only the read
        // or write may fail.
        f.pack(0, 1).faults().silent = true;
        f.addToTree(port, { 1 }, true);
        const auto device = finish(f.ctx().commands().OpenCheckedDevice());
        QVERIFY(device);
        const bool replied = write ? finish(f.ctx().commands().WriteAndWait(*device, 43, 5))
                                   : finish(f.ctx().commands().ReadAndWait(*device, 0, 39));
        QVERIFY(!replied);
        QCOMPARE(f.redLog.last(), port + logEnd);
        QTEST(f.labelBar(), "label");
        QTEST(f.panel3(), "panel");
    }

    void closingEndsTheWait()
    {
        SimWindowFixture f;
        const QString port = f.addBus({ 1 });
        f.pack(0, 1).faults().silent = true;
        f.addToTree(port, { 1 }, true);
        // Far above the 10000 limit checked below, so a wait that ran to its time-out would fail
        // the test.
        f.window->settings().timing.stateQueryTimeout = 20000;
        const auto device = finish(f.ctx().commands().OpenCheckedDevice());
        QVERIFY(device);
        // Closing is set when the simulator receives the request, so the wait is already under
        // way, and the silent pack cannot end it with a reply.
        connect(&f.sim, &PackSimulator::requestReceived, &f.ctx(), &AppContext::setClosing);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!finish(f.ctx().commands().ReadAndWait(*device, 0, 39)));
        QVERIFY(clock.elapsed() < 10000);
        // A wait cut short by closing must not be reported as a time-out, neither in the log nor
        // on the label.
        QVERIFY(f.redLog.isEmpty());
        QVERIFY(f.labelBar() != u"Read Data OverTime"_qs);
        // Later waits do not start at all.
        clock.restart();
        // Closing is still set from the read above, so a delay of 20000 has to return early.
        finish(f.ctx().commands().delay(20000));
        QVERIFY(clock.elapsed() < 10000);
    }
};

QTEST_MAIN(tst_Transactions)
#include "tst_transactions.moc"

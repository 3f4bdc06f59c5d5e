/*
 * Drives monitoring end to end: a fixture joins the window, the engine that polls and a simulator
 * that answers as the packs. The usual setup adds a bus with its pack addresses, sets registers or
 * faults, adds the packs to the tree, picks the one to display and then starts. Control comes back
 * through Monitor::tickFinished, which marks the end of a poll round; the tests wait for it or
 * count it before they look at the widgets. Each test builds its own fixture, so no state passes
 * from one to the next.
 */
#include "pack/ReplyDecoder.h"
#include "present/RequestTexts.h"
#include "tests/SimWindowFixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Joins bytes 2 and 3 of a request, high byte first, so 00 69 gives 105. The request must hold at
// least four bytes. The casts to quint8 keep a byte of 0x80 or more from being sign-extended into
// the result.
quint16 startRegister(const QByteArray &request)
{
    return quint16((quint8(request.at(2)) << 8) | quint8(request.at(3)));
}

} // namespace

class tst_Monitoring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pollsEveryTickedPack()
    {
        SimWindowFixture f;
        f.setEnglish(true);
        const QString port = f.addBus({ 1, 2 });
        f.pack(0, 1).setReg(0, 4800);
        // The two packs get different values, so the voltage field shows whose data reached the
        // page: 5120 reads as 51.200.
        f.pack(0, 2).setReg(0, 5120);
        f.addToTree(port, { 1, 2 }, true);
        f.display(port, 2);
        // Both spies are set up before the click so that they miss nothing of the first tick.
        QSignalSpy requests(&f.sim, &PackSimulator::requestReceived);
        QSignalSpy ticks(&f.monitor(), &Monitor::tickFinished);

        auto *start = f.find<QPushButton>(u"BtnStart"_qs);
        start->click();
        QVERIFY(f.monitor().isRunning());
        QCOMPARE(start->property("tag").toInt(), 1);
        QCOMPARE(start->text(), f.ctx().language().text(u"MAIN"_qs, u"BtnStart2"_qs));
        QVERIFY(ticks.wait(5000));

        QSet<int> livePolled;
        // Argument 1 of the signal is the pack address and argument 2 the request. Keeping only
        // start register 0 leaves out the identity reads, which start at 105.
        for (const QList<QVariant> &r : std::as_const(requests)) {
            if (startRegister(r.at(2).toByteArray()) == 0)
                livePolled << r.at(1).toInt();
        }
        QCOMPARE(livePolled, QSet<int>({ 1, 2 }));
        // Only the displayed pack reaches the page.
        QCOMPARE(f.find<QLineEdit>(u"MMVoltage"_qs)->text(), u"51.200"_qs);
        auto *onOff = f.find<QLineEdit>(u"EditONOFF"_qs);
        QCOMPARE(onOff->text(), u"Online"_qs);
        QCOMPARE(onOff->palette().color(QPalette::Text), QColor(0, 128, 0));
        QCOMPARE(f.labelBar(), u"Read Data OK"_qs);
        // The identity read after the first live poll shows from the next refresh on.
        QVERIFY(f.find<QLineEdit>(u"EditVer"_qs)->text().isEmpty());
        QVERIFY(ticks.wait(5000));
        QCOMPARE(f.find<QLineEdit>(u"EditVer"_qs)->text(), u"V2.2.0"_qs);

        // The same button stops a running monitor; its tag goes from 1 back to 0 and its caption
        // changes with it.
        start->click();
        QVERIFY(!f.monitor().isRunning());
        QCOMPARE(start->property("tag").toInt(), 0);
        QCOMPARE(start->text(), f.ctx().language().text(u"MAIN"_qs, u"BtnStart1"_qs));
        // A tick the engine had begun before the press still ends; none starts after it.
        ticks.wait(300);
        ticks.clear();
        QVERIFY(!ticks.wait(300));
    }

    void identitySchedule()
    {
        SimWindowFixture f;
        const QString port = f.addBus({ 1, 2 });
        f.addToTree(port, { 1, 2 }, true);
        int finished = 0;
        QMap<int, int> identityReads; // tick -> identity requests
        connect(&f.monitor(), &Monitor::tickFinished, [&] { ++finished; });
        connect(&f.sim, &PackSimulator::requestReceived, [&](int, int, const QByteArray &request) {
            // A request belongs to the tick that has not finished yet, so with no tick finished it
            // is counted under 1.
            if (startRegister(request) == 105)
                ++identityReads[finished + 1];
        });
        f.find<QPushButton>(u"BtnStart"_qs)->click();
        // Tick 31 is the last one in the expected map, so the run must get that far before the
        // counts are compared.
        QTRY_VERIFY_WITH_TIMEOUT(finished >= 31, 30000);
        f.monitor().StopMonitoring();
        // Both packs on ticks 1, 15, 16, 30, 31.
        const QMap<int, int> expected { { 1, 2 }, { 15, 2 }, { 16, 2 }, { 30, 2 }, { 31, 2 } };
        // Comparing whole maps also proves that no other tick read the identity: it would show up
        // as an extra key.
        QCOMPARE(identityReads, expected);
    }

    void uncheckingAllStopsMonitoring()
    {
        SimWindowFixture f;
        const QString port = f.addBus({ 1 });
        QTreeWidgetItem *node = f.addToTree(port, { 1 }, true);
        QSignalSpy ticks(&f.monitor(), &Monitor::tickFinished);
        f.find<QPushButton>(u"BtnStart"_qs)->click();
        QVERIFY(ticks.wait(5000));
        node->setCheckState(0, Qt::Unchecked);
        // Nobody presses the button here. Monitoring has to end by itself once no pack is ticked,
        // so its state is polled rather than read at once.
        QTRY_VERIFY_WITH_TIMEOUT(!f.monitor().isRunning(), 5000);
        QCOMPARE(f.panel3(), u"no select deveice!"_qs);
        auto *start = f.find<QPushButton>(u"BtnStart"_qs);
        QCOMPARE(start->text(), f.ctx().language().text(u"MAIN"_qs, u"BtnStart1"_qs));
        // Asks the engine itself, since the window's side could report a stop while the engine
        // went on polling.
        QVERIFY(!f.ctx().engine().call([](Engine &e) { return e.monitoring(); }));
    }

    void startWithoutPack()
    {
        SimWindowFixture f;
        f.find<QPushButton>(u"BtnStart"_qs)->click();
        QVERIFY(!f.monitor().isRunning());
        QCOMPARE(f.messages.size(), 1);
        // The language is not switched to English in this test, so the message is expected in
        // Chinese.
        QVERIFY(f.messages.first().startsWith(u"没有选择设备！"_qs));
        QCOMPARE(f.panel3(), u"no select deveice!"_qs);
    }

    // EditONOFF after each tick; "-" for a pack that is not ticked.
    void onlineState_data()
    {
        // One entry per tick. The first three misses leave the field empty and the fourth in a row
        // turns it to Offline.
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<QStringList>("afterTicks");
        QTest::newRow("displayed pack silent")
            << QList<int> { 2 } << QStringList { u""_qs, u""_qs, u""_qs, u"Offline"_qs, u"Offline"_qs };
        // Each pack counts its own misses: the answering pack does not keep the silent one online.
        QTest::newRow("silent next to an answering pack")
            << QList<int> { 1, 2 } << QStringList { u""_qs, u""_qs, u""_qs, u"Offline"_qs, u"Offline"_qs };
    }

    void onlineState()
    {
        QFETCH(QList<int>, ticked);
        QFETCH(QStringList, afterTicks);
        SimWindowFixture f;
        f.setEnglish(true);
        const QString port = f.addBus({ 1, 2 });
        f.pack(0, 2).faults().silent = true;
        f.addToTree(port, ticked, true);
        f.display(port, 2);
        // A silent pack costs the full time-out on each tick; 100 ms keeps the five ticks short.
        f.window->settings().timing.stateQueryTimeout = 100;
        auto *onOff = f.find<QLineEdit>(u"EditONOFF"_qs);
        QStringList seen;
        QString panelAtEnd;
        QColor colorAtEnd;
        // An offline pack's lamps say nothing: no green picture, a grey panel, "Unknown".
        bool lampsUnknown = false;
        const auto unknownLamps = [&f] {
            auto *image = f.find<QLabel>(u"MASI1"_qs);
            auto *lamp = f.find<QLabel>(u"MPSP3"_qs);
            return image->pixmap().isNull()
                && lamp->palette().color(QPalette::Window) == QColor(Qt::lightGray)
                && lamp->toolTip() == u"Unknown"_qs;
        };
        // A tick already under way when the button stops monitoring still ends; only the first ones count.
        connect(&f.monitor(), &Monitor::tickFinished, [&] {
            // Without this check a late tick would add a sixth entry and the list could no longer
            // match.
            if (seen.size() == afterTicks.size())
                return;
            seen << onOff->text();
            // The panel, colour and lamps are taken inside the handler and before the stop, so
            // they belong to the last counted tick and not to what the window shows afterwards.
            if (seen.size() == afterTicks.size()) {
                panelAtEnd = f.panel3();
                colorAtEnd = onOff->palette().color(QPalette::Text);
                lampsUnknown = unknownLamps();
                f.monitor().BtnStartClick();
            }
        });
        f.find<QPushButton>(u"BtnStart"_qs)->click();
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), afterTicks.size(), 30000);
        QCOMPARE(seen, afterTicks);
        if (afterTicks.last() == u"Offline"_qs) {
            QCOMPARE(colorAtEnd, QColor(Qt::red));
            QVERIFY(lampsUnknown);
            // The count equals the number of ticks, 5, in both rows: answers from pack 1 do not
            // reset the count for pack 2.
            QCOMPARE(panelAtEnd, u"Read Data OverTime Count %1"_qs.arg(afterTicks.size()));
        } else {
            QVERIFY(f.monitor().timeoutStreak(port, u"1"_qs) <= 1);
        }
        QCOMPARE(f.redLog.last(), port + u":Receive<<    2:State_Query_Overtime"_qs);
    }

    // A pack in trouble is named by its cause on the live page and in the status panel.
    void troubleNamedByCause_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("panel");
        // Plain silence adds nothing to the panel text, while the other causes follow the count
        // after a colon.
        QTest::newRow("silent") << u"silent"_qs << u"no answer"_qs << u"Read Data OverTime Count 1"_qs;
        QTest::newRow("bad CRC") << u"badcrc"_qs << u"bad CRC"_qs
                                 << u"Read Data OverTime Count 1: bad CRC"_qs;
        QTest::newRow("exception") << u"exception"_qs << u"exception 04 (slave device failure)"_qs
                                   << u"Read Data OverTime Count 1: exception 04 (slave device failure)"_qs;
        QTest::newRow("another address") << u"wrongaddr"_qs << u"reply from another address"_qs
                                         << u"Read Data OverTime Count 1: reply from another address"_qs;
    }

    void troubleNamedByCause()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        SimWindowFixture f;
        f.setEnglish(true);
        const QString port = f.addBus({ 1 });
        // An empty result means that the fault name was accepted.
        QVERIFY(f.pack(0, 1).faults().apply(fault, std::nullopt, 1).isEmpty());
        f.addToTree(port, { 1 }, true);
        f.display(port, 1);
        QSignalSpy ticks(&f.monitor(), &Monitor::tickFinished);
        // The first tick also reads the identity; the live poll's status is caught as it comes.
        QStringList panels;
        // Passing the monitor as context makes Qt run the handler in the monitor's thread and drop
        // the connection when the monitor is destroyed.
        connect(&f.engine(), &Engine::requestEnded, &f.monitor(),
                [&](const ExchangeRequest &request, const ExchangeResult &result) {
                    if (const auto texts = RequestTexts::of(request, result, f.ctx().language().isChinese()))
                        panels << texts->panel;
                });
        f.monitor().StartMonitoring();
        QVERIFY(ticks.wait(5000));
        f.monitor().StopMonitoring();
        QTRY_COMPARE(f.find<QLabel>(u"LabelValueAge"_qs)->text(), cause);
        QFETCH(QString, panel);
        // The list may also hold the text of the identity read, so the expected panel only has to
        // be among the entries.
        QVERIFY2(panels.contains(panel), qPrintable(panels.join(u" | "_qs)));
    }

    // The adapter pulled during monitoring, then plugged in again under the same name.
    void portPulledAndBack()
    {
        SimWindowFixture f;
        f.setEnglish(true);
        // Declared before the adapter, so the directory is removed only after the simulator that
        // has its link there is gone.
        QTemporaryDir links;
        const QString link = links.filePath(u"port1"_qs);
        SimPort::Options options;
        options.linkPath = link;
        // A simulator of its own, apart from the one in the fixture, can be destroyed and rebuilt
        // while the window keeps running.
        auto adapter = std::make_unique<PackSimulator>();
        adapter->setAdvanceInterval(0);
        QVERIFY(adapter->addPort({ 1 }, options).isOpen());
        f.addToTree(link, { 1 }, true);
        f.display(link, 1);
        f.window->settings().timing.stateQueryTimeout = 100;
        QSignalSpy ticks(&f.monitor(), &Monitor::tickFinished);
        f.find<QPushButton>(u"BtnStart"_qs)->click();
        QVERIFY(ticks.wait(5000));
        auto *onOff = f.find<QLineEdit>(u"EditONOFF"_qs);
        QCOMPARE(onOff->text(), u"Online"_qs);

        adapter.reset();
        QTRY_VERIFY_WITH_TIMEOUT(f.find<QLabel>(u"BarInfoPanel0"_qs)->text().endsWith(u":Error!"_qs), 5000);
        // Three more ticks after the error show that a missing port does not end monitoring.
        const int before = ticks.size();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= before + 3, 10000);
        QVERIFY(f.monitor().isRunning());

        // The same options give the new port the old link path, so the window finds it under the
        // name already in its tree.
        adapter = std::make_unique<PackSimulator>();
        adapter->setAdvanceInterval(0);
        QVERIFY(adapter->addPort({ 1 }, options).isOpen());
        QSignalSpy requests(adapter.get(), &PackSimulator::requestReceived);
        QVERIFY(requests.wait(5000));
        // The field may still say Online from before the port went away. Once it is cleared, only
        // a fresh write can satisfy the next check.
        onOff->clear();
        QTRY_COMPARE_WITH_TIMEOUT(onOff->text(), u"Online"_qs, 5000);
    }

    // The live page says how old its values are and dims them once they are older than two poll cycles; the
    // colour of a cell outside the reference comes back with fresh values.
    void shownValuesAge()
    {
        SimWindowFixture f;
        f.setEnglish(true);
        const QString port = f.addBus({ 1 });
        f.addToTree(port, { 1 }, true);
        f.display(port, 1);
        // Two cycles of 300 ms make values stale after about 600 ms, well within the 5 second
        // waits below.
        f.window->settings().timing.pollCycle = 300;
        f.window->settings().timing.stateQueryTimeout = 100;
        // With the check on and a reference of 1000, the cell counts as outside it and is drawn in
        // blue.
        f.window->settings().referenceCheck = true;
        f.window->settings().cellReference = 1000;
        f.find<QPushButton>(u"BtnStart"_qs)->click();
        auto *age = f.find<QLabel>(u"LabelValueAge"_qs);
        auto *cell = f.find<QLineEdit>(u"MVCELL01"_qs);
        auto *caption = f.find<QLabel>(u"Cell01"_qs);
        auto *voltage = f.find<QLineEdit>(u"MMVoltage"_qs);
        // Taken before the start as the normal colour: the caption must differ from it while stale
        // and match it again afterwards.
        const QColor captionColour = caption->palette().color(QPalette::WindowText);
        QTRY_VERIFY_WITH_TIMEOUT(age->text().startsWith(u"updated "_qs), 5000);
        QVERIFY(!f.page().valuesStale());
        QCOMPARE(cell->palette().color(QPalette::Text), QColor(Qt::blue));

        f.pack(0, 1).faults().silent = true;
        QTRY_VERIFY_WITH_TIMEOUT(f.page().valuesStale(), 5000);
        const QColor dim = cell->palette().color(QPalette::Text);
        // Dimming changes the blue but keeps it bluer than red, so the mark for a cell outside the
        // reference can still be told.
        QVERIFY2(dim != QColor(Qt::blue) && dim.blue() > dim.red(), qPrintable(dim.name()));
        QVERIFY(caption->palette().color(QPalette::WindowText) != captionColour);
        // The pack's own figures fade with the cells.
        QVERIFY(voltage->palette().color(QPalette::Text)
                != QApplication::palette(voltage).color(QPalette::Text));
        f.pack(0, 1).faults().silent = false;
        QTRY_VERIFY_WITH_TIMEOUT(!f.page().valuesStale(), 5000);
        QCOMPARE(cell->palette().color(QPalette::Text), QColor(Qt::blue));
        QCOMPARE(caption->palette().color(QPalette::WindowText), captionColour);
    }

    // Polling runs in the engine: a box held open by the window (here opened from a poll's own handler)
    // does not hold it up.
    void pollsGoOnWhileAModalBoxIsOpen()
    {
        SimWindowFixture f;
        const QString port = f.addBus({ 1 });
        f.addToTree(port, { 1 }, true);
        f.display(port, 1);
        // Stays at -1 until the box opens, then counts ticks from 0. Reaching 3 therefore proves
        // both that the box was opened and that polling went on behind it.
        int during = -1;
        f.ctx().dialogs().setResponder([&](const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) {
            QMessageBox box(QMessageBox::Information, u"CELLVANE"_qs, u"modal"_qs, QMessageBox::Ok,
                            f.window.get());
            during = 0;
            // With the box as context, the connection ends with it and the handler cannot touch a
            // box that no longer exists.
            connect(&f.monitor(), &Monitor::tickFinished, &box, [&] {
                if (++during == 3)
                    box.accept();
            });
            // If polling stalls, the box closes after 15 seconds and the test fails on the count
            // instead of hanging in exec.
            QTimer::singleShot(15000, &box, &QDialog::reject);
            // Runs a nested event loop inside the tick handler, and the further ticks are
            // delivered through it.
            box.exec();
            return QMessageBox::Ok;
        });
        bool asked = false;
        connect(&f.monitor(), &Monitor::tickFinished, &f.ctx(), [&] {
            // Only the first tick opens the box. The later ones arrive while it is open and would
            // otherwise stack up more boxes.
            if (!std::exchange(asked, true))
                f.ctx().dialogs().InfoBox(u"modal"_qs);
        });
        f.find<QPushButton>(u"BtnStart"_qs)->click();
        QTRY_VERIFY_WITH_TIMEOUT(during >= 3, 20000);
        QVERIFY(f.monitor().isRunning());
    }

    void closingEndsTheTick()
    {
        SimWindowFixture f;
        const QString port = f.addBus({ 1 });
        f.pack(0, 1).faults().silent = true;
        f.addToTree(port, { 1 }, true);
        // Longer than the 10 second wait below, so the tick can end in time only through the
        // shutdown and not through the time-out.
        f.window->settings().timing.stateQueryTimeout = 20000;
        QSignalSpy ticks(&f.monitor(), &Monitor::tickFinished);
        // The request has just reached a silent pack, so the shutdown comes while the engine is
        // waiting for a reply.
        connect(&f.sim, &PackSimulator::requestReceived, &f.ctx(),
                [&] { f.ctx().engine().post([](Engine &e) { e.shutdown(); }); });
        f.find<QPushButton>(u"BtnStart"_qs)->click();
        QVERIFY(ticks.wait(10000));
        QVERIFY(!f.ctx().engine().call([](Engine &e) { return e.monitoring(); }));
        // A wait cut short by the shutdown is not logged as an overtime of the pack.
        QVERIFY(f.redLog.isEmpty());
    }
};

// These tests create widgets, so they need the application object that this macro sets up.
QTEST_MAIN(tst_Monitoring)
#include "tst_monitoring.moc"

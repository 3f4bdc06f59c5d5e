/*
 * Runs the search for battery packs against simulated serial buses and checks what it leaves
 * behind in the window. Each test builds its own window fixture, adds buses with packs at chosen
 * addresses and passes a list of ports to search(), which returns the number of packs found. Small
 * helpers turn the device tree and the combo boxes into plain texts and lists, so that one
 * comparison covers a whole widget. The tests cover ports with and without packs, ports that
 * cannot be opened, and a tree that is changed while the search is still running.
 */
#include "pack/ReplyDecoder.h"
#include "tests/SimWindowFixture.h"
#include "ui/devices/PackSearch.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

QStringList comboItems(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Writes the tree as one line, each port followed by its packs in braces, for example COM9{Pack4}.
// Ports are separated by a space, and an empty tree gives an empty text. Order matters in the
// comparison.
QString treeText(const QTreeWidget &tree)
{
    QStringList parts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *port = tree.topLevelItem(i);
        QStringList packs;
        for (int j = 0; j < port->childCount(); ++j)
            packs << port->child(j)->text(0);
        parts << port->text(0) + u"{"_qs + packs.join(u',') + u"}"_qs;
    }
    return parts.join(u' ');
}

// Also wants each port expanded. An empty tree passes, so the tests compare treeText() first.
bool allTicked(const QTreeWidget &tree)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *port = tree.topLevelItem(i);
        if (port->checkState(0) != Qt::Checked || !port->isExpanded())
            return false;
        for (int j = 0; j < port->childCount(); ++j) {
            if (port->child(j)->checkState(0) != Qt::Checked)
                return false;
        }
    }
    return true;
}

// The search object lives only for this call, so each call starts afresh. It tries just the given
// ports, in the given order.
int search(SimWindowFixture &f, const QStringList &ports)
{
    PackSearch search(f.ctx(), f.tree(), f.page(), f.find<QLabel>(u"PanelInfo"_qs));
    search.setPorts(ports);
    return finish(search.SearchDevices());
}

} // namespace

class tst_PackSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onePortWithTwoPacks()
    {
        SimWindowFixture f;
        f.window->show();
        const QString port = f.addBus({ 1, 3 });
        // An earlier tree and running monitoring are replaced.
        f.addToTree(u"COM9"_qs, { 4 }, true);
        // Monitoring runs when the search begins and must be running again once it is over, now on
        // the packs found.
        f.monitor().StartMonitoring();

        QCOMPARE(search(f, { port }), 2);
        QCOMPARE(treeText(f.tree()), port + u"{Pack1,Pack3}"_qs);
        QVERIFY(allTicked(f.tree()));
        // The first pack was selected, then the displayed port's node.
        QCOMPARE(f.tree().currentItem(), f.tree().topLevelItem(0));
        QCOMPARE(f.labelBar(), u"Com Read 2 Device Data"_qs);
        QVERIFY(f.find<QLabel>(u"LabelBar"_qs)->isVisible());
        QVERIFY(!f.find<QProgressBar>(u"cxProgressBar1"_qs)->isVisible());
        QVERIFY(!f.find<QLabel>(u"PanelInfo"_qs)->isVisible());
        QVERIFY(f.monitor().isRunning());
        QCOMPARE(comboItems(f.find<QComboBox>(u"COMBOX"_qs)), QStringList { port });
        // The port's last pack is the one displayed.
        QCOMPARE(f.page().displayedPack(), u"3"_qs);
        QCOMPARE(f.ctx().commands().CheckedDevices(),
                 QStringList({ port + u"-Pack1"_qs, port + u"-Pack3"_qs }));
        QCOMPARE(f.ctx().identities().entries().size(), 2);
        QCOMPARE(f.ctx().identities().lookup(port, u"3"_qs, u"ISDN"_qs), u"CVLFP24060000003"_qs);
        // The last red line is about address 16, although the packs were at 1 and 3: the search
        // goes through all 16 addresses and does not stop at a find.
        QCOMPARE(f.redLog.filter(u"State_Query_Overtime"_qs).last(),
                 port + u":Receive<<     Pack 16:State_Query_Overtime"_qs);
        QVERIFY(f.messages.isEmpty());
        QVERIFY(!f.ctx().window()->findChild<QWidget *>(u"Wait_Form"_qs));
    }

    void onlyTheSecondPortHasPacks()
    {
        SimWindowFixture f;
        const QString empty = f.addBus({});
        const QString second = f.addBus({ 2 });
        QCOMPARE(search(f, { u"/nonexistent/ttyX"_qs, empty, second }), 1);
        QCOMPARE(treeText(f.tree()), second + u"{Pack2}"_qs);
        QCOMPARE(comboItems(f.find<QComboBox>(u"COMBOX"_qs)), QStringList { second });
        QCOMPARE(f.page().displayedPack(), u"2"_qs);
        // The search's summary: a line per port in the log, the whole in the status bar.
        QVERIFY(f.log.contains(second + u"：找到 1 个（2），15 个无应答"_qs));
        QVERIFY(f.redLog.filter(u"/nonexistent/ttyX：无法打开"_qs).size() == 1);
        // Two ports opened with 16 addresses each make 32 queries; one answered, so 31 did not.
        // The port that could not be opened is counted apart and adds nothing to the unanswered.
        QCOMPARE(f.panel3(), u"找到 1 个，0 个应答错误，31 个无应答，1 个端口无法打开"_qs);
    }

    void nothingFound_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("message");
        QTest::newRow("Chinese")
            << false
            << u"没有可用串口或设备\r解决方案\r1 检查设备管理器是否有串口\r2 检查串口线路是否完好\r3 "
               u"硬件设备是否正常工作\r4 调整初始化延时参数\r5 调整波特率"_qs;
        QTest::newRow("English")
            << true
            << u"No serial port or device is available\rSolution\r1 Check if device manager has serial port\r"
               u"2 Check if the serial port is in good condition\r3 Is the hardware device working "
               u"properly?\r"
               u"4 Adjust initialization delay parameters\r5 Adjust baud rate"_qs;
    }

    void nothingFound()
    {
        QFETCH(bool, english);
        QFETCH(QString, message);
        SimWindowFixture f;
        f.setEnglish(english);
        f.window->show();
        f.addToTree(u"COM9"_qs, { 4 }, false);
        // Neither port can be opened. The earlier tree must be gone even so, and monitoring must
        // stay off, as there is nothing to poll.
        QCOMPARE(search(f, { u"/nonexistent/ttyA"_qs, u"/nonexistent/ttyB"_qs }), 0);
        QCOMPARE(f.messages, QStringList { message });
        QCOMPARE(f.tree().topLevelItemCount(), 0);
        auto *panelInfo = f.find<QLabel>(u"PanelInfo"_qs);
        QVERIFY(panelInfo->isVisible());
        QCOMPARE(panelInfo->text(), u"No find Device"_qs);
        QCOMPARE(f.labelBar(), u"Com Data Read Error!"_qs);
        QVERIFY(!f.monitor().isRunning());
        auto *comBox = f.find<QComboBox>(u"COMBOX"_qs);
        // With no pack found the box offers all the ports tried, where a search with finds lists
        // only the ports that have packs.
        QCOMPARE(comboItems(comBox), QStringList({ u"/nonexistent/ttyA"_qs, u"/nonexistent/ttyB"_qs }));
        QCOMPARE(comBox->currentIndex(), 0);
    }

    // A user without rights to the port learns why nothing was found.
    void refusedPortIsNamedInTheLog()
    {
#ifdef Q_OS_WIN
        QSKIP("a device file's rights: tried on Linux");
#else
        SimWindowFixture f;
        const QString port = f.addBus({ 1 });
        // Takes all rights from the device file, so that opening it is refused rather than failing
        // because it is missing.
        QVERIFY(QFile::setPermissions(port, QFileDevice::Permissions()));
        QStringList order;
        // Answers the message box at once and notes when it came. Together with the log handler
        // below this records the order: the reason has to be in the log before the box appears.
        f.ctx().dialogs().setResponder([&](const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) {
            order << u"box"_qs;
            return QMessageBox::Ok;
        });
        connect(&f.engine(), &Engine::incident, &f.ctx(), [&](const Incident &incident) {
            const LogTexts::Line line = LogTexts::incident(incident);
            if (line.color == LogColor::Red && line.text.startsWith(port + u":Open refused: "_qs))
                order << u"log"_qs;
        });
        // Root opens anything; drop the rights for the search.
        const uid_t user = geteuid();
        if (user == 0)
            QVERIFY(seteuid(65534) == 0);
        const int found = search(f, { port });
        // Root's rights come back before the comparisons, because a failed one leaves the test at
        // once and would let the following tests run without them. Only the effective id was
        // changed, so the way back to 0 is open.
        if (user == 0)
            QVERIFY(seteuid(0) == 0);
        QCOMPARE(found, 0);
        QCOMPARE(order, QStringList({ u"log"_qs, u"box"_qs }));
#endif
    }

    // The tree is edited while the search waits for pack 2, after it has put port and Pack1 in the tree:
    // the menu is off, and nodes dropped from the view some other way come back with the roster's next
    // change.
    void treeClearedDuringTheSearch()
    {
        SimWindowFixture f;
        const QString port = f.addBus({ 1, 2, 3 });
        DeviceTree &tree = f.tree();
        QAction *clearAll = tree.findChild<QAction *>(u"DELADD"_qs);
        QStringList seen;
        // Runs inside the search, at the moment the simulator receives the request for address 2.
        // Menu entries found enabled would be noted by name, so a single entry in the list
        // afterwards means that none was.
        connect(&f.sim, &PackSimulator::requestReceived, this, [&](int, int address, const QByteArray &) {
            if (address != 2)
                return;
            for (QAction *action : tree.findChild<QMenu *>(u"PopupMenu1"_qs)->actions()) {
                if (action->isEnabled())
                    seen << action->objectName();
            }
            // Triggering a disabled action does nothing, so the handler is also called directly to
            // show that it refuses by itself. Only then does tree.clear() really drop the nodes,
            // past both.
            clearAll->trigger();
            tree.DELADDClick();
            seen << treeText(tree);
            tree.clear();
        });

        QCOMPARE(search(f, { port }), 3);
        // Nothing of the menu was on, and neither the menu nor its handler cleared anything.
        QCOMPARE(seen, QStringList { port + u"{Pack1}"_qs });
        QCOMPARE(treeText(tree), port + u"{Pack1,Pack2,Pack3}"_qs);
        QVERIFY(allTicked(tree));
        // The menu is off only for the length of the search; afterwards the same action works and
        // empties the tree.
        QVERIFY(clearAll->isEnabled());
        clearAll->trigger();
        QCOMPARE(tree.topLevelItemCount(), 0);
    }
};

QTEST_MAIN(tst_PackSearch)
#include "tst_packsearch.moc"

/*
 * Exercises the tree of ports and packs through what reads or changes it: mouse, keys, dialogs,
 * popup menu, the saved list file and the engine's roster. Most tests build a fresh window
 * fixture, fill the tree by hand or from COMLIST.INI, act as an operator would, and compare the
 * ticks as one string along with the collected messages. The engine holds a roster of its own, so
 * several tests look at both sides after an edit. Where files matter, the order counts: the list
 * is written before the load and read back after the save or shutDown.
 */
#include "pack/DeviceAddress.h"
#include "pack/DeviceListFile.h"
#include "tests/SimWindowFixture.h"
#include "ui/devices/TForm_AddCom.h"
#include "ui/devices/TForm_AddPort.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

namespace {

// "COM3=2 Pack1=2 ..." in tree order: 1 unticked, 2 ticked, 3 partly ticked.
QString tickStates(const QTreeWidget &tree)
{
    QStringList parts;
    // Whatever is neither unticked nor ticked counts as 3, which is how a port shows that its
    // packs differ.
    const auto code = [](Qt::CheckState s) { return s == Qt::Unchecked ? 1 : s == Qt::Checked ? 2 : 3; };
    // Two levels are walked, ports and their packs. A port without packs adds its own part and
    // nothing more, as in "COM7=1".
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *port = tree.topLevelItem(i);
        parts << QStringLiteral("%1=%2").arg(port->text(0)).arg(code(port->checkState(0)));
        for (int j = 0; j < port->childCount(); ++j)
            parts << QStringLiteral("%1=%2")
                         .arg(port->child(j)->text(0))
                         .arg(code(port->child(j)->checkState(0)));
    }
    return parts.join(QLatin1Char(' '));
}

// Finds a node by a path such as "COM3" or "COM3/Pack2" and returns nullptr when there is none.
// The path is split at each slash, so a port that is itself a system path cannot be looked up
// here.
QTreeWidgetItem *node(DeviceTree &tree, const QString &path)
{
    const QStringList names = path.split(QLatin1Char('/'));
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem *port = tree.topLevelItem(i);
        if (port->text(0) != names.first())
            continue;
        if (names.size() == 1)
            return port;
        for (int j = 0; j < port->childCount(); ++j) {
            // When the pack is not under this port the outer loop goes on, so a second port of the
            // same name would be searched too.
            if (port->child(j)->text(0) == names.at(1))
                return port->child(j);
        }
    }
    return nullptr;
}

// A file that cannot be opened yields the same empty bytes as an empty one. Comparing with
// expected content that is not empty therefore also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed QVERIFY marks the test as failed but returns from this helper only, so the caller
    // goes on. The file is opened without text translation, which keeps the line ends exactly as
    // given.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs `interact` on the modal dialog that `open` shows, then closes whatever modal window is left.
template<typename Open, typename Interact> bool withModal(Open open, Interact interact)
{
    bool shown = false;
    // Scoped, so that it never fires into a later call when no dialog came.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = true;
            interact(modal);
            // If `interact` left the dialog open, its event loop would go on and open() would not
            // return.
            modal->close();
        }
    });
    // The timer has to be started before open(): it fires once an event loop runs, and with a
    // modal dialog that is the dialog's own loop inside open(). When no dialog comes, open()
    // returns first and the result is false.
    timer.start(0);
    open();
    return shown;
}

} // namespace

class tst_DeviceTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Clicking a pack node shows that pack on the live page, whatever was shown before.
    void clickedPackIsShown()
    {
        SimWindowFixture f;
        QTreeWidgetItem *a = f.addToTree(u"/dev/ttyA"_qs, { 2, 3 }, false);
        f.addToTree(u"/dev/ttyB"_qs, { 5 }, false);
        // Starts from a pack on the other port, so that the click has to change both the port and
        // the pack.
        f.display(u"/dev/ttyB"_qs, 5);
        const auto click = [&](QTreeWidgetItem *item) {
            // visualItemRect gives viewport coordinates, so the click is sent to the viewport and
            // not to the tree widget around it.
            const QRect rect = f.tree().visualItemRect(item);
            QTest::mouseClick(f.tree().viewport(), Qt::LeftButton, {}, rect.center());
        };
        // An item below a collapsed node has no visible rectangle to click on.
        f.tree().expandAll();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        click(a->child(0));
        QCOMPARE(f.page().displayedPort(), u"/dev/ttyA"_qs);
        QCOMPARE(f.page().displayedPack(), u"2"_qs);
        QCOMPARE(f.tree().currentItem(), a->child(0));
        // A click on the port node leaves the pack shown before in place.
        click(a);
        QCOMPARE(f.page().displayedPack(), u"2"_qs);
    }

    void ticking_data()
    {
        // The clicks are paths for node(), the states are in the form of tickStates(), and the
        // checked entries are "port-pack" names in tree order.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("states");
        QTest::addColumn<QStringList>("checked");

        QTest::newRow("port ticks its packs")
            << QStringList { u"COM3"_qs } << u"COM3=2 Pack1=2 Pack2=2 COM5=1 Pack1=1 COM7=1"_qs
            << QStringList { u"COM3-Pack1"_qs, u"COM3-Pack2"_qs };
        QTest::newRow("one pack unticked leaves the port partly ticked")
            << QStringList { u"COM3"_qs, u"COM3/Pack2"_qs }
            << u"COM3=3 Pack1=2 Pack2=1 COM5=1 Pack1=1 COM7=1"_qs << QStringList { u"COM3-Pack1"_qs };
        // Ticking Pack1 alone brings COM3 to state 3. The next key press on COM3 completes it to 2
        // instead of clearing it, so Pack2 becomes ticked as well.
        QTest::newRow("partly ticked port becomes ticked")
            << QStringList { u"COM3/Pack1"_qs, u"COM3"_qs }
            << u"COM3=2 Pack1=2 Pack2=2 COM5=1 Pack1=1 COM7=1"_qs
            << QStringList { u"COM3-Pack1"_qs, u"COM3-Pack2"_qs };
        QTest::newRow("ticked port unticks all")
            << QStringList { u"COM3"_qs, u"COM3"_qs } << u"COM3=1 Pack1=1 Pack2=1 COM5=1 Pack1=1 COM7=1"_qs
            << QStringList {};
        QTest::newRow("all packs ticked tick the port")
            << QStringList { u"COM3/Pack1"_qs, u"COM3/Pack2"_qs, u"COM5/Pack1"_qs }
            << u"COM3=2 Pack1=2 Pack2=2 COM5=2 Pack1=2 COM7=1"_qs
            << QStringList { u"COM3-Pack1"_qs, u"COM3-Pack2"_qs, u"COM5-Pack1"_qs };
        // Ticking COM5 ticks its only pack. Unticking that pack leaves none ticked, so the port
        // goes to 1 and not to the partly ticked 3.
        QTest::newRow("last pack unticked unticks the port")
            << QStringList { u"COM5"_qs, u"COM5/Pack1"_qs }
            << u"COM3=1 Pack1=1 Pack2=1 COM5=1 Pack1=1 COM7=1"_qs << QStringList {};
        // The list of checked devices is made of packs, so COM7 can be ticked and still add no
        // entry.
        QTest::newRow("a port without packs yields nothing")
            << QStringList { u"COM7"_qs } << u"COM3=1 Pack1=1 Pack2=1 COM5=1 Pack1=1 COM7=2"_qs
            << QStringList {};
    }

    void ticking()
    {
        QFETCH(QStringList, clicks);
        SimWindowFixture f;
        f.window->show();
        DeviceTree &tree = f.tree();
        // A tab marks a pack line below its port. The file holds no ticks, so each row starts with
        // all nodes unticked.
        writeFile(f.dir() + u"COMLIST.INI"_qs, "COM3\r\n\tPack1\r\n\tPack2\r\nCOM5\r\n\tPack1\r\nCOM7\r\n");
        QVERIFY(tree.loadFromFile(f.dir() + u"COMLIST.INI"_qs));
        tree.expandAll();
        for (const QString &path : clicks) {
            QTreeWidgetItem *item = node(tree, path);
            QVERIFY(item);
            // The operator's space bar on the selected node.
            tree.setCurrentItem(item);
            QTest::keyClick(&tree, Qt::Key_Space);
        }
        QTEST(tickStates(tree), "states");
        QTEST(tree.CheckedDevices(), "checked");
        // The command side has to report the same devices in the same order as the tree.
        QTEST(f.ctx().commands().CheckedDevices(), "checked");
    }

    void entryParts_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("pack");
        QTest::newRow("windows name") << u"COM3-Pack1"_qs << u"COM3"_qs << u"1"_qs;
        QTest::newRow("system name") << u"ttyUSB0-Pack16"_qs << u"ttyUSB0"_qs << u"16"_qs;
        // Splitting at the first dash would give "/tmp/cellvane" as the port; the port ends where
        // "-Pack" begins.
        QTest::newRow("path with dashes")
            << u"/tmp/cellvane-sim.x1/port-a-Pack12"_qs << u"/tmp/cellvane-sim.x1/port-a"_qs << u"12"_qs;
    }

    void entryParts()
    {
        QFETCH(QString, entry);
        QTEST(DeviceAddress::PortOfDevice(entry), "port");
        QTEST(DeviceAddress::PackOfDevice(entry), "pack");
    }

    void busAddress()
    {
        // 0 is no valid address, so value_or(0) turns a refused text into a plain mismatch instead
        // of reading an empty optional.
        QCOMPARE(DeviceAddress::busAddress(u"1"_qs).value_or(0), quint8(1));
        // Blanks around the number are accepted.
        QCOMPARE(DeviceAddress::busAddress(u" 16"_qs).value_or(0), quint8(16));
        QCOMPARE(DeviceAddress::busAddress(u"247"_qs).value_or(0), quint8(247));
        // 257 and 300 would become 1 and 44 if cut to a byte. "016" and "+16" have the value 16
        // but are refused all the same, so an id has one spelling and a node text one meaning.
        for (const QString &bad :
             { u"0"_qs, u"248"_qs, u"257"_qs, u"300"_qs, u"X"_qs, u""_qs, u"016"_qs, u"+16"_qs, u"-1"_qs })
            QVERIFY2(!DeviceAddress::busAddress(bad), qPrintable(bad));
    }

    void fileRoundTrip()
    {
        SimWindowFixture f;
        DeviceTree &tree = f.tree();
        f.addToTree(u"COM3"_qs, { 1, 2 }, true);
        f.addToTree(u"/tmp/cellvane-sim.ab/port-1"_qs, { 1 }, false);
        const QString path = f.dir() + u"COMLIST.INI"_qs;
        QVERIFY(tree.saveToFile(path));
        // COM3 is ticked and the other port is not, yet the lines look alike: ticks are not saved,
        // and after the reload below everything is unticked.
        QCOMPARE(readFile(path),
                 QByteArray("COM3\r\n\tPack1\r\n\tPack2\r\n/tmp/cellvane-sim.ab/port-1\r\n\tPack1\r\n"));

        tree.clearAll();
        QVERIFY(tree.loadFromFile(path));
        QCOMPARE(tickStates(tree), u"COM3=1 Pack1=1 Pack2=1 /tmp/cellvane-sim.ab/port-1=1 Pack1=1"_qs);
        QVERIFY(f.messages.isEmpty());
    }

    void fileReading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<DeviceListFile::Line>>("lines");
        // Lines are counted from 1, so 0 stands for a file without an error.
        QTest::addColumn<int>("errorLine");
        using L = DeviceListFile::Line;
        // One leading blank counts as one level, just like a tab. Trailing blanks are dropped and
        // the empty line yields no entry.
        QTest::newRow("blank as depth, LF ends, empty lines")
            << QByteArray("COM3\n Pack1\n\n\tPack2  \nCOM5\n")
            << QList<L> { { 0, u"COM3"_qs }, { 1, u"Pack1"_qs }, { 1, u"Pack2"_qs }, { 0, u"COM5"_qs } } << 0;
        QTest::newRow("two levels deeper stops there")
            << QByteArray("COM3\r\n\tPack1\r\nCOM5\r\n\t\tPack9\r\n\tPack2\r\n")
            << QList<L> { { 0, u"COM3"_qs }, { 1, u"Pack1"_qs }, { 0, u"COM5"_qs } } << 4;
        // The first line has no port above it, so even one level of indent is an error.
        QTest::newRow("first line indented") << QByteArray("\tPack1\r\nCOM3\r\n") << QList<L> {} << 1;
        QTest::newRow("empty file") << QByteArray() << QList<L> {} << 0;
    }

    void fileReading()
    {
        QFETCH(QByteArray, bytes);
        const DeviceListFile::LoadResult result = DeviceListFile::parse(bytes);
        QTEST(result.lines, "lines");
        QTEST(result.errorLine, "errorLine");
    }

    // What the window and the command-line tool load and save: a file in the tree's format comes back
    // byte for byte, also where it holds what the tree itself would not make.
    void rosterFileRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("two ports") << QByteArray("COM3\r\n\tPack1\r\n\tPack2\r\nCOM5\r\n\tPack1\r\n")
                                   << QStringList { u"COM3-Pack1"_qs, u"COM3-Pack2"_qs, u"COM5-Pack1"_qs };
        QTest::newRow("port without packs, system code page")
            << QByteArray("/dev/ttyUSB0\r\n\tPack16\r\n串口\r\n")
            << QStringList { u"/dev/ttyUSB0-Pack16"_qs };
        // The note is one level below a pack, which the format allows. It survives the round trip
        // but is no device, while the repeated Pack1 is listed twice.
        QTest::newRow("duplicates and a line below a pack")
            << QByteArray("COM3\r\n\tPack1\r\n\t\tnote\r\n\tPack1\r\nCOM3\r\n")
            << QStringList { u"COM3-Pack1"_qs, u"COM3-Pack1"_qs };
        QTest::newRow("empty") << QByteArray() << QStringList {};
    }

    void rosterFileRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString in = dir.filePath(u"in.INI"_qs);
        const QString out = dir.filePath(u"COMLIST.INI"_qs);
        writeFile(in, bytes);
        DeviceListFile::LoadResult file;
        // The roster is loaded with its packs ticked, so checkedDevices() names each pack line of
        // the file. The last argument receives the parse result, which is how a reading error is
        // noticed.
        const DeviceRoster roster = DeviceRoster::load(in, true, &file);
        QCOMPARE(file.error, DeviceListFile::Error::None);
        QTEST(roster.checkedDevices(), "checked");
        QVERIFY(roster.save(out));
        QCOMPARE(readFile(out), bytes);
    }

    // The tree's edits are the engine's roster: its polls and the file at close follow them, and a change
    // the engine makes itself shows in the tree.
    void treeEditsReachTheRoster()
    {
        SimWindowFixture f;
        f.window->show();
        DeviceTree &tree = f.tree();
        // The lambda's result is a copy of the roster, so the comparisons below do not touch the
        // engine's own object.
        const auto engineRoster
            = [&f] { return f.ctx().engine().call([](Engine &engine) { return engine.roster(); }); };
        writeFile(f.dir() + u"COMLIST.INI"_qs, "COM3\r\n\tPack1\r\n");
        QVERIFY(tree.loadFromFile(f.dir() + u"COMLIST.INI"_qs));
        {
            TForm_AddCom dialog(f.ctx(), tree);
            dialog.portChooser()->setEditText(u"COM5"_qs);
            dialog.findChild<QPushButton *>(u"BtnOK"_qs)->click();
        }
        QTreeWidgetItem *com5 = node(tree, u"COM5"_qs);
        QVERIFY(com5);
        {
            TForm_AddPort dialog(f.ctx(), tree, com5);
            dialog.packChooser()->setCurrentText(u"2"_qs);
            // The dialog is shown first because a dialog that was never shown is invisible anyway,
            // and the check after the click would prove nothing.
            dialog.show();
            dialog.findChild<QPushButton *>(u"BtnOK"_qs)->click();
            // Added, ticked, and the dialog closed.
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }

        // The pack from the file is unticked, the one added through the dialog is ticked. COM5
        // gained its node in the first dialog and its pack in the second.
        DeviceRoster expected;
        expected.addPack(u"COM3"_qs, u"Pack1"_qs, false);
        expected.addPack(u"COM5"_qs, u"Pack2"_qs, true);
        QCOMPARE(engineRoster(), expected);
        QCOMPARE(tree.roster(), expected);
        QCOMPARE(f.ctx().commands().CheckedDevices(), QStringList { u"COM5-Pack2"_qs });
        QCOMPARE(tickStates(tree), u"COM3=1 Pack1=1 COM5=2 Pack2=2"_qs);

        // Ticks and nodes the engine changes by itself reach the tree; the nodes that stay are the same.
        f.ctx().engine().post([](Engine &engine) { engine.setRosterTicked(true); });
        // The posted change reaches the tree later, through the event loop, so the comparison is
        // repeated until it holds or times out.
        QTRY_COMPARE(tickStates(tree), u"COM3=2 Pack1=2 COM5=2 Pack2=2"_qs);
        QCOMPARE(node(tree, u"COM5"_qs), com5);

        f.window->shutDown();
        // Closing the window writes the list. COM5 and its pack are in it although no save was
        // called for here.
        QCOMPARE(readFile(f.dir() + u"COMLIST.INI"_qs), QByteArray("COM3\r\n\tPack1\r\nCOM5\r\n\tPack2\r\n"));
        QVERIFY(f.messages.isEmpty());
    }

    void startLoadsTheSavedTree()
    {
        SimWindowFixture f;
        // The fourth line jumps from depth 0 to depth 3. Start-up keeps the lines before it, so
        // COM5 stays without packs, and reports the line number in a single message.
        writeFile(f.dir() + u"COMLIST.INI"_qs, "COM3\r\n\tPack1\r\nCOM5\r\n\t\t\tPack9\r\n\tPack2\r\n");
        finish(f.window->FormCreate());
        QCOMPARE(tickStates(f.tree()), u"COM3=1 Pack1=1 COM5=1"_qs);
        QVERIFY(f.tree().topLevelItem(0)->isExpanded());
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(u"第 4 行"_qs), qPrintable(f.messages.first()));
    }

    void startWithoutSavedTree()
    {
        SimWindowFixture f;
        finish(f.window->FormCreate());
        // Without a list file the tree stays empty, and the one message names the file.
        QCOMPARE(f.tree().topLevelItemCount(), 0);
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.messages.first().contains(u"COMLIST.INI"_qs));
    }

    void closeSavesTheTree()
    {
        SimWindowFixture f;
        f.addToTree(u"COM3"_qs, { 4 }, true);
        // No save is called for before this: shutDown itself has to write the tree.
        f.window->shutDown();
        QCOMPARE(readFile(f.dir() + u"COMLIST.INI"_qs), QByteArray("COM3\r\n\tPack4\r\n"));
    }

    void duplicatesRefused()
    {
        SimWindowFixture f;
        f.window->settings().extraPorts = { u"COM3"_qs };
        f.setEnglish(true);
        {
            TForm_AddCom dialog(f.ctx(), f.tree());
            dialog.portChooser()->setCurrentText(u"COM3"_qs);
            auto *ok = dialog.findChild<QPushButton *>(u"BtnOK"_qs);
            // The first click adds COM3 and the second finds it taken, so three clicks make two
            // messages. A text of blanks counts as no port at all.
            ok->click();
            ok->click();
            dialog.portChooser()->setEditText(u"  "_qs);
            ok->click();
        }
        QCOMPARE(f.messages,
                 QStringList({ u"The serial port already exists!"_qs, u"The serial port not null!"_qs }));
        QCOMPARE(tickStates(f.tree()), u"COM3=1"_qs);

        f.messages.clear();
        f.setEnglish(false);
        QTreeWidgetItem *com3 = f.tree().topLevelItem(0);
        {
            TForm_AddPort dialog(f.ctx(), f.tree(), com3);
            dialog.packChooser()->setCurrentText(u"5"_qs);
            auto *ok = dialog.findChild<QPushButton *>(u"BtnOK"_qs);
            ok->click();
            ok->click();
        }
        QCOMPARE(f.messages, QStringList { u"Pack5 已经存在于 COM3！"_qs });
        // A new pack comes in ticked, and as it is the port's only pack, COM3 changes from 1 to 2.
        QCOMPARE(tickStates(f.tree()), u"COM3=2 Pack5=2"_qs);
        QVERIFY(com3->isExpanded());

        // A pack node's text counts as taken for a port of the same name.
        f.messages.clear();
        {
            TForm_AddCom dialog(f.ctx(), f.tree());
            dialog.portChooser()->setEditText(u"Pack5"_qs);
            dialog.findChild<QPushButton *>(u"BtnOK"_qs)->click();
        }
        QCOMPARE(f.messages, QStringList { u"串口已经存在！"_qs });

        // A network line by kind, host and port; a host that is none is refused with the reason.
        f.messages.clear();
        {
            TForm_AddCom dialog(f.ctx(), f.tree());
            const int designHeight = dialog.height();
            dialog.networkChoice()->setChecked(true);
            // The dialog itself is not shown, so isVisible() would be false here; isVisibleTo()
            // tells whether the field would appear together with the dialog.
            QVERIFY(dialog.height() > designHeight && dialog.networkHost()->isVisibleTo(&dialog));
            // This kind gives the node its "mbtcp" scheme, as the last comparison of this test
            // shows.
            dialog.networkKind()->setCurrentIndex(1);
            dialog.networkHost()->setText(u"gw 1"_qs);
            auto *ok = dialog.findChild<QPushButton *>(u"BtnOK"_qs);
            ok->click();
            // The blanks around the host are trimmed, while the one inside "gw 1" made it invalid.
            // The refusal left the dialog usable, so the same button now adds the port, unticked
            // like other new ports.
            dialog.networkHost()->setText(u" 127.0.0.1 "_qs);
            dialog.networkPort()->setValue(5020);
            ok->click();
        }
        QCOMPARE(f.messages, QStringList { u"网络端口无效：\"gw 1\" is not a host name or address"_qs });
        QCOMPARE(tickStates(f.tree()), u"COM3=2 Pack5=2 mbtcp://127.0.0.1:5020=1"_qs);
    }

    // Only a bus address becomes a pack node: the chooser's line can be given any text.
    void addPackTakesBusAddressesOnly()
    {
        SimWindowFixture f;
        QTreeWidgetItem *com3 = f.tree().addPortNode(u"COM3"_qs);
        TForm_AddPort dialog(f.ctx(), f.tree(), com3);
        auto *ok = dialog.findChild<QPushButton *>(u"BtnOK"_qs);
        // The messages are compared as one growing list, which also proves that a refused id gives
        // one message and no more.
        QStringList expected;
        for (const QString &id : { u"0"_qs, u"x"_qs, u"248"_qs, u"257"_qs, u"016"_qs }) {
            dialog.packChooser()->setEditText(id);
            ok->click();
            expected << u"设备地址无效："_qs + id + u"\r地址范围为 1-247"_qs;
        }
        // The open dialog follows the language switch with its next message.
        f.setEnglish(true);
        dialog.packChooser()->setEditText(u"0"_qs);
        ok->click();
        expected << u"Invalid device address: 0\rThe address must be 1 to 247"_qs;
        QCOMPARE(f.messages, expected);
        QCOMPARE(tickStates(f.tree()), u"COM3=1"_qs);

        for (const QString &id : { u"16"_qs, u" 247 "_qs }) {
            dialog.packChooser()->setEditText(id);
            ok->click();
        }
        // The list has not grown, so both ids were accepted without a message, " 247 " with its
        // blanks trimmed.
        QCOMPARE(f.messages, expected);
        QCOMPARE(tickStates(f.tree()), u"COM3=2 Pack16=2 Pack247=2"_qs);
    }

    void popupMenu()
    {
        SimWindowFixture f;
        f.setEnglish(true);
        f.window->show();
        DeviceTree &tree = f.tree();
        QMenu *menu = tree.findChild<QMenu *>(u"PopupMenu1"_qs);
        QVERIFY(menu);
        QStringList items;
        // Separators are listed as "-" so that their places are checked along with the order of
        // the actions.
        for (QAction *action : menu->actions())
            items << (action->isSeparator() ? u"-"_qs : action->objectName());
        QCOMPARE(items, QStringList({ u"ADDCOM"_qs, u"-"_qs, u"ADDPORT"_qs, u"-"_qs, u"DELADD"_qs }));

        f.addToTree(u"COM3"_qs, { 1 }, true);
        f.addToTree(u"COM5"_qs, {}, false);
        tree.expandAll();

        // A right click selects the node under the mouse before the menu opens.
        QTreeWidgetItem *com5 = tree.topLevelItem(1);
        const QPoint at = tree.visualItemRect(com5).center();
        QTimer closeMenu;
        closeMenu.setSingleShot(true);
        connect(&closeMenu, &QTimer::timeout, [] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
        // Started before the event is sent, because the open menu would otherwise wait for a
        // choice. The timer then closes it, and the selection can be checked.
        closeMenu.start(0);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree.viewport(), &click);
        QCOMPARE(tree.currentItem(), com5);

        // The menu item on a pack node refuses, without a dialog.
        tree.setCurrentItem(tree.topLevelItem(0)->child(0));
        QAction *addPort = menu->findChild<QAction *>(u"ADDPORT"_qs);
        // withModal returning false means that no modal window was up when the trigger returned;
        // the refusal is a message alone.
        QVERIFY(!withModal([&] { addPort->trigger(); }, [](QWidget *) {}));
        QCOMPARE(f.messages, QStringList { u"Please Select one serial port!"_qs });

        // On a port node the dialog adds packs under it.
        tree.setCurrentItem(com5);
        const bool shown
            = withModal([&] { addPort->trigger(); },
                        [](QWidget *dialog) {
                            dialog->findChild<QComboBox *>(u"PACKID"_qs)->setCurrentText(u"7"_qs);
                            // A mismatch here leaves the lambda only. withModal then still closes
                            // the dialog, so the test cannot hang on it.
                            QCOMPARE(dialog->windowTitle(), u"Add ID"_qs);
                            dialog->findChild<QPushButton *>(u"BtnOK"_qs)->click();
                        });
        QVERIFY(shown);
        QCOMPARE(tickStates(tree), u"COM3=2 Pack1=2 COM5=2 Pack7=2"_qs);

        // The action empties the whole tree, not just the current node: COM3 goes as well, and the
        // engine's roster with it.
        menu->findChild<QAction *>(u"DELADD"_qs)->trigger();
        QCOMPARE(tree.topLevelItemCount(), 0);
        QVERIFY(f.ctx().engine().call([](Engine &engine) { return engine.roster().isEmpty(); }));
    }

    void selectPortNode()
    {
        SimWindowFixture f;
        f.addToTree(u"COM3"_qs, { 1, 3 }, false);
        f.addToTree(u"COM5"_qs, { 2 }, false);
        // COM5 comes first in this list although it is second in the tree, and the first entry
        // becomes the selected port.
        f.page().fillPortList({ u"COM5"_qs, u"COM3"_qs });
        auto *packId = f.find<QComboBox>(u"PACKID"_qs);
        QCOMPARE(packId->currentText(), u"2"_qs);
        QCOMPARE(f.tree().currentItem()->text(0), u"COM5"_qs);

        f.find<QComboBox>(u"COMBOX"_qs)->setCurrentText(u"COM3"_qs);
        // COM3 has packs 1 and 3 and the box ends on 3, the last one. Choosing a port in the box
        // also moves the tree's current node.
        QCOMPARE(packId->currentText(), u"3"_qs);
        QCOMPARE(f.tree().currentItem()->text(0), u"COM3"_qs);

        // An unknown port changes nothing.
        f.page().SelectPortNode(u"COM9"_qs);
        QCOMPARE(packId->currentText(), u"3"_qs);
        QCOMPARE(f.tree().currentItem()->text(0), u"COM3"_qs);
    }
};

QTEST_MAIN(tst_DeviceTree)
#include "tst_devicetree.moc"

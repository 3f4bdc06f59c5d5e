// The one device check of the single-pack commands. A pack node whose id is no bus address never becomes the
// target of a command, whichever page sends it: the bytes on the simulated line show it.

#include "base/IniFile.h"
#include "engine/DeviceCheck.h"
#include "link/ModbusFrame.h"
#include "params/OperationPassword.h"
#include "storage/Database.h"
#include "tests/SimWindowFixture.h"
#include "ui/params/ParameterPage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <optional>

namespace {

const QString Password = u"Op-Pass 1"_qs;

// Each value picks one case of the switch in commandsReachOnlyAValidAddress and stands beside the
// register that command asks for first.
enum class Command {
    ParameterRead,
    ParameterWrite,
    FactoryRestore,
    ClockOnParameterPage,
    ClockOnManagementPage,
    ManagementWrite,
    RecordDownload,
};

// The requests in what the master wrote: function 3 frames are 8 bytes, function 16 frames 9 plus their
// byte count. nullopt when the bytes are not whole CRC-valid frames.
std::optional<QList<QByteArray>> framesOf(QByteArray bytes)
{
    QList<QByteArray> frames;
    while (!bytes.isEmpty()) {
        // Eight bytes is the shortest request, so a smaller rest is a broken frame. The check also
        // keeps the reads of bytes 1 and 6 below within the array.
        if (bytes.size() < 8)
            return std::nullopt;
        // The function code in byte 1 decides the length. Byte 6 of a function 16 request is its
        // data byte count: writing two registers carries 4 data bytes, so the frame is 9 + 4 = 13
        // bytes long.
        const qsizetype length
            = quint8(bytes.at(1)) == ModbusFrame::WriteMultiple ? 9 + quint8(bytes.at(6)) : 8;
        const QByteArray frame = bytes.left(length);
        // left() returns what there is when the line ends early, so the size is compared before
        // the CRC.
        if (frame.size() < length || !ModbusFrame::crcMatches(frame))
            return std::nullopt;
        frames << frame;
        bytes.remove(0, length);
    }
    return frames;
}

} // namespace

// The test data columns keep their values in QVariant, which needs these types declared. The macro
// specializes a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(DeviceCheck::Outcome)

class tst_DeviceCheck : public QObject
{
    Q_OBJECT

    QString m_storedPassword;

private Q_SLOTS:
    // Runs once before the other tests, so that the stored form is made a single time and shared
    // by the command rows.
    void initTestCase() { m_storedPassword = OperationPassword::makeStoredForm(Password); }

    void check_data()
    {
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<DeviceCheck::Outcome>("outcome");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("packId");
        QTest::addColumn<int>("address");
        using O = DeviceCheck::Outcome;
        // Address 0 in a row means that no device passed; check() derives the expected passed()
        // from it.
        QTest::newRow("none") << QStringList {} << O::NoDevice << QString() << QString() << 0;
        QTest::newRow("two") << QStringList { u"COM3-Pack1"_qs, u"COM3-Pack2"_qs } << O::SeveralDevices
                             << QString() << QString() << 0;
        QTest::newRow("Pack16") << QStringList { u"COM3-Pack16"_qs } << O::Passed << u"COM3"_qs << u"16"_qs
                                << 16;
        // The port name holds dashes and a digit of its own, so the entry has to be split at
        // "-Pack" and not at the first dash. 247 is the highest address that passes.
        QTest::newRow("Pack247") << QStringList { u"/tmp/sim-a/port-1-Pack247"_qs } << O::Passed
                                 << u"/tmp/sim-a/port-1"_qs << u"247"_qs << 247;
        // Each of these would go to 0 (a broadcast), to another pack or to an address that means nothing.
        for (const QString &id : { u"0"_qs, u"x"_qs, u""_qs, u"248"_qs, u"257"_qs, u"-1"_qs, u"016"_qs })
            QTest::addRow("Pack%s", qPrintable(id))
                << QStringList { u"COM3-Pack"_qs + id } << O::InvalidAddress << u"COM3"_qs << id << 0;
    }

    void check()
    {
        QFETCH(QStringList, checked);
        QFETCH(int, address);
        const DeviceCheck::Result result = DeviceCheck::check(checked);
        QTEST(result.outcome, "outcome");
        QCOMPARE(result.passed(), address != 0);
        // The entry is filled in whenever exactly one node is ticked, also when its address is
        // refused. With none or two ticked it stays empty.
        QCOMPARE(result.device.entry, checked.size() == 1 ? checked.constFirst() : QString());
        QTEST(result.device.port, "port");
        QTEST(result.device.packId, "packId");
        QCOMPARE(int(result.device.address), address);
    }

    // Every single-pack command against a bus with packs 1 and 16, the one ticked pack node named as in a
    // hand-edited tree file.
    void commandsReachOnlyAValidAddress_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("firstRegister"); // of the command's first request
        const struct
        {
            const char *name;
            Command command;
            int firstRegister;
        } commands[] = {
            { "parameter read", Command::ParameterRead, 45 },
            { "parameter write", Command::ParameterWrite, 61 },
            { "factory restore", Command::FactoryRestore, 61 },
            { "clock on the parameter page", Command::ClockOnParameterPage, 45 },
            { "clock on the management page", Command::ClockOnManagementPage, 45 },
            { "management write", Command::ManagementWrite, 47 },
            { "record download", Command::RecordDownload, 512 },
        };
        // Five nodes times seven commands give 35 rows, and Pack16 is the one valid node. 257 cut
        // to a byte is 257 - 256 = 1, a pack that is on this bus, so a truncated address would get
        // a real answer.
        for (const QString &node : { u"Pack0"_qs, u"Packx"_qs, u"Pack248"_qs, u"Pack257"_qs, u"Pack16"_qs }) {
            for (const auto &c : commands)
                QTest::addRow("%s, %s", qPrintable(node), c.name) << node << c.command << c.firstRegister;
        }
    }

    void commandsReachOnlyAValidAddress()
    {
        QFETCH(QString, node);
        QFETCH(Command, command);
        const bool valid = node == u"Pack16";

        SimWindowFixture f(false);
        // The record download needs the database, so for this command the window's start-up is run
        // and waited for, and an open database is required before going on.
        if (command == Command::RecordDownload) {
            finish(f.window->FormCreate());
            QVERIFY(f.ctx().database() && f.ctx().database()->isOpen());
        }
        // A long poll cycle keeps periodic requests out of the captured line, where they would be
        // taken for frames of the command.
        f.window->settings().timing.pollCycle = 600000;
        {
            // The program's ini gets the stored form, while the prompt set below answers with the
            // plain password; the two have to belong together for the password check to pass.
            IniFile ini(f.ctx().programIni());
            ini.writeString(u"CONFIG"_qs, u"Password"_qs, m_storedPassword);
            QVERIFY(ini.save());
        }
        QVERIFY(QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/Parameters.INI"),
                            f.dir() + u"Parameters.INI"_qs));
        f.find<ParameterPage>(u"cxTabSheet3"_qs)->setPasswordPrompt([] { return Password; });

        const QString port = f.addBus({ 1, 16 });
        QTreeWidgetItem *portNode = f.tree().addPortNode(port);
        // The node text goes straight into the tree, past the dialog for adding packs, which
        // refuses such ids.
        f.tree().addPackNode(portNode, node)->setCheckState(0, Qt::Checked);
        // Cleared after the set-up, so that the messages compared at the end come from the command
        // alone.
        f.messages.clear();
        QByteArray line;
        connect(&f.sim.port(0), &SimPort::bytesReceived, this,
                [&](const QByteArray &bytes) { line += bytes; });

        // A button's command runs on after the click: the test goes on when it has ended.
        const auto click = [&](const QString &name) {
            f.find<QAbstractButton>(name)->click();
            f.settle();
        };
        const auto tick = [&](const QString &name) { f.find<QCheckBox>(name)->setChecked(true); };
        switch (command) {
        case Command::ParameterRead:
            tick(u"PC1"_qs);
            click(u"BtnCheck"_qs);
            break;
        case Command::ParameterWrite:
            tick(u"PC1"_qs);
            f.find<QLineEdit>(u"PE113"_qs)->setText(u"2.95"_qs);
            f.find<QLineEdit>(u"PE114"_qs)->setText(u"2.65"_qs);
            f.find<QLineEdit>(u"PE115"_qs)->setText(u"3.05"_qs);
            click(u"BtnSetUP"_qs);
            break;
        case Command::FactoryRestore:
            tick(u"PC1"_qs);
            click(u"BtnReadBack"_qs);
            break;
        case Command::ClockOnParameterPage:
            tick(u"PCTIME"_qs);
            click(u"BtnSetUP"_qs);
            break;
        case Command::ClockOnManagementPage:
            click(u"B153B"_qs);
            break;
        case Command::ManagementWrite:
            click(u"BTN47B"_qs);
            break;
        case Command::RecordDownload:
            f.find<QLineEdit>(u"BCOUNTBMS"_qs)->setText(u"1"_qs);
            f.find<QLineEdit>(u"ECOUNTBMS"_qs)->setText(u"1"_qs);
            click(u"BtnStartBMS"_qs);
            break;
        }

        // A last request behind everything the command sent: once it is answered, the line holds all of it.
        f.ctx().StopMonitoring();
        // This read names port and address 16 itself and does not depend on the ticked node, so it
        // is answered in the refused rows too.
        QVERIFY(finish(f.ctx().commands().exchange(ExchangeRequest::read(port, 16, 0, 1, 300, u"16"_qs)))
                    .replied);
        std::optional<QList<QByteArray>> frames = framesOf(line);
        QVERIFY2(frames, line.toHex(' ').constData());
        // Takes the closing read off the list; what remains was sent by the command.
        QCOMPARE(frames->takeLast(), ModbusFrame::readRequest(16, 0, 1));

        const QString refusal = u"设备地址无效："_qs + port + u'-' + node;
        if (!valid) {
            // A refused node must leave no frame at all, neither to another pack nor to address 0,
            // and exactly one message that names port and node.
            QVERIFY2(frames->isEmpty(), frames->value(0).toHex(' ').constData());
            QCOMPARE(f.messages, QStringList { refusal });
            return;
        }
        QVERIFY(!f.messages.contains(refusal));
        QVERIFY(!frames->isEmpty());
        // Address and function code fill bytes 0 and 1, so the start register is the word at
        // offset 2 in reads and writes alike. Register 61 is sent as 00 3D.
        QTEST(int(ModbusFrame::word(frames->constFirst(), 2)), "firstRegister");
        for (const QByteArray &frame : std::as_const(*frames))
            QVERIFY2(quint8(frame.at(0)) == 16, frame.toHex(' ').constData());
    }
};

QTEST_MAIN(tst_DeviceCheck)
#include "tst_devicecheck.moc"

// Network lines: port URLs, Modbus TCP framing, the engine over tcp:// and mbtcp:// to simulated
// gateways, and the window searching and showing a gateway's pack.
#include "engine/Engine.h"
#include "link/MbapFrame.h"
#include "link/ModbusFrame.h"
#include "link/PortAddress.h"
#include "pack/RegisterMap.h"
#include "present/LogTexts.h"
#include "sim/PackSimulator.h"
#include "sim/SimListener.h"
#include "storage/Database.h"
#include "tests/EngineFixture.h"
#include "tests/SimWindowFixture.h"
#include "ui/devices/PackSearch.h"

#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The engine fixture with the simulator's packs behind gateways on 127.0.0.1.
struct GatewayFixture : EngineFixture
{
    // A gateway on a free port of 127.0.0.1: "tcp" or "mbtcp".
    SimPort &gateway(const QString &kind, const QList<int> &packs)
    {
        SimPort::Options options;
        options.listen = kind + u"://127.0.0.1:0"_qs;
        SimPort &port = sim.addPort(packs, options);
        if (!port.listener())
            qFatal("gateway: %s", qPrintable(port.errorString()));
        return port;
    }
    ExchangeResult read(const QString &port, quint8 address)
    {
        QSignalSpy finished(&engine, &Engine::commandFinished);
        engine.submit(ExchangeRequest::read(port, address, RegisterMap::LivePollStart,
                                            RegisterMap::LivePollCount, 300, QString::number(address)));
        if (!finished.wait(10000))
            return {};
        return finished.at(0).at(1).value<ExchangeResult>();
    }
};

} // namespace

class tst_NetworkLines : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void portAddresses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        using K = PortAddress::Kind;
        QTest::newRow("serial") << u"COM3"_qs << true << int(K::Serial) << QString() << 0;
        QTest::newRow("device path") << u"/dev/ttyUSB0"_qs << true << int(K::Serial) << QString() << 0;
        QTest::newRow("raw") << u"tcp://192.168.1.20:4001"_qs << true << int(K::Tcp) << u"192.168.1.20"_qs
                             << 4001;
        QTest::newRow("gateway name")
            << u"mbtcp://gw-1.site:502"_qs << true << int(K::ModbusTcp) << u"gw-1.site"_qs << 502;
        QTest::newRow("upper case") << u"MBTCP://gw:502"_qs << true << int(K::ModbusTcp) << u"gw"_qs << 502;
        QTest::newRow("ipv6") << u"tcp://[::1]:5020"_qs << true << int(K::Tcp) << u"::1"_qs << 5020;
        QTest::newRow("ipv6 bare") << u"tcp://::1:5020"_qs << false << 0 << QString() << 0;
        QTest::newRow("no port") << u"tcp://gw"_qs << false << 0 << QString() << 0;
        QTest::newRow("port 0") << u"tcp://gw:0"_qs << false << 0 << QString() << 0;
        QTest::newRow("port too big") << u"mbtcp://gw:65536"_qs << false << 0 << QString() << 0;
        QTest::newRow("path in host") << u"tcp://gw/x:502"_qs << false << 0 << QString() << 0;
        QTest::newRow("empty host") << u"tcp://:502"_qs << false << 0 << QString() << 0;
    }
    void portAddresses()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        const std::optional<PortAddress> address = PortAddress::parse(name);
        QCOMPARE(address.has_value(), valid);
        QCOMPARE(PortAddress::problem(name).isEmpty(), valid);
        if (!valid)
            return;
        QFETCH(int, kind);
        QFETCH(QString, host);
        QFETCH(int, port);
        QCOMPARE(int(address->kind), kind);
        QCOMPARE(address->host, host);
        QCOMPARE(int(address->port), port);
        if (address->isNetwork())
            QCOMPARE(PortAddress::parse(PortAddress::networkName(address->kind, host, quint16(port)))->host,
                     host);
    }

    void modbusTcpFrames()
    {
        const QByteArray request = ModbusFrame::readRequest(3, 0, 39);
        const QByteArray adu = MbapFrame::fromRtu(request, 0x1234);
        QCOMPARE(adu.toHex(' '), QByteArray("12 34 00 00 00 06 03 03 00 00 00 27"));

        // Split, joined, and a stream out of step.
        QByteArray buffer = adu.left(5);
        QCOMPARE(MbapFrame::take(buffer).outcome, MbapFrame::Taken::Outcome::Incomplete);
        buffer = adu + MbapFrame::fromRtu(ModbusFrame::readRequest(4, 1, 1), 7);
        MbapFrame::Taken first = MbapFrame::take(buffer);
        QCOMPARE(first.outcome, MbapFrame::Taken::Outcome::Frame);
        QCOMPARE(first.transactionId, 0x1234);
        QCOMPARE(first.rtu, request);
        QCOMPARE(MbapFrame::take(buffer).transactionId, 7);
        QVERIFY(buffer.isEmpty());
        buffer = QByteArray::fromHex("0001 0001 0006 03 03 00 00 00 27");
        QCOMPARE(MbapFrame::take(buffer).outcome, MbapFrame::Taken::Outcome::Broken);
        QVERIFY(buffer.isEmpty());
    }

    // Search, monitoring and recording over both kinds, two gateways side by side.
    void searchAndMonitorOverBothKinds()
    {
        GatewayFixture f;
        const QString raw = f.gateway(u"tcp"_qs, { 1, 3 }).path();
        const QString gateway = f.gateway(u"mbtcp"_qs, { 2 }).path();
        QSignalSpy found(&f.engine, &Engine::searchFinished);
        f.engine.search({ raw, gateway }, 1, 4);
        QVERIFY(found.wait(15000));
        QCOMPARE(found.at(0).at(0).toInt(), 3);
        QCOMPARE(f.engine.roster().checkedDevices(),
                 QStringList({ raw + u"-Pack1"_qs, raw + u"-Pack3"_qs, gateway + u"-Pack2"_qs }));
        QCOMPARE(f.engine.identities().lookup(gateway, u"2"_qs, u"VER"_qs), u"V2.2.0"_qs);

        f.engine.openDatabase();
        f.engine.setRosterTicked(true);
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        QSignalSpy polled(&f.engine, &Engine::packPolled);
        f.engine.startMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 15000);
        f.engine.shutdown();
        // One row per answered poll, every poll answered.
        std::map<QString, int> expected;
        for (const QList<QVariant> &poll : polled) {
            QVERIFY(poll.at(2).toBool());
            ++expected[poll.at(0).toString() + u'_' + poll.at(1).toString()];
        }
        QSqlQuery q(f.engine.database()->connection());
        QVERIFY(q.exec(u"select Address, count(*) from WorkTable group by Address"_qs));
        std::map<QString, int> rows;
        while (q.next())
            rows[q.value(0).toString()] = q.value(1).toInt();
        QCOMPARE(rows, expected);
        QCOMPARE(rows.size(), size_t(3));
    }

    // A Modbus TCP reply that comes after its wait carries the old transaction id and is never taken for
    // the next request's reply.
    void lateModbusTcpReplyIsDiscarded()
    {
        GatewayFixture f;
        const QString gateway = f.gateway(u"mbtcp"_qs, { 1 }).path();
        QStringList log;
        QObject::connect(&f.engine, &Engine::frameLogged, &f.engine,
                         [&log](const QString &port, const LineFrame &frame) {
                             for (const LogTexts::Line &line : LogTexts::frame(port, frame))
                                 log << line.text;
                         });
        f.sim.pack(0, 1).faults().lateMs = 450;
        QVERIFY(!f.read(gateway, 1).replied);
        f.sim.pack(0, 1).faults().lateMs = 0;
        const ExchangeResult next = f.read(gateway, 1);
        QVERIFY(next.replied);
        QTRY_VERIFY(log.filter(u"reply to an earlier request"_qs).size() == 1);
        QCOMPARE(log.filter(u"Send : [00 02 00 00 00 06 01] 01 03"_qs).size(), 1);
    }

    // What a gateway does to a client: refuse, serve another client, drop the connection, answer late.
    void gatewayTroubleIsToldAndSurvived()
    {
        GatewayFixture f;
        SimPort &port = f.gateway(u"tcp"_qs, { 1 });
        const QString raw = port.path();
        QStringList log;
        QObject::connect(&f.engine, &Engine::incident, &f.engine,
                         [&log](const Incident &incident) { log << LogTexts::incident(incident).text; });

        // Another client holds the gateway: the second is shut out and told why.
        QTcpSocket other;
        other.connectToHost(u"127.0.0.1"_qs, port.listener()->port());
        QVERIFY(other.waitForConnected(3000));
        QTRY_VERIFY(port.listener()->hasClient());
        QVERIFY(!f.read(raw, 1).replied);
        // A system may tell of the closed connection only when it is used again.
        if (log.filter(u"does another client hold the gateway?"_qs).isEmpty())
            QVERIFY(!f.read(raw, 1).replied);
        QTRY_VERIFY(log.filter(u"does another client hold the gateway?"_qs).size() == 1);
        other.abort();
        QTRY_VERIFY(!port.listener()->hasClient());

        // Refused: told once, not on every try; back after the back-off.
        port.listener()->setRefusing(true);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!f.read(raw, 1).portOpen);
        port.listener()->setRefusing(false);
        QTRY_VERIFY_WITH_TIMEOUT(f.read(raw, 1).replied, 10000);
        QCOMPARE(log.filter(u"connected again"_qs).size(), 1);

        // Dropped after every second reply: the next request connects again at once.
        port.listener()->setDropAfter(2);
        int replied = 0;
        for (int i = 0; i < 6; ++i)
            replied += f.read(raw, 1).replied ? 1 : 0;
        QCOMPARE(replied, 6);

        // A delay within the time-out is only slower.
        port.listener()->setDropAfter(0);
        port.listener()->setDelayMs(150);
        const ExchangeResult slow = f.read(raw, 1);
        QVERIFY(slow.replied);
        QVERIFY(slow.replyUs >= 150000);
    }

    // The window: a network line the operator added to the tree is searched beside the system's ports,
    // and its pack's live values come on the live page. The system's own ports are left out of this search
    // (under Wine they are the machine's serial devices).
    void windowSearchesANetworkPortOfTheTreeAndShowsItsValues()
    {
        SimWindowFixture f;
        SimPort::Options options;
        options.listen = u"mbtcp://127.0.0.1:0"_qs;
        SimPort &gateway = f.sim.addPort({ 2 }, options);
        QVERIFY2(gateway.listener(), qPrintable(gateway.errorString()));
        const QString port = gateway.path();
        const int expectedMv = gateway.pack(2)->reg(2);
        f.addToTree(port, {}, false);
        PackSearch search(f.ctx(), f.tree(), f.page(), f.find<QLabel>(u"PanelInfo"_qs));
        QVERIFY(search.ports().contains(port));
        search.setPorts({ port });
        QCOMPARE(finish(search.SearchDevices()), 1);
        QCOMPARE(f.tree().topLevelItemCount(), 1);
        QCOMPARE(f.tree().topLevelItem(0)->text(0), port);
        QCOMPARE(f.tree().topLevelItem(0)->child(0)->text(0), u"Pack2"_qs);
        QCOMPARE(f.ctx().commands().CheckedDevices(), QStringList { port + u"-Pack2"_qs });
        QTRY_COMPARE_WITH_TIMEOUT(f.find<QLineEdit>(u"MVCELL01"_qs)->text(),
                                  QString::number(expectedMv / 1000.0, 'f', 3), 5000);
    }
};

QTEST_MAIN(tst_NetworkLines)
#include "tst_networklines.moc"

// The engine on its own, with no window: search, monitoring, commands and download against the simulator.
#include "engine/Engine.h"
#include "pack/RegisterMap.h"
#include "present/OutcomeTexts.h"
#include "sim/PackSimulator.h"
#include "storage/Database.h"
#include "storage/TrendSummary.h"
#include "tests/EngineFixture.h"

#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class tst_Engine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void searchFindsPacksOnEveryPortInOrder()
    {
        EngineFixture f;
        const QString a = f.sim.addPort({ 1, 3 }).slavePath();
        const QString b = f.sim.addPort({ 2 }).slavePath();
        QSignalSpy finished(&f.engine, &Engine::searchFinished);
        QSignalSpy failed(&f.engine, &Engine::portFailed);
        // The port that cannot be opened stands between the two real ones, so the pack on b is
        // found only if the search carries on past the failure. The last two arguments are the
        // address range, 1 to 4.
        f.engine.search({ a, QStringLiteral("/dev/cellvane-no-such-port"), b }, 1, 4);
        QVERIFY(finished.wait(10000));
        // Two packs on a and one on b make 3.
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
        // The roster follows the order of the ports as given to search(), then the address within
        // a port.
        QCOMPARE(f.engine.roster().checkedDevices(),
                 QStringList({ a + u"-Pack1"_qs, a + u"-Pack3"_qs, b + u"-Pack2"_qs }));
        QCOMPARE(failed.size(), 1);
        // The search also leaves what it read about a pack in identities(), looked up by port,
        // address as text and item.
        QCOMPARE(f.engine.identities().lookup(b, u"2"_qs, u"VER"_qs), u"V2.2.0"_qs);
    }

    // The search ends with what each address did: answered, answered badly and how, or nothing.
    void searchSummaryNamesEachAddressesTrouble()
    {
        EngineFixture f;
        SimPort &bus = f.sim.addPort({ 1, 2, 3 });
        bus.pack(2)->faults().badCrc = true;
        bus.pack(3)->faults().exceptionCode = 2;
        const QString gone = u"/dev/cellvane-no-such-port"_qs;
        QSignalSpy summarised(&f.engine, &Engine::searchSummarised);
        QSignalSpy finished(&f.engine, &Engine::searchFinished);
        f.engine.search({ bus.slavePath(), gone }, 1, 5);
        QVERIFY(finished.wait(10000));
        QCOMPARE(summarised.size(), 1);
        const SearchSummary summary = summarised.at(0).at(0).value<SearchSummary>();
        QCOMPARE(summary.ports.size(), 2);
        const SearchSummary::Port &port = summary.ports.at(0);
        QCOMPARE(port.found, QList<int> { 1 });
        QCOMPARE(port.silent, 2);
        QCOMPARE(OutcomeTexts::searchPort(port).en,
                 bus.slavePath()
                     + u": 1 found (1), answered with errors at 2 (bad CRC), 3 (exception 02 (illegal data "
                       u"address)), 2 silent"_qs);
        QVERIFY(!summary.ports.at(1).portError.isEmpty());
        QCOMPARE(OutcomeTexts::searchShort(summary).en,
                 u"1 found, 2 answered with errors, 2 silent, 1 ports not opened"_qs);
    }

    void monitoringRecordsOneRowPerAnsweredPoll()
    {
        EngineFixture f;
        const QString a = f.sim.addPort({ 1, 2 }).slavePath();
        f.sim.pack(0, 2).faults().silent = true;
        f.engine.openDatabase();
        DeviceRoster roster;
        roster.addPack(a, u"Pack1"_qs, true);
        roster.addPack(a, u"Pack2"_qs, true);
        f.engine.setRoster(roster);
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        QSignalSpy polled(&f.engine, &Engine::packPolled);
        f.engine.startMonitoring();
        QTRY_COMPARE_WITH_TIMEOUT(ticks.size(), 5, 20000);
        f.engine.stopMonitoring();
        // A tick may still be running when monitoring is stopped. Waiting for it to end keeps the
        // spies and the miss counts below from changing between two checks.
        QTRY_VERIFY(!f.engine.inTick());

        // The silent pack alone goes offline after more than three misses; the other stays online.
        const QList<QVariant> last = polled.at(polled.size() - 1);
        // The packs of a port are polled in roster order, so the last signal of a completed tick
        // belongs to pack 2.
        QCOMPARE(last.at(1).toString(), u"2"_qs);
        QVERIFY(last.at(3).toBool());
        // The streak is compared with ticks.size() and not with 5, because one more tick may have
        // ended after the stop was asked for. Each tick adds one miss for the silent pack.
        QCOMPARE(f.engine.timeoutStreak(a + u"-Pack2"_qs), ticks.size());
        QCOMPARE(f.engine.timeoutStreak(a + u"-Pack1"_qs), 0);
        // The rows go in together at the end; one per answered poll, none of the silent pack.
        f.engine.shutdown();
        // The Address column holds the port and the pack's address joined by an underscore. Five
        // ticks, for example, must give five equal entries for pack 1.
        QCOMPARE(f.column(u"select Address from WorkTable"_qs), QStringList(ticks.size(), a + u"_1"_qs));
    }

    // A round's rows wait for its end, but not for long: a round slowed by silent packs journals them after a
    // second, as the recorder's own hold would.
    void longRoundJournalsItsRowsBeforeItEnds()
    {
        EngineFixture f;
        const QString a = f.sim.addPort({ 1, 2, 3, 4, 5, 6 }).slavePath();
        for (int address : { 3, 4, 5, 6 })
            f.sim.pack(0, address).faults().silent = true;
        f.engine.openDatabase();
        DeviceRoster roster;
        for (int address : { 1, 2, 3, 4, 5, 6 })
            roster.addPack(a, u"Pack%1"_qs.arg(address), true);
        f.engine.setRoster(roster);
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        // The first round also reads the identities: four silent packs wait 2.4 s in it.
        f.engine.pollOnce();
        QTRY_VERIFY_WITH_TIMEOUT(f.engine.recordingSummary().journaled == 2, 5000);
        QCOMPARE(ticks.size(), 0);
        QVERIFY(ticks.wait(10000));
    }

    // A long history from before the trend summary is counted into it beside the recording, every row once.
    void olderHistoryIsSummarisedBesideRecording()
    {
        EngineFixture f;
        {
            Database old;
            old.openOrCreate(f.dir());
            QSqlQuery q(old.connection());
            QVERIFY(q.exec(u"drop trigger "_qs + TrendSummary::triggerName()));
            QVERIFY(q.exec(u"drop table "_qs + TrendSummary::tableName()));
            QVERIFY(q.exec(u"with recursive n(i) as (select 1 union all select i+1 from n where i<30000) "
                           "insert into WorkTable(Address,Date_Time,Total_Voltage) "
                           "select 'p_9',datetime('2025-01-01',i||' minutes'),'50' from n"_qs));
        }
        const QString a = f.sim.addPort({ 1 }).slavePath();
        f.engine.openDatabase();
        const QSqlDatabase db = f.engine.database()->connection();
        QVERIFY(TrendSummary::filling(db));
        DeviceRoster roster;
        roster.addPack(a, u"Pack1"_qs, true);
        f.engine.setRoster(roster);
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        f.engine.startMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(!TrendSummary::filling(db) && ticks.size() >= 3, 60000);
        f.engine.shutdown();
        QVERIFY(TrendSummary::available(db));
        // Opening again finds that it counts every row, the polls recorded meanwhile too.
        Database again;
        QCOMPARE(again.openOrCreate(f.dir()), Database::Opening::Opened);
        QVERIFY(TrendSummary::available(again.connection()));
        QSqlQuery q(again.connection());
        QVERIFY(q.exec(u"select sum(RowCount) from "_qs + TrendSummary::tableName()
                       + u" where GrainSecs=3600"_qs));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(),
                 30000 + f.column(u"select Recordid from WorkTable where Address<>'p_9'"_qs).size());
    }

    void portsArePolledSideBySide()
    {
        EngineFixture f;
        const QString a = f.sim.addPort({ 1 }).slavePath();
        const QString b = f.sim.addPort({ 1, 2, 3 }).slavePath();
        // Port a waits out a full time-out; port b's three packs answer meanwhile.
        f.sim.pack(0, 1).faults().silent = true;
        DeviceRoster roster;
        roster.addPack(a, u"Pack1"_qs, true);
        for (int n = 1; n <= 3; ++n)
            roster.addPack(b, u"Pack%1"_qs.arg(n), true);
        f.engine.setRoster(roster);
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        QSignalSpy polled(&f.engine, &Engine::packPolled);
        // A single round without monitoring is enough, as the order of the poll signals shows how
        // the ports overlap.
        f.engine.pollOnce();
        QVERIFY(ticks.wait(5000));
        // b's polls all end before a's time-out does.
        QCOMPARE(polled.constLast().at(0).toString(), a);
        QCOMPARE(polled.size(), 4);
    }

    // Each port keeps its own cycle: a line of silent packs delays only its own packs.
    void silentLineDelaysOnlyItsOwnPacks()
    {
        EngineFixture f;
        const QString silent = f.sim.addPort({ 1, 2 }).slavePath();
        f.sim.pack(0, 1).faults().silent = true;
        f.sim.pack(0, 2).faults().silent = true;
        const QString healthy = f.sim.addPort({ 1 }).slavePath();
        DeviceRoster roster;
        roster.addPack(silent, u"Pack1"_qs, true);
        roster.addPack(silent, u"Pack2"_qs, true);
        roster.addPack(healthy, u"Pack1"_qs, true);
        f.engine.setRoster(roster);
        QSignalSpy polled(&f.engine, &Engine::packPolled);
        // Counts the polls that have ended on one port, whether or not the pack answered.
        const auto polls = [&polled](const QString &port) {
            return std::count_if(polled.cbegin(), polled.cend(), [&port](const QList<QVariant> &poll) {
                return poll.at(0).toString() == port;
            });
        };
        f.engine.startMonitoring();
        // Two rounds of the silent line take two time-outs each.
        QTRY_VERIFY_WITH_TIMEOUT(polls(silent) >= 4, 10000);
        f.engine.stopMonitoring();
        // With a cycle shared by both ports the healthy pack would be polled about once per silent
        // round, so about twice. Asking for five polls in each of the two rounds tells the two
        // designs apart.
        QVERIFY2(polls(healthy) >= 5 * 2, qPrintable(QString::number(polls(healthy))));
        QTRY_VERIFY(!f.engine.inTick());
    }

    // A database that keeps the recording waiting (here a server that takes its whole connect time-out to
    // answer, as one behind a dead route does) never holds up a poll.
    void waitingDatabaseNeverHoldsUpPolling()
    {
        EngineFixture f;
        const QString a = f.sim.addPort({ 1 }).slavePath();
        // The server takes connections but the test never writes to them, so a client is left
        // waiting for its first answer. listen() without a port number picks a free one, which
        // serverPort() then gives.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        QSignalSpy connects(&mute, &QTcpServer::newConnection);
        DatabaseSettings server;
        server.driver = u"QPSQL"_qs;
        server.host = u"127.0.0.1"_qs;
        server.port = mute.serverPort();
        server.user = u"cellvane"_qs;
        f.engine.setDatabaseSettings(server);
        f.engine.openDatabase();
        DeviceRoster roster;
        roster.addPack(a, u"Pack1"_qs, true);
        f.engine.setRoster(roster);
        QList<qint64> polls;
        QElapsedTimer clock;
        clock.start();
        // Notes the time at which each poll ended, to measure the gaps between them afterwards.
        connect(&f.engine, &Engine::packPolled, &f.engine, [&] { polls << clock.elapsed(); });
        f.engine.startMonitoring();
        // The start's two tries (the engine's and the recording's), then one the recording makes again.
        QTRY_VERIFY_WITH_TIMEOUT(connects.size() >= 3, 30000);
        // Taken just after a further connection attempt, so the polls counted from here on fall in
        // a time when the recording is waiting on the server again.
        const qsizetype before = polls.size();
        QTRY_VERIFY_WITH_TIMEOUT(polls.size() > before + 3, 5000);
        f.engine.stopMonitoring();
        // Finds the longest gap between two neighbouring polls. The wait above ensures there are
        // at least four, so the loop has gaps to measure.
        qint64 longest = 0;
        for (qsizetype i = 1; i < polls.size(); ++i)
            longest = qMax(longest, polls.at(i) - polls.at(i - 1));
        QVERIFY2(longest < 2000, qPrintable(u"%1 ms without a poll"_qs.arg(longest)));
        QTRY_VERIFY(!f.engine.inTick());
    }

    // A port whose pack is ticked while monitoring runs is polled from then on, and the ticks go on.
    void portTickedDuringMonitoringJoins()
    {
        EngineFixture f;
        const QString a = f.sim.addPort({ 1 }).slavePath();
        const QString b = f.sim.addPort({ 2 }).slavePath();
        DeviceRoster roster;
        roster.addPack(a, u"Pack1"_qs, true);
        // Pack 2 is in the roster from the start but unticked, so its port has no pack to poll
        // when monitoring begins.
        roster.addPack(b, u"Pack2"_qs, false);
        f.engine.setRoster(roster);
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        QSignalSpy polled(&f.engine, &Engine::packPolled);
        f.engine.startMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, 10000);
        roster.addPack(b, u"Pack2"_qs, true);
        DeviceRoster both;
        both.addPack(a, u"Pack1"_qs, true);
        both.addPack(b, u"Pack2"_qs, true);
        f.engine.setRoster(both);
        // Counted after the new roster is set, so the three further ticks show that a port joining
        // in the middle does not stall them.
        const qsizetype before = ticks.size();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= before + 3, 10000);
        f.engine.stopMonitoring();
        QVERIFY(std::any_of(polled.cbegin(), polled.cend(),
                            [&b](const QList<QVariant> &poll) { return poll.at(0).toString() == b; }));
    }

    void commandDuringMonitoringGetsTheLineAndPollingGoesOn()
    {
        EngineFixture f;
        const QString a = f.sim.addPort({ 1 }).slavePath();
        DeviceRoster roster;
        roster.addPack(a, u"Pack1"_qs, true);
        f.engine.setRoster(roster);
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        QSignalSpy finished(&f.engine, &Engine::commandFinished);
        f.engine.startMonitoring();
        QVERIFY(ticks.wait(5000));
        const quint64 id
            = f.engine.submit(ExchangeRequest::read(a, 1, RegisterMap::ParameterReadStart, 10, 300, u"1"_qs));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toULongLong(), id);
        const ExchangeResult result = finished.at(0).at(1).value<ExchangeResult>();
        QVERIFY(result.replied);
        QCOMPARE(result.reply.size(), 5 + 2 * 10);
        const int before = int(ticks.size());
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() > before + 1, 5000);
    }

    // A round goes to the link whole, each poll leaving as the one before ends; a command still waits for
    // the poll on the line only, and stopping sends none of the round's later requests.
    void roundGivesWayToACommandAndStopsAfterThePollOnTheLine()
    {
        EngineFixture f;
        SimPort &port = f.sim.addPort({ 1, 2, 3, 4 });
        // Paced, so that each poll is on the line long enough to be sure which one it is.
        port.setBaudRate(4800);
        const QString a = port.slavePath();
        DeviceRoster roster;
        for (int address : { 1, 2, 3, 4 })
            roster.addPack(a, u"Pack%1"_qs.arg(address), true);
        f.engine.setRoster(roster);
        QList<std::pair<ExchangeRequest::Purpose, int>> ended;
        connect(&f.engine, &Engine::requestEnded, &f.engine,
                [&](const ExchangeRequest &request, const ExchangeResult &result) {
                    QVERIFY(result.replied);
                    ended.append({ request.purpose, request.address });
                    // Sent while the first identity read is on the line.
                    if (ended.size() == 1)
                        f.engine.submit(
                            ExchangeRequest::read(a, 3, RegisterMap::ParameterReadStart, 10, 300, u"3"_qs));
                });
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        f.engine.pollOnce();
        QVERIFY(ticks.wait(10000));
        using P = ExchangeRequest::Purpose;
        const QList<std::pair<P, int>> firstRound { { P::LivePoll, 1 }, { P::Identity, 1 },
                                                    { P::Command, 3 },  { P::LivePoll, 2 },
                                                    { P::Identity, 2 }, { P::LivePoll, 3 },
                                                    { P::Identity, 3 }, { P::LivePoll, 4 },
                                                    { P::Identity, 4 } };
        QCOMPARE(ended, firstRound);

        ended.clear();
        QSignalSpy ready(&f.engine, &Engine::readyToStop);
        disconnect(&f.engine, &Engine::requestEnded, &f.engine, nullptr);
        connect(&f.engine, &Engine::requestEnded, &f.engine, [&](const ExchangeRequest &request) {
            ended.append({ request.purpose, request.address });
            if (ended.size() == 1)
                f.engine.stopAfterExchanges();
        });
        QSignalSpy received(&port, &SimPort::requestReceived);
        f.engine.pollOnce();
        QVERIFY(ready.wait(10000));
        // The poll that ended, the one the link had already sent, and nothing after them.
        QCOMPARE(ended, (QList<std::pair<P, int>> { { P::LivePoll, 1 }, { P::LivePoll, 2 } }));
        QCOMPARE(received.size(), 2);
    }

    void lateReplyIsNeverTakenForTheSamePacksNextRequest()
    {
        EngineFixture f;
        const QString a = f.sim.addPort({ 1 }).slavePath();
        f.sim.pack(0, 1).faults().lateMs = 300;
        QSignalSpy finished(&f.engine, &Engine::commandFinished);
        QSignalSpy late(&f.engine, &Engine::lateReplyDecoded);
        const auto poll = [&] {
            return f.engine.submit(ExchangeRequest::read(a, 1, RegisterMap::LivePollStart,
                                                         RegisterMap::LivePollCount, 200, u"1"_qs));
        };
        // The second request goes out at once after the first timed out; the first's reply comes 100 ms
        // after that time-out and must be taken as what it is.
        poll();
        poll();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);
        for (const QList<QVariant> &done : finished)
            QVERIFY(!done.at(1).value<ExchangeResult>().replied);
        QCOMPARE(late.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(late.size(), 2, 5000);
    }

    void downloadStoresRecordsUpToTheEmptyOne()
    {
        EngineFixture f;
        SimPort &port = f.sim.addPort({ 1 });
        port.pack(1)->setRecordCount(5);
        f.engine.openDatabase();
        QSignalSpy done(&f.engine, &Engine::downloadFinished);
        QSignalSpy appended(&f.engine, &Engine::rowAppended);
        f.engine.startDownload({ port.slavePath(), u"1"_qs, 1 }, 1, 20);
        QVERIFY(done.wait(10000));
        QCOMPARE(done.at(0).at(0).value<DownloadEnd>().read, 5);
        QCOMPARE(done.at(0).at(0).value<DownloadEnd>().stored, 5);
        QCOMPARE(done.at(0).at(0).value<DownloadEnd>().reason, DownloadEnd::Reason::Completed);
        QCOMPARE(f.column(u"select count(*) from WorkTableLog"_qs), QStringList { u"5"_qs });
        // Each stored record is told, so that the records page shows it.
        QCOMPARE(appended.size(), 5);
        QCOMPARE(appended.constLast().at(0).value<TableLayout::Table>(), TableLayout::Table::WorkTableLog);

        f.engine.startDownload({ u"/dev/cellvane-no-such-port"_qs, u"1"_qs, 1 }, 1, 2);
        QVERIFY(done.wait(10000));
        QCOMPARE(done.at(1).at(0).value<DownloadEnd>().reason, DownloadEnd::Reason::PortUnavailable);
    }

    // The memory's last record is asked at its own register; a stored current keeps its sign.
    void downloadAsksEachRecordAndStoresItAsThePackKeptIt()
    {
        EngineFixture f;
        SimPort &port = f.sim.addPort({ 1 });
        SimPack &pack = *port.pack(1);
        pack.setRecordCount(640);
        const quint16 currents[] = { 0x7FFF, 0x8000, 0xFFFF, 0 };
        for (int k = 1; k <= 4; ++k)
            pack.setReg(SimPack::recordStart(k) + 7, currents[k - 1]);
        QList<int> starts;
        QObject::connect(
            &f.sim, &PackSimulator::requestReceived, &f.engine,
            [&starts](int, int, const QByteArray &r) { starts << (quint8(r.at(2)) << 8 | quint8(r.at(3))); });
        f.engine.openDatabase();
        QSignalSpy done(&f.engine, &Engine::downloadFinished);
        f.engine.startDownload({ port.slavePath(), u"1"_qs, 1 }, 1, 4);
        QVERIFY(done.wait(10000));
        QCOMPARE(starts, (QList<int> { 512, 544, 576, 608 }));
        QCOMPARE(f.column(u"select Total_Current from WorkTableLog order by Recordid"_qs),
                 (QStringList { u"327.670"_qs, u"-327.680"_qs, u"-0.010"_qs, u"0.000"_qs }));
        starts.clear();
        f.engine.startDownload({ port.slavePath(), u"1"_qs, 1 }, 640, 640);
        QVERIFY(done.wait(10000));
        QCOMPARE(starts, QList<int> { 20960 });
        QCOMPARE(done.at(1).at(0).value<DownloadEnd>().stored, 1);
    }

    void linkFiguresCountHowEachPollEnded()
    {
        EngineFixture f;
        const QString a = f.sim.addPort({ 1, 2, 3, 4, 5 }).slavePath();
        f.sim.pack(0, 2).faults().silent = true;
        f.sim.pack(0, 3).faults().badCrc = true;
        f.sim.pack(0, 4).faults().answerAs = 9;
        f.sim.pack(0, 5).faults().exceptionCode = 2;
        const QString gone = u"/dev/cellvane-no-such-port"_qs;
        DeviceRoster roster;
        for (int address : { 1, 2, 3, 4, 5 })
            roster.addPack(a, u"Pack%1"_qs.arg(address), true);
        roster.addPack(gone, u"Pack1"_qs, true);
        roster.addPack(gone, u"Pack2"_qs, true);
        f.engine.setRoster(roster);
        QSignalSpy ticks(&f.engine, &Engine::tickFinished);
        QSignalSpy failed(&f.engine, &Engine::portFailed);
        for (int tick = 0; tick < 3; ++tick) {
            f.engine.pollOnce();
            QVERIFY(ticks.wait(10000));
        }
        // The port that cannot be opened is told once, not at every tick.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(f.engine.linkFigures(a, u"5"_qs).lastExceptionCode, 2);

        struct Expected
        {
            QString port;
            QString pack;
            quint64 polls, replies, timeouts, crcErrors, foreignFrames, exceptions, portUnavailable;
        };
        const Expected rows[] = {
            { a, u"1"_qs, 3, 3, 0, 0, 0, 0, 0 }, // answers
            { a, u"2"_qs, 3, 0, 3, 0, 0, 0, 0 }, // silent
            { a, u"3"_qs, 3, 0, 0, 3, 0, 0, 0 }, // spoiled CRC
            { a, u"4"_qs, 3, 0, 3, 0, 3, 0, 0 }, // answers as pack 9: dropped, and the wait times out
            { a, u"5"_qs, 3, 0, 0, 0, 0, 3, 0 }, // refuses with an exception
            { gone, u"1"_qs, 0, 0, 0, 0, 0, 0, 3 }, // port cannot be opened: no poll sent
            { gone, u"2"_qs, 0, 0, 0, 0, 0, 0, 3 }, // ... and the rest of its round is not tried
        };
        for (const Expected &row : rows) {
            const LinkFigures figures = f.engine.linkFigures(row.port, row.pack);
            const QByteArray where = (row.port + u" pack "_qs + row.pack).toUtf8();
            QVERIFY2(figures.polls == row.polls, where);
            QVERIFY2(figures.replies == row.replies, where);
            QVERIFY2(figures.timeouts == row.timeouts, where);
            QVERIFY2(figures.crcErrors == row.crcErrors, where);
            QVERIFY2(figures.foreignFrames == row.foreignFrames, where);
            QVERIFY2(figures.exceptions == row.exceptions, where);
            QVERIFY2(figures.portUnavailable == row.portUnavailable, where);
            QVERIFY2(figures.medianUs.has_value() == (row.replies > 0), where);
        }
        const LinkFigures answered = f.engine.linkFigures(a, u"1"_qs);
        QVERIFY(*answered.medianUs > 0 && *answered.medianUs <= *answered.highestUs);
        QVERIFY(*answered.highestUs < 300000);

        QSignalSpy changed(&f.engine, &Engine::linkFiguresChanged);
        f.engine.resetLinkStatistics();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.engine.linkFigures(a, u"3"_qs), LinkFigures {});
    }
};

// Runs the tests with an event loop but no GUI application. The moc file is included below because
// the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(tst_Engine)
#include "tst_engine.moc"

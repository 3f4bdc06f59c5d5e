// What a port's link does with what comes down the line, seen through the engine without a window: late
// replies, frames of other packs, stale bytes before the reply awaited, a reply left waiting on the line
// while the thread was held up; and, on a link of its own, the order of what it is asked in its own thread.
#include "engine/PortLink.h"
#include "link/ModbusFrame.h"
#include "sim/PackSimulator.h"
#include "tests/EngineFixture.h"

#include <QtTest>
#include <memory>
#include <unistd.h>

using Kind = LineFrame::Kind;

class tst_PortLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The reply still matches the request last sent: it is taken when it comes, after its wait.
    void lateReplyIsTakenWhileNothingElseWasAsked()
    {
        EngineFixture f;
        const QString port = f.sim.addPort({ 1 }).slavePath();
        f.sim.pack(0, 1).faults().lateMs = 600;
        const ExchangeResult result = f.exchange(ExchangeRequest::read(port, 1, 105, 23, 100, u"1"_qs));
        QVERIFY(!result.replied);
        QVERIFY(result.timedOut);
        QTRY_COMPARE_WITH_TIMEOUT(f.engine.identities().lookup(port, u"1"_qs, u"VER"_qs), u"V2.2.0"_qs, 5000);
    }

    // The link's thread held up past a reply's deadline (a terminal paused, a slow step of other work in the
    // same thread) while the reply came: it is the reply, not a time-out, whether the hold-up is a handler
    // of another descriptor or a timer's.
    void replyOnTheLineAfterAStall_data()
    {
        QTest::addColumn<bool>("inTimer");
        QTest::newRow("another descriptor's handler") << false;
        QTest::newRow("a timer's handler") << true;
    }

    void replyOnTheLineAfterAStall()
    {
        QFETCH(bool, inTimer);
        // The simulator in a thread of its own, so that it answers while the link's thread is held up.
        QThread simThread;
        simThread.start();
        QObject context;
        context.moveToThread(&simThread);
        std::unique_ptr<PackSimulator> sim;
        QString port;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                sim = std::make_unique<PackSimulator>();
                sim->setAdvanceInterval(0);
                port = sim->addPort({ 1 }).slavePath();
            },
            Qt::BlockingQueuedConnection);
        const auto endSim = qScopeGuard([&] {
            QMetaObject::invokeMethod(
                &context, [&] { sim.reset(); }, Qt::BlockingQueuedConnection);
            simThread.quit();
            simThread.wait();
        });

        QTemporaryDir dir;
        Engine engine(dir.path() + QLatin1Char('/'));
        engine.setLinkThreads(Engine::LinkThreads::Engine);
        // Once the request is out, the thread is held up for twice the reply's wait.
        const auto holdUp = [] { QThread::msleep(600); };
        int pipeEnds[2];
        QVERIFY(::pipe(pipeEnds) == 0);
        const auto closePipe = qScopeGuard([&] {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
        });
        QSocketNotifier descriptor(pipeEnds[0], QSocketNotifier::Read);
        connect(&descriptor, &QSocketNotifier::activated, this, [&] {
            char byte;
            QCOMPARE(::read(pipeEnds[0], &byte, 1), 1);
            holdUp();
        });
        connect(&engine, &Engine::frameLogged, this, [&](const QString &, const LineFrame &frame) {
            if (frame.kind != LineFrame::Kind::ReadSent)
                return;
            if (inTimer)
                QTimer::singleShot(0, this, holdUp);
            else
                QCOMPARE(::write(pipeEnds[1], "x", 1), 1);
        });
        const ExchangeResult result = finish(
            ExchangeReply::send(engine, ExchangeRequest::read(port, 1, 0, 39, 300, u"1"_qs), &engine));
        QVERIFY(!result.timedOut);
        QVERIFY(result.replied);
        QVERIFY(result.replyUs >= 600000);
        QCOMPARE(quint8(result.reply.at(0)), quint8(1));
    }

    // Asked in its own thread, a link sends a round's first poll before the call returns (no wake-up of the
    // thread), but never ahead of a call posted before it: a round queued just after dropRound() is kept.
    void roundAskedInTheLinksThread_data()
    {
        QTest::addColumn<bool>("dropFirst");
        QTest::newRow("nothing posted before") << false;
        QTest::newRow("after dropRound") << true;
    }

    void roundAskedInTheLinksThread()
    {
        QFETCH(bool, dropFirst);
        PackSimulator sim;
        sim.setAdvanceInterval(0);
        const QString port = sim.addPort({ 1 }).slavePath();
        PortLink link(port);
        bool sent = false;
        connect(&link, &PortLink::frameLogged, this,
                [&](const LineFrame &frame) { sent = sent || frame.kind == Kind::ReadSent; });
        if (dropFirst)
            link.dropRound();
        // Two polls: a drop overtaken by the round would end the second one unsent.
        std::vector<ExchangeResult> results;
        link.queueRound({ ExchangeRequest::read(port, 1, 0, 39, 300, u"1"_qs),
                          ExchangeRequest::read(port, 1, 0, 39, 300, u"1"_qs) },
                        [&](qsizetype, const ExchangeResult &r) { results.push_back(r); });
        const bool sentAtOnce = sent;
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), size_t(2), 5000);
        for (const ExchangeResult &result : results) {
            QVERIFY(!result.dropped);
            QVERIFY(result.replied);
        }
        QCOMPARE(sentAtOnce, !dropFirst);
    }

    void foreignAddressDropped()
    {
        EngineFixture f;
        const QString port = f.sim.addPort({ 1 }).slavePath();
        f.sim.pack(0, 1).faults().answerAs = 5;
        QVERIFY(!f.exchange(ExchangeRequest::read(port, 1, 0, 39, 300, u"1"_qs)).replied);
        QTRY_VERIFY(f.framesOf(Kind::DroppedForeign) > 0);
    }

    // Bytes of a pack that answered too late (a whole frame, or garbage) arrive before the reply awaited.
    void replyFoundBehindStaleBytes_data()
    {
        QTest::addColumn<bool>("badCrc");
        QTest::newRow("frame of another pack") << false;
        QTest::newRow("noise") << true;
    }

    void replyFoundBehindStaleBytes()
    {
        QFETCH(bool, badCrc);
        EngineFixture f;
        const QString port = f.sim.addPort({ 1, 2 }).slavePath();
        f.sim.pack(0, 1).faults().lateMs = 300;
        f.sim.pack(0, 1).faults().badCrc = badCrc;
        f.sim.pack(0, 2).faults().lateMs = 300;
        f.sim.pack(0, 2).setReg(0, 5000);
        QVERIFY(!f.exchange(ExchangeRequest::read(port, 1, 0, 39, 100, u"1"_qs)).replied);
        const ExchangeResult result = f.exchange(ExchangeRequest::read(port, 2, 0, 39, 5000, u"2"_qs));
        QVERIFY(result.replied);
        QCOMPARE(quint8(result.reply.at(0)), quint8(2));
        QCOMPARE(ModbusFrame::word(result.reply, 3), quint16(5000));
        // A whole frame of pack 1 is dropped as not the reply awaited; noise is skipped without a frame.
        QTRY_COMPARE(f.framesOf(Kind::DroppedForeign) > 0, !badCrc);
    }

    // During a search its reply reaches the line while the next address is probed: it is dropped, not
    // listed as that address.
    void latePackIsNotFound()
    {
        EngineFixture f;
        const QString port = f.sim.addPort({ 1 }).slavePath();
        f.sim.pack(0, 1).faults().lateMs = 300;
        QSignalSpy finished(&f.engine, &Engine::searchFinished);
        f.engine.search({ port }, 1, 16);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QVERIFY(f.engine.roster().checkedDevices().isEmpty());
        QVERIFY(f.framesOf(Kind::DroppedForeign) > 0);
    }
};

QTEST_GUILESS_MAIN(tst_PortLink)
#include "tst_portlink.moc"

// The link figures on their own: the median and highest reply time, and telling a spoiled reply from noise.
#include "engine/ExchangeRequest.h"
#include "engine/LinkStatistics.h"
#include "link/ModbusFrame.h"

#include <QtTest>

class tst_LinkStatistics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replyTimesGiveLowerMedianAndHighest()
    {
        LinkStatistics stats;
        const auto replied = [](qint64 us) {
            ExchangeResult result;
            result.portOpen = result.replied = true;
            result.replyUs = us;
            return result;
        };
        for (qint64 us : { 3050, 1000, 50000, 2099 })
            stats.record(u"p"_qs, u"1"_qs, replied(us));
        stats.record(u"p"_qs, u"1"_qs, ExchangeResult {}); // a time-out has no reply time
        const LinkFigures figures = stats.figures(u"p"_qs, u"1"_qs);
        QCOMPARE(figures.polls, 5u);
        QCOMPARE(figures.timeouts, 1u);
        // Four replies: the second fastest, to the 0.1 ms step below it.
        QCOMPARE(figures.medianUs, std::optional<qint64>(2000));
        QCOMPARE(figures.highestUs, std::optional<qint64>(50000));
        QCOMPARE(LinkFigures::msText(figures.medianUs), u"2.0"_qs);
        QCOMPARE(LinkFigures::msText(std::nullopt), u"-"_qs);
        QCOMPARE(stats.figures(u"p"_qs, u"2"_qs), LinkFigures {});
    }

    void corruptReplyIsTheAwaitedFrameWithABadCrc_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<bool>("corrupt");
        // Reply of pack 1 to a read of two registers.
        QByteArray good = QByteArray::fromHex("010304000A000B");
        ModbusFrame::appendCrc(good);
        QByteArray spoiled = good;
        spoiled[spoiled.size() - 1] = char(spoiled.at(spoiled.size() - 1) ^ 0x55);
        QByteArray otherPack = spoiled;
        otherPack[0] = 2;
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("good reply") << good << false;
        QTest::newRow("spoiled CRC") << spoiled << true;
        QTest::newRow("spoiled after noise") << (QByteArray::fromHex("FF00") + spoiled) << true;
        QTest::newRow("cut short") << spoiled.left(6) << false;
        QTest::newRow("another pack's") << otherPack << false;
    }
    void corruptReplyIsTheAwaitedFrameWithABadCrc()
    {
        QFETCH(QByteArray, received);
        QFETCH(bool, corrupt);
        PendingRequest request;
        request.functionCode = ModbusFrame::ReadHolding;
        request.slaveAddress = 1;
        request.registerCount = 2;
        request.expectedLength = 9;
        QCOMPARE(LinkStatistics::holdsCorruptReply(received, request), corrupt);
    }
};

QTEST_GUILESS_MAIN(tst_LinkStatistics)
#include "tst_linkstatistics.moc"

// The link figures on their own: the median and highest reply time.
#include "engine/ExchangeRequest.h"
#include "engine/LinkStatistics.h"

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
        ExchangeResult timedOut;
        timedOut.portOpen = true;
        stats.record(u"p"_qs, u"1"_qs, timedOut); // a time-out has no reply time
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
};

QTEST_GUILESS_MAIN(tst_LinkStatistics)
#include "tst_linkstatistics.moc"

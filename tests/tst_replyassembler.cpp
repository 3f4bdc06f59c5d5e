#include "link/ModbusFrame.h"
#include "link/ReplyAssembler.h"

#include <QtTest>

namespace {

QByteArray readReply(quint8 address, const QList<quint16> &words)
{
    QByteArray frame;
    frame.append(char(address));
    frame.append(char(3));
    frame.append(char(words.size() * 2));
    for (quint16 w : words) {
        frame.append(char(w >> 8));
        frame.append(char(w & 0xFF));
    }
    ModbusFrame::appendCrc(frame);
    return frame;
}

PendingRequest readRequest(quint8 address, quint16 start, quint16 count)
{
    return PendingRequest { 3, start, count, address, 5 + 2 * count };
}

} // namespace

class tst_ReplyAssembler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pieces()
    {
        ReplyAssembler assembler;
        const PendingRequest request = readRequest(1, 105, 23);
        const QByteArray reply = readReply(1, QList<quint16>(23, 0x4142));
        assembler.append(reply.left(20));
        QCOMPARE(assembler.take(request).outcome, ReplyAssembler::Outcome::Incomplete);
        assembler.append(reply.mid(20, 20));
        QCOMPARE(assembler.take(request).outcome, ReplyAssembler::Outcome::Incomplete);
        assembler.append(reply.mid(40));
        const auto result = assembler.take(request);
        QCOMPARE(result.outcome, ReplyAssembler::Outcome::Reply);
        QCOMPARE(result.frame, reply);
        QCOMPARE(assembler.size(), 0);
    }

    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("outcome");
        const QByteArray reply = readReply(1, { 1, 2 });
        QByteArray swapped = reply;
        std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
        QTest::newRow("last two bytes swapped") << swapped << int(ReplyAssembler::Outcome::Incomplete);
        QTest::newRow("noise before")
            << QByteArray("\x00\xff\x13", 3) + reply << int(ReplyAssembler::Outcome::Reply);
        QTest::newRow("one extra trailing byte")
            << reply + QByteArray(1, '\x55') << int(ReplyAssembler::Outcome::Reply);
        QTest::newRow("other address") << readReply(2, { 1, 2 }) << int(ReplyAssembler::Outcome::Foreign);
        QByteArray exception = QByteArray::fromHex("018302");
        ModbusFrame::appendCrc(exception);
        QTest::newRow("exception") << exception << int(ReplyAssembler::Outcome::Exception);
    }
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, outcome);
        ReplyAssembler assembler;
        assembler.append(bytes);
        QCOMPARE(int(assembler.take(readRequest(1, 0, 2)).outcome), outcome);
    }

    void lateForeignReplyDoesNotHideTheAwaitedOne()
    {
        // The late reply of the previous pack arrives first, then the reply awaited.
        ReplyAssembler assembler;
        const PendingRequest request = readRequest(2, 105, 2);
        assembler.append(readReply(1, { 7, 7 }));
        assembler.append(readReply(2, { 8, 8 }));
        QCOMPARE(assembler.take(request).outcome, ReplyAssembler::Outcome::Foreign);
        const auto result = assembler.take(request);
        QCOMPARE(result.outcome, ReplyAssembler::Outcome::Reply);
        QCOMPARE(ModbusFrame::word(result.frame, 3), quint16(8));
    }

    void strayByteWithoutRequest()
    {
        ReplyAssembler assembler;
        assembler.append(QByteArray(1, '\x42'));
        QCOMPARE(assembler.take(PendingRequest {}).outcome, ReplyAssembler::Outcome::Stray);
        QCOMPARE(assembler.size(), 0);
    }

    void writeAcknowledge()
    {
        ReplyAssembler assembler;
        QByteArray ack = QByteArray::fromHex("0110003B0001");
        ModbusFrame::appendCrc(ack);
        assembler.append(ack);
        const auto result = assembler.take(PendingRequest { 16, 59, 1, 1, 8 });
        QCOMPARE(result.outcome, ReplyAssembler::Outcome::Reply);
    }
};

QTEST_APPLESS_MAIN(tst_ReplyAssembler)
#include "tst_replyassembler.moc"

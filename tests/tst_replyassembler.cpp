/*
 * Feeds ReplyAssembler with Modbus frames, damaged copies and noise, whole or in pieces, and
 * checks what take() makes of the buffered bytes. The helpers build the frames and let
 * ModbusFrame::appendCrc add the check bytes, while the PendingRequest passed to take() says which
 * reply is awaited. One take() hands out one result, so tests that expect several call it again
 * until it reports Incomplete. Each test creates its own assembler, so no bytes carry over.
 */
#include "link/ModbusFrame.h"
#include "link/ReplyAssembler.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Builds a function 3 reply: address, function, number of data bytes, the words high byte first,
// then the CRC. The count is a single byte, so 127 words are the most it can describe.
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

QByteArray withCrc(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(hex);
    ModbusFrame::appendCrc(frame);
    return frame;
}

// The frame with one bit of one byte flipped, as a noisy line does it.
QByteArray spoiled(QByteArray frame, int at)
{
    frame[at] = char(frame.at(at) ^ 0x10);
    return frame;
}

PendingRequest readRequest(quint8 address, quint16 start, quint16 count)
{
    // In order: function, first register, register count, address and length of the whole reply.
    // The 5 stands for address, function, byte count and two CRC bytes, so 23 registers give 51
    // bytes.
    return PendingRequest { 3, start, count, address, 5 + 2 * count };
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(seed);
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(rng.bounded(256));
    return bytes;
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
        // The 51 bytes come as 20, 20 and 11. An Incomplete result must keep what has arrived, or
        // the last piece could not complete the frame.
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

    // What is taken out, one look after the other, until nothing more is usable.
    void damaged_data()
    {
        using O = ReplyAssembler::Outcome;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("outcomes");
        // Nine bytes: 01 03 04 00 01 00 02 and the CRC. The index passed to spoiled() counts in
        // these, so 2 is the byte count, 3 to 6 are data and 8 is the last CRC byte.
        const QByteArray reply = readReply(1, { 1, 2 });
        QByteArray swapped = reply;
        std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
        QTest::newRow("last two bytes swapped") << swapped << QList { int(O::Spoiled) };
        QTest::newRow("spoiled data") << spoiled(reply, 4) << QList { int(O::Spoiled) };
        QTest::newRow("spoiled after noise")
            << QByteArray::fromHex("FF00") + spoiled(reply, 8) << QList { int(O::Spoiled) };
        QTest::newRow("spoiled, cut short") << spoiled(reply, 3).left(6) << QList<int> {};
        // With a bad CRC and address 2 it does not count as a damaged reply to this request, so
        // nothing is reported. With a good CRC the same frame is Foreign, as a later row shows.
        QTest::newRow("another pack's, spoiled") << spoiled(readReply(2, { 1, 2 }), 4) << QList<int> {};
        // A spoiled byte count makes it another shape: nothing tells it from noise.
        QTest::newRow("spoiled byte count") << spoiled(reply, 2) << QList<int> {};
        QTest::newRow("spoiled, then the reply")
            << spoiled(reply, 5) + reply << QList { int(O::Spoiled), int(O::Reply) };
        // The header of the reply, then the reply: the bytes of the one ruled out still hold the other.
        QTest::newRow("reply inside a spoiled one")
            << reply.left(3) + reply << QList { int(O::Spoiled), int(O::Reply) };
        QTest::newRow("noise before") << QByteArray("\x00\xff\x13", 3) + reply << QList { int(O::Reply) };
        QTest::newRow("one extra trailing byte") << reply + QByteArray(1, '\x55') << QList { int(O::Reply) };
        QTest::newRow("other address") << readReply(2, { 1, 2 }) << QList { int(O::Foreign) };
        // An exception reply carries the function with its top bit set, 0x83 for 3, then one code
        // byte and the CRC.
        QTest::newRow("exception") << withCrc("018302") << QList { int(O::Exception) };
    }
    void damaged()
    {
        QFETCH(QByteArray, bytes);
        ReplyAssembler assembler;
        assembler.append(bytes);
        QList<int> taken;
        // No row expects more than two results; the limit ends the test even if take() never came
        // to Incomplete.
        for (int look = 0; look < 8; ++look) {
            // When a stray header precedes the reply, the first nine of the twelve bytes fail the
            // CRC. Dropping all nine would leave three and lose the reply, so a Spoiled result
            // must keep the bytes in which another frame may begin.
            const auto outcome = assembler.take(readRequest(1, 0, 2)).outcome;
            if (outcome == ReplyAssembler::Outcome::Incomplete)
                break;
            taken << int(outcome);
        }
        QTEST(taken, "outcomes");
    }

    void lateForeignReplyDoesNotHideTheAwaitedOne()
    {
        // The late reply of the previous pack arrives first, then the reply awaited.
        ReplyAssembler assembler;
        const PendingRequest request = readRequest(2, 105, 2);
        assembler.append(readReply(1, { 7, 7 }));
        assembler.append(readReply(2, { 8, 8 }));
        // The earlier frame is reported first, although the awaited reply is already complete
        // behind it.
        QCOMPARE(assembler.take(request).outcome, ReplyAssembler::Outcome::Foreign);
        const auto result = assembler.take(request);
        QCOMPARE(result.outcome, ReplyAssembler::Outcome::Reply);
        QCOMPARE(ModbusFrame::word(result.frame, 3), quint16(8));
    }

    // Noise streams in for a long time before the reply awaited; the buffer stays bounded throughout.
    void replyAfterLongNoise_data()
    {
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<int>("piece");
        const QByteArray random = randomBytes(100000, 7);
        QTest::newRow("random, 1-byte pieces") << random << 1;
        QTest::newRow("random, 64-byte pieces") << random << 64;
        // The piece is as long as the noise, so one append() gets 100000 bytes and the next one
        // the reply.
        QTest::newRow("random, in one piece far beyond the bound") << random << int(random.size());
        // Every third byte begins a function 3 frame of the longest length, each open until complete.
        QTest::newRow("longest frame starts") << QByteArray::fromHex("0103FB").repeated(30000) << 5;
        // The header of the reply awaited, over and over: each stays open for a whole reply.
        QTest::newRow("reply headers") << QByteArray::fromHex("010306").repeated(30000) << 7;
        QTest::newRow("exception headers") << QByteArray::fromHex("0183").repeated(40000) << 3;
    }
    void replyAfterLongNoise()
    {
        QFETCH(QByteArray, noise);
        QFETCH(int, piece);
        ReplyAssembler assembler;
        const PendingRequest request = readRequest(1, 0, 3);
        const QByteArray reply = readReply(1, { 11, 22, 33 });
        const QByteArray bytes = noise + reply;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            assembler.append(bytes.mid(at, piece));
            // Checked before take() is called, so append() itself has to keep the bound.
            QVERIFY(assembler.size() <= ReplyAssembler::MaxBytes);
            // Noise can pass for a Spoiled, Foreign or Exception frame; such results are skipped
            // until the reply or Incomplete comes.
            for (;;) {
                const auto result = assembler.take(request);
                if (result.outcome == ReplyAssembler::Outcome::Reply) {
                    QCOMPARE(result.frame, reply);
                    // The reply ends with the last byte, so it can be complete only once the last
                    // piece is in.
                    QVERIFY(at + piece >= bytes.size());
                    return;
                }
                if (result.outcome == ReplyAssembler::Outcome::Incomplete)
                    break;
            }
            // After Incomplete just an unfinished frame may be waiting, which is shorter than the
            // longest one.
            QVERIFY2(assembler.size() < ReplyAssembler::MaxFrameLength,
                     qPrintable(QString::number(assembler.size())));
        }
        QFAIL("the reply was not found");
    }

    void noiseWithoutRequestIsDropped()
    {
        ReplyAssembler assembler;
        const QByteArray noise = randomBytes(10000, 3);
        for (qsizetype at = 0; at < noise.size(); at += 50) {
            assembler.append(noise.mid(at, 50));
            // Without a request there is no frame to wait for, so a single look empties the buffer
            // and reports Stray.
            QCOMPARE(assembler.take(PendingRequest {}).outcome, ReplyAssembler::Outcome::Stray);
            QCOMPARE(assembler.size(), 0);
        }
    }

    // What was ruled out for one request may be the reply to the next.
    void requestChangedWhileBytesWait()
    {
        ReplyAssembler assembler;
        QByteArray ack = QByteArray::fromHex("0110002B0002");
        ModbusFrame::appendCrc(ack);
        assembler.append(ack.left(4));
        // These four bytes begin no read reply, yet they must stay in the buffer: the next take()
        // needs all eight to match function 16, register 0x002B = 43 and count 2.
        QCOMPARE(assembler.take(readRequest(1, 0, 39)).outcome, ReplyAssembler::Outcome::Incomplete);
        assembler.append(ack.mid(4));
        const auto result = assembler.take(PendingRequest { 16, 43, 2, 1, 8 });
        QCOMPARE(result.outcome, ReplyAssembler::Outcome::Reply);
        QCOMPARE(result.frame, ack);
    }

    void strayByteWithoutRequest()
    {
        ReplyAssembler assembler;
        assembler.append(QByteArray(1, '\x42'));
        QCOMPARE(assembler.take(PendingRequest {}).outcome, ReplyAssembler::Outcome::Stray);
        QCOMPARE(assembler.size(), 0);
    }

    void writeAcknowledge_data()
    {
        QTest::addColumn<QByteArray>("echo");
        QTest::addColumn<int>("outcome");
        // Address 1, function 16, register 0x003B = 59 and count 1, as in the request below; the
        // CRC brings it to 8 bytes.
        const QByteArray echo = withCrc("0110003B0001");
        QTest::newRow("echo of this write") << echo << int(ReplyAssembler::Outcome::Reply);
        // A write given up on is acknowledged late, while the next one is awaited.
        QTest::newRow("echo of another register")
            << withCrc("0110003A0001") << int(ReplyAssembler::Outcome::Foreign);
        QTest::newRow("echo of another count")
            << withCrc("0110003B0002") << int(ReplyAssembler::Outcome::Foreign);
        QTest::newRow("spoiled CRC") << spoiled(echo, 7) << int(ReplyAssembler::Outcome::Spoiled);
        // With a bad CRC the register may be the spoiled part: still this write's echo.
        QTest::newRow("spoiled register") << spoiled(echo, 3) << int(ReplyAssembler::Outcome::Spoiled);
    }
    void writeAcknowledge()
    {
        QFETCH(QByteArray, echo);
        ReplyAssembler assembler;
        assembler.append(echo);
        QTEST(int(assembler.take(PendingRequest { 16, 59, 1, 1, 8 }).outcome), "outcome");
    }
};

QTEST_APPLESS_MAIN(tst_ReplyAssembler)
#include "tst_replyassembler.moc"

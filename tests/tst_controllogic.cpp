// The management commands' logic without widgets: entry scaling, payloads, switch words, the serial
// number and the clock word.

#include "base/GbkCodec.h"
#include "pack/BmsClock.h"
#include "pack/ManagementEntries.h"
#include "pack/RegisterMap.h"
#include "pack/SerialNumber.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

using OptWord = std::optional<quint16>;
using OptText = std::optional<QString>;
// QTest identifies the type of a data column through Qt's metatype system, in addColumn as well as
// in QFETCH, so the types used as columns are declared before the class.
Q_DECLARE_METATYPE(OptWord)
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(SerialNumber::Direction)
Q_DECLARE_METATYPE(SerialNumber::Problem)

class tst_ControlLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the text of a box, the number of decimals the register keeps and the
    // resulting word. An empty optional means that the entry is refused.
    void scaled_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<OptWord>("expected");
        QTest::newRow("53.12 V") << u"53.12"_s << 2 << OptWord(5312);
        // Digits past the kept decimals are cut and not rounded: 5312.5 gives 5312.
        QTest::newRow("53.125 V truncated") << u"53.125"_s << 2 << OptWord(5312);
        // 0.29 * 100 in double arithmetic comes out just below 29, so plain truncation of that
        // product would give 28.
        QTest::newRow("0.29 V, inexact in binary") << u"0.29"_s << 2 << OptWord(29);
        QTest::newRow("2.10 V") << u"2.10"_s << 2 << OptWord(210);
        QTest::newRow("whole volts") << u"48"_s << 2 << OptWord(4800);
        QTest::newRow("capacity 123.45 Ah") << u"123.45"_s << 1 << OptWord(1234);
        QTest::newRow("blanks around") << u" 100.0 "_s << 1 << OptWord(1000);
        // 700 scales to 70000, which does not fit a register; the low word 70000 - 65536 = 4464 is
        // kept and the entry is not refused.
        QTest::newRow("low 16 bits") << u"700"_s << 2 << OptWord(70000 & 0xFFFF);
        // -1 scales to -100, and its two's complement word is 65536 - 100 = 0xFF9C.
        QTest::newRow("negative wraps") << u"-1"_s << 2 << OptWord(0xFF9C);
        QTest::newRow("comma") << u"12,5"_s << 1 << OptWord();
        QTest::newRow("letters") << u"abc"_s << 2 << OptWord();
        QTest::newRow("exponent") << u"1e3"_s << 2 << OptWord();
        QTest::newRow("empty") << QString() << 2 << OptWord();
    }
    void scaled()
    {
        QFETCH(QString, entry);
        QFETCH(int, decimals);
        QFETCH(OptWord, expected);
        QCOMPARE(ManagementEntries::scaled(entry, decimals), expected);
    }

    void whole_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<OptWord>("expected");
        QTest::newRow("plain") << u"77"_s << OptWord(77);
        // Overflow is treated as in scaled(): the low word 4464 is kept.
        QTest::newRow("low 16 bits") << u"70000"_s << OptWord(70000 & 0xFFFF);
        QTest::newRow("fraction refused") << u"2.5"_s << OptWord();
        // Refused although its value is whole: the point itself rules the entry out.
        QTest::newRow("trailing point refused") << u"3."_s << OptWord();
        QTest::newRow("empty") << u"  "_s << OptWord();
    }
    void whole()
    {
        QFETCH(QString, entry);
        QFETCH(OptWord, expected);
        QCOMPARE(ManagementEntries::whole(entry), expected);
    }

    void cycleCountPayload_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("expected"); // empty: refused
        // 70000 is 0x00011170, sent with the high word first and the high byte first within each
        // word.
        QTest::newRow("70000") << u"70000"_s << QByteArray::fromHex("00011170");
        QTest::newRow("zero") << u"0"_s << QByteArray::fromHex("00000000");
        // 2^31 does not fit a signed 32-bit integer, so the parsing has to be unsigned or wider.
        QTest::newRow("past the signed range") << u"2147483648"_s << QByteArray::fromHex("80000000");
        QTest::newRow("largest") << u"4294967295"_s << QByteArray::fromHex("FFFFFFFF");
        QTest::newRow("negative") << u"-1"_s << QByteArray();
        // 2^32 is refused here, whereas whole() and scaled() keep the low bits of a value that is
        // too large.
        QTest::newRow("beyond 32 bits") << u"4294967296"_s << QByteArray();
        QTest::newRow("fraction") << u"1.5"_s << QByteArray();
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void cycleCountPayload()
    {
        QFETCH(QString, entry);
        QFETCH(QByteArray, expected);
        // An accepted entry gives four bytes, so the empty array can stand for a refusal without
        // hiding a real payload.
        QCOMPARE(ManagementEntries::cycleCountPayload(entry).value_or(QByteArray()), expected);
    }

    void storagePayload()
    {
        // 300 is 0x012C and 30 is 0x001E; the words keep the order of the list.
        QCOMPARE(ManagementEntries::wordsPayload({ 300, 30 }), QByteArray::fromHex("012C001E"));
    }

    // Element i of the list drives bit i of the word, so the order in which the boxes are
    // collected decides what is sent.
    void switchWord_data()
    {
        QTest::addColumn<QList<bool>>("checks");
        QTest::addColumn<int>("expected");
        QTest::newRow("none") << QList<bool>(4, false) << 0;
        QTest::newRow("bits 0 and 3") << QList<bool> { true, false, false, true } << 0x0009;
        QTest::newRow("all four switches") << QList<bool>(4, true) << 0x000F;
        QTest::newRow("all twelve enables") << QList<bool>(12, true) << 0x0FFF;
        // The twelfth element is bit 11, 0x0800; with bit 0 the word is 0x0801.
        QTest::newRow("first and twelfth") << QList<bool> { true,  false, false, false, false, false,
                                                            false, false, false, false, false, true }
                                           << 0x0801;
    }
    void switchWord()
    {
        QFETCH(QList<bool>, checks);
        QFETCH(int, expected);
        QCOMPARE(ManagementEntries::switchWord(checks), quint16(expected));
    }

    // Stepping changes the run of digits at the end of the entry and keeps its width; an empty
    // optional means that no step is possible.
    void serialStep_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<SerialNumber::Direction>("direction");
        QTest::addColumn<OptText>("expected");
        const auto up = SerialNumber::Direction::Up;
        const auto down = SerialNumber::Direction::Down;
        QTest::newRow("carry keeps the width") << u"SN0999"_s << up << OptText(u"SN1000"_s);
        // One more would need a fourth digit, so the step is refused instead of widening the
        // number or wrapping to 000.
        QTest::newRow("all nines stay") << u"SN999"_s << up << OptText();
        QTest::newRow("borrow keeps the width") << u"SN0100"_s << down << OptText(u"SN0099"_s);
        QTest::newRow("all zeros stay") << u"SN0000"_s << down << OptText();
        QTest::newRow("letter at the end") << u"SN12A"_s << up << OptText();
        QTest::newRow("letter at the end, down") << u"SN12A"_s << down << OptText();
        QTest::newRow("fifteen digits") << u"100000000000009"_s << up << OptText(u"100000000000010"_s);
        // The leading zero must survive: 99999999999999 has one digit fewer than the entry.
        QTest::newRow("fifteen digits, down")
            << u"100000000000000"_s << down << OptText(u"099999999999999"_s);
        // The tail has 22 digits and an unsigned 64-bit integer holds at most 20, so the step
        // cannot go through such an integer.
        QTest::newRow("tail longer than 64 bits")
            << u"X1234567890123456789012"_s << up << OptText(u"X1234567890123456789013"_s);
        // The 1 before the B is not part of the trailing run and stays as it is: 09 becomes 10
        // behind the prefix A1B-.
        QTest::newRow("digits inside are prefix") << u"A1B-09"_s << up << OptText(u"A1B-10"_s);
        QTest::newRow("trimmed") << u"  SN01  "_s << up << OptText(u"SN02"_s);
        QTest::newRow("blank") << u"   "_s << up << OptText();
    }
    void serialStep()
    {
        QFETCH(QString, entry);
        QFETCH(SerialNumber::Direction, direction);
        QFETCH(OptText, expected);
        QCOMPARE(SerialNumber::stepped(entry, direction), expected);
    }

    void serialEncode_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<SerialNumber::Problem>("problem");
        QTest::addColumn<QByteArray>("text"); // the bytes before the zero padding
        using P = SerialNumber::Problem;
        QTest::newRow("ten characters") << u"ABC1234567"_s << P::None << QByteArray("ABC1234567");
        QTest::newRow("trimmed") << u"  X1  "_s << P::None << QByteArray("X1");
        QTest::newRow("sixteen") << u"0123456789ABCDEF"_s << P::None << QByteArray("0123456789ABCDEF");
        QTest::newRow("seventeen") << u"0123456789ABCDEFG"_s << P::TooLong << QByteArray();
        // The limit counts encoded bytes and not characters: eight characters of two GBK bytes
        // each fill the 16 bytes exactly.
        QTest::newRow("eight Chinese, 16 bytes")
            << u"序列号序列号序列"_s << P::None << GbkCodec::encode(u"序列号序列号序列"_s);
        QTest::newRow("nine Chinese, 18 bytes") << u"序列号序列号序列号"_s << P::TooLong << QByteArray();
        QTest::newRow("empty") << QString() << P::Empty << QByteArray();
        QTest::newRow("blank") << u"    "_s << P::Empty << QByteArray();
    }
    void serialEncode()
    {
        QFETCH(QString, entry);
        QFETCH(SerialNumber::Problem, problem);
        QFETCH(QByteArray, text);
        const SerialNumber::Encoded encoded = SerialNumber::encode(entry);
        QCOMPARE(encoded.problem, problem);
        // A refused entry is judged by its problem alone. An accepted one must be filled up with
        // zero bytes to the fixed length, for example X1 followed by 14 zeros.
        if (problem == SerialNumber::Problem::None)
            QCOMPARE(encoded.payload, text + QByteArray(SerialNumber::Bytes - text.size(), '\0'));
    }

    void clockWordBothWays()
    {
        const QDateTime time(QDate(2025, 3, 9), QTime(14, 5, 30));
        // From the top bit down the word holds year - 2000 (6 bits), month (4), day (5), hour (5),
        // minute (6) and second (6). Here these are 25, 3, 9, 14, 5 and 30.
        QCOMPARE(BmsClock::word(time), 0x64D2E15Eu);
        QCOMPARE(BmsClock::payload(time), QByteArray::fromHex("64D2E15E"));
        QCOMPARE(RegisterMap::unpackClock(0x64D2E15Eu), std::optional<QDateTime>(time));
        // Milliseconds do not reach the word.
        QCOMPARE(BmsClock::word(time.addMSecs(999)), 0x64D2E15Eu);
    }

    void timeToSet()
    {
        // The 750 ms are there to show that the fallback drops them.
        const QDateTime now(QDate(2024, 12, 31), QTime(23, 59, 58, 750));
        QCOMPARE(BmsClock::timeToSet(u"2025-03-09 14:05:30"_s, now),
                 QDateTime(QDate(2025, 3, 9), QTime(14, 5, 30)));
        // Half typed over by the operator: the workstation's time, without milliseconds.
        QCOMPARE(BmsClock::timeToSet(u"2025-03-0"_s, now), QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
    }
};

// No widget is created, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(tst_ControlLogic)
#include "tst_controllogic.moc"

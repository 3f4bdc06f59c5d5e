/*
 * Checks the RegisterMap helpers that turn raw register words into numbers, text and UI keys, and
 * in some cases back again. Qt Test runs the private slots of the class one after another, and a
 * slot with a matching _data function runs once for each row that function adds. The rows hold a
 * raw input and the expected result, and the test body fetches both by column name and compares
 * them with what the helper returns. Conversions with an inverse are also run backwards, so a
 * change to one direction must be matched in the other. The tests keep no state between them, so
 * their order does not matter.
 */
#include "pack/RegisterMap.h"

#include <QSet>
#include <QTest>
#include <QTimeZone>

namespace RM = RegisterMap;

// The _data suffix is what ties a table to its test, so the two names must be changed together.
// The column names given to addColumn must likewise match the QFETCH variables in name and type,
// which is checked only at run time.
class tst_RegisterMap : public QObject
{
    Q_OBJECT

private slots:
    void signedConversions_data();
    void signedConversions();
    void temperatureRoundTrip_data();
    void temperatureRoundTrip();
    void scaledText_data();
    void scaledText();
    void capacity();
    void timestampText_data();
    void timestampText();
    void clockUnpack_data();
    void clockUnpack();
    void clockPack();
    void statusKeys_data();
    void statusKeys();
    void chargingLimitSelection_data();
    void chargingLimitSelection();
    void floatChargeButton();
    void parameterTableCoversTheRanges();
    void parameterText_data();
    void parameterText();
};

void tst_RegisterMap::signedConversions_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("s16");
    QTest::addColumn<int>("s8");
    QTest::newRow("zero") << 0 << 0 << 0;
    QTest::newRow("127") << 127 << 127 << 127;
    // The 8-bit reading applies to 128 through 255 only, where 256 is subtracted: 128 becomes -128
    // and 255 becomes -1. Larger values come back unchanged, as the last three rows show.
    QTest::newRow("128") << 128 << 128 << -128;
    QTest::newRow("255") << 255 << 255 << -1;
    QTest::newRow("32767") << 32767 << 32767 << 32767;
    QTest::newRow("32768") << 32768 << -32768 << 32768;
    QTest::newRow("65535") << 65535 << -1 << 65535;
}

void tst_RegisterMap::signedConversions()
{
    QFETCH(int, raw);
    QFETCH(int, s16);
    QFETCH(int, s8);
    QCOMPARE(RM::toSigned16(raw), s16);
    QCOMPARE(RM::toSigned8(raw), s8);
    // The 16-bit conversion must lose nothing: 65535 becomes -1 and then 65535 again.
    QCOMPARE(RM::toUnsigned16(RM::toSigned16(raw)), raw);
}

void tst_RegisterMap::temperatureRoundTrip_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("celsius");
    QTest::newRow("-40") << 10 << -40;
    // The raw value is Celsius plus 50, kept modulo 65536. Here -60 + 50 is -10, stored as 65536 -
    // 10 = 65526, and reading it back must take the word as signed before subtracting 50.
    QTest::newRow("-60 wraps") << 65526 << -60;
    QTest::newRow("-50") << 0 << -50;
    QTest::newRow("-51") << 65535 << -51;
    QTest::newRow("0") << 50 << 0;
    QTest::newRow("25") << 75 << 25;
}

void tst_RegisterMap::temperatureRoundTrip()
{
    QFETCH(int, raw);
    QFETCH(int, celsius);
    QCOMPARE(RM::rawToCelsius(quint16(raw)), celsius);
    QCOMPARE(int(RM::celsiusToRaw(celsius)), raw);
}

void tst_RegisterMap::scaledText_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    // The sign has to survive although the whole part is zero, and the fraction is padded with
    // zeros to the full number of decimals: -10 with 3 decimals gives -0.010.
    QTest::newRow("negative milli") << qint64(-10) << 3 << QStringLiteral("-0.010");
    QTest::newRow("cell") << qint64(3650) << 3 << QStringLiteral("3.650");
    QTest::newRow("pack") << qint64(5320) << 2 << QStringLiteral("53.20");
    QTest::newRow("current") << qint64(10000) << 2 << QStringLiteral("100.00");
    QTest::newRow("one decimal") << qint64(1005) << 1 << QStringLiteral("100.5");
    QTest::newRow("zero") << qint64(0) << 3 << QStringLiteral("0.000");
    QTest::newRow("integer") << qint64(-7) << 0 << QStringLiteral("-7");
    QTest::newRow("large negative") << qint64(-655350) << 3 << QStringLiteral("-655.350");
    // The lowest qint64 has no positive counterpart in the same type, so a plain negation to get
    // its digits would overflow.
    QTest::newRow("lowest") << std::numeric_limits<qint64>::min() << 3
                            << QStringLiteral("-9223372036854775.808");
    // All 19 digits must come out exactly, which rules out going through a double, as that holds
    // only about 15 to 17 significant digits.
    QTest::newRow("highest") << std::numeric_limits<qint64>::max() << 18
                             << QStringLiteral("9.223372036854775807");
}

void tst_RegisterMap::scaledText()
{
    QFETCH(qint64, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(RM::scaledText(value, decimals), text);
}

void tst_RegisterMap::capacity()
{
    // The high word comes first: 0x0036EE80 is 3600000, which makes exactly 1 Ah. One count less
    // gives 0, so the division truncates and does not round.
    QCOMPARE(RM::capacityAh(RM::joinWords(0x0036, 0xEE80)), 1u);
    QCOMPARE(RM::capacityAh(RM::joinWords(0x0036, 0xEE7F)), 0u);
    // the two words are an unsigned 32-bit number
    QCOMPARE(RM::joinWords(0x0001, 0x1170), 70000u);
    QCOMPARE(RM::joinWords(0x7FFF, 0xFFFF), 2147483647u);
    // From here the top bit is set, and a signed 32-bit result would turn negative.
    QCOMPARE(RM::joinWords(0x8000, 0x0000), 2147483648u);
    QCOMPARE(RM::joinWords(0xFFFF, 0xFFFF), 4294967295u);
}

void tst_RegisterMap::timestampText_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const QDate day(2027, 1, 3);
    QTest::newRow("ordinary") << QDateTime(day, QTime(9, 5, 7)) << QStringLiteral("2027-01-03 09:05:07");
    QTest::newRow("milliseconds dropped")
        << QDateTime(day, QTime(23, 59, 59, 999)) << QStringLiteral("2027-01-03 23:59:59");
    // Midnight keeps its time part here, unlike dateTimeText in the clock tests, which shows the
    // date alone.
    QTest::newRow("midnight in full") << QDateTime(day, QTime(0, 0)) << QStringLiteral("2027-01-03 00:00:00");
    QTest::newRow("leap day, UTC") << QDateTime(QDate(2028, 2, 29), QTime(12, 0), Qt::UTC)
                                   << QStringLiteral("2028-02-29 12:00:00");
    QTest::newRow("first four-digit year")
        << QDateTime(QDate(1000, 1, 1), QTime(0, 0, 1)) << QStringLiteral("1000-01-01 00:00:01");
    // Outside four digits the text is Qt's, whatever it makes of them.
    const QDateTime early(QDate(999, 12, 31), QTime(1, 2, 3));
    QTest::newRow("year 999") << early << early.toString(RM::DateTimeFormat);
    const QDateTime late(QDate(10000, 1, 1), QTime(1, 2, 3));
    QTest::newRow("year 10000") << late << late.toString(RM::DateTimeFormat);
    QTest::newRow("invalid") << QDateTime() << QString();
    // The date and the time are each valid, but the unknown zone makes the whole QDateTime
    // invalid, so checking only the two parts would wrongly produce text.
    QTest::newRow("valid date and time, no such zone")
        << QDateTime(day, QTime(9, 5, 7), QTimeZone(QByteArrayLiteral("No/Such"))) << QString();
}

void tst_RegisterMap::timestampText()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(RM::timestampText(time), text);
    // The result must equal Qt's own formatting with DateTimeFormat for every row, including the
    // invalid ones, where both sides are empty.
    QCOMPARE(RM::timestampText(time), time.toString(RM::DateTimeFormat));
}

void tst_RegisterMap::clockUnpack_data()
{
    QTest::addColumn<quint32>("word");
    QTest::addColumn<QString>("text"); // empty: invalid
    // From the top bit down the word holds year since 2000 (6 bits), month (4), day (5), hour (5),
    // minute (6) and second (6). 0x5C6A7A8F splits into 23, 1, 21, 7, 42 and 15.
    QTest::newRow("known") << quint32(0x5C6A7A8F) << QStringLiteral("2023-01-21 07:42:15");
    QTest::newRow("written") << quint32(0x64D2E15E) << QStringLiteral("2025-03-09 14:05:30");
    QTest::newRow("midnight shows the date")
        << quint32((25u << 26) | (3u << 22) | (9u << 17)) << QStringLiteral("2025-03-09");
    QTest::newRow("all zero") << quint32(0) << QString();
    // The fields are wide enough to hold impossible values, such as month 13 or hour 24, so
    // unpacking has to reject them instead of rolling over into the next unit.
    QTest::newRow("month 13") << quint32((23u << 26) | (13u << 22) | (5u << 17)) << QString();
    QTest::newRow("day 0") << quint32((23u << 26) | (1u << 22)) << QString();
    // 30 fits the day field, and 2024 is a leap year with 29 days in February, so the day must be
    // checked against its month and year.
    QTest::newRow("Feb 30") << quint32((24u << 26) | (2u << 22) | (30u << 17)) << QString();
    QTest::newRow("hour 24") << quint32((23u << 26) | (1u << 22) | (1u << 17) | (24u << 12)) << QString();
    QTest::newRow("minute 60") << quint32((23u << 26) | (1u << 22) | (1u << 17) | (60u << 6)) << QString();
    QTest::newRow("second 63") << quint32((23u << 26) | (1u << 22) | (1u << 17) | 63u) << QString();
}

void tst_RegisterMap::clockUnpack()
{
    QFETCH(quint32, word);
    QFETCH(QString, text);
    const auto time = RM::unpackClock(word);
    QCOMPARE(time.has_value(), !text.isEmpty());
    // Rejected words have nothing to format or pack again. For valid ones the repacked word must
    // match bit for bit, which also proves that the midnight row keeps its zero time although the
    // text omits it.
    if (time) {
        QCOMPARE(RM::dateTimeText(*time), text);
        QCOMPARE(RM::packClock(*time), word);
    }
}

void tst_RegisterMap::clockPack()
{
    // The 999 milliseconds are dropped, not rounded up to second 31.
    QCOMPARE(RM::packClock(QDateTime(QDate(2025, 3, 9), QTime(14, 5, 30, 999))), quint32(0x64D2E15E));
    // the year keeps its last two digits in six bits
    QCOMPARE(RM::packClock(QDateTime(QDate(2063, 1, 1), QTime(1, 0))) >> 26, 63u);
}

void tst_RegisterMap::statusKeys_data()
{
    QTest::addColumn<std::optional<qint64>>("word");
    QTest::addColumn<QString>("key");
    // An absent value and a word that matches no known state, such as 3 below, share the key
    // Status6.
    QTest::newRow("not read") << std::optional<qint64>() << QStringLiteral("Status6");
    QTest::newRow("0") << std::optional<qint64>(0) << QStringLiteral("Status0");
    QTest::newRow("1") << std::optional<qint64>(1) << QStringLiteral("Status1");
    QTest::newRow("2") << std::optional<qint64>(2) << QStringLiteral("Status2");
    // The key number is not the word's value: 1, 2, 4 and 8 map to Status1 through Status4.
    QTest::newRow("4") << std::optional<qint64>(4) << QStringLiteral("Status3");
    QTest::newRow("8") << std::optional<qint64>(8) << QStringLiteral("Status4");
    QTest::newRow("0x8020 heater on") << std::optional<qint64>(32800) << QStringLiteral("Status5");
    QTest::newRow("3") << std::optional<qint64>(3) << QStringLiteral("Status6");
}

void tst_RegisterMap::statusKeys()
{
    QFETCH(std::optional<qint64>, word);
    QFETCH(QString, key);
    QCOMPARE(RM::statusKeyOfWord(word), key);
}

void tst_RegisterMap::chargingLimitSelection_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("0") << 0 << QStringList { QStringLiteral("C1020") };
    QTest::newRow("8") << 8 << QStringList { QStringLiteral("C1020"), QStringLiteral("C1024") };
    // C1020 is present in every row, and the set bits add to it: 5 has bits 0 and 2, giving C1021
    // and C1023. The lists are compared in order, so the buttons must come out in ascending order.
    QTest::newRow("bits 0 and 2") << 5
                                  << QStringList { QStringLiteral("C1020"), QStringLiteral("C1021"),
                                                   QStringLiteral("C1023") };
    // The low four bits of 0xFFF0 are clear, so nothing is added to C1020.
    QTest::newRow("high bits ignored") << 0xFFF0 << QStringList { QStringLiteral("C1020") };
}

void tst_RegisterMap::chargingLimitSelection()
{
    QFETCH(int, value);
    QFETCH(QStringList, buttons);
    QStringList got;
    for (QStringView b : RM::chargingLimitSelection(quint16(value)))
        got << b.toString();
    QCOMPARE(got, buttons);
}

void tst_RegisterMap::floatChargeButton()
{
    // Indexed by code, and the order is not numeric: code 0 gives J1113, while 1 to 3 give J1110
    // to J1112.
    const QStringList expected { QStringLiteral("J1113"), QStringLiteral("J1110"), QStringLiteral("J1111"),
                                 QStringLiteral("J1112") };
    for (int code = 0; code < 4; ++code)
        QCOMPARE(RM::floatChargeButton(quint16(code))->toString(), expected.at(code));
    QVERIFY(!RM::floatChargeButton(4));
    QVERIFY(!RM::floatChargeButton(7));
}

void tst_RegisterMap::parameterTableCoversTheRanges()
{
    // The ranges are inclusive and add up to 52 registers. Adding or removing a table row means
    // changing them here too.
    QSet<int> expected;
    for (auto [from, to] :
         { std::pair { 56, 58 }, { 61, 72 }, { 76, 81 }, { 83, 88 }, { 90, 104 }, { 128, 137 } })
        for (int r = from; r <= to; ++r)
            expected.insert(r);
    QSet<int> regs;
    QSet<QString> fields;
    // The loop must bind by reference, because the lookups below are compared with the address of
    // the row itself. A second row with the same register or field would fail there, since a
    // lookup can return only one of the two.
    for (const RM::ParameterField &p : RM::ParameterTable) {
        regs.insert(p.reg);
        fields.insert(p.field.toString());
        QCOMPARE(RM::parameterOfRegister(p.reg), &p);
        QCOMPARE(RM::parameterOfField(p.field), &p);
        // Label and field may differ in their first two characters only.
        QCOMPARE(p.label.mid(2), p.field.mid(2));
        // Checked in both directions: registers 90 to 104 and 128 to 135 must have the temperature
        // format, and no other row may, which leaves out 136 and 137.
        QCOMPARE(p.format == RM::ParameterFormat::Temperature,
                 (p.reg >= 90 && p.reg <= 104) || (p.reg >= 128 && p.reg <= 135));
    }
    QCOMPARE(regs, expected);
    QCOMPARE(fields.size(), int(RM::ParameterTable.size()));
    // 59 and 82 lie in gaps between the ranges, where the lookup must find nothing.
    QVERIFY(!RM::parameterOfRegister(59));
    QVERIFY(!RM::parameterOfRegister(82));
}

void tst_RegisterMap::parameterText_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");
    QTest::newRow("cell voltage") << 61 << 3650 << QStringLiteral("3.650");
    QTest::newRow("pack voltage") << 64 << 5320 << QStringLiteral("53.20");
    QTest::newRow("current") << 80 << 10000 << QStringLiteral("100.00");
    QTest::newRow("delay") << 85 << 12 << QStringLiteral("12");
    QTest::newRow("temperature 0") << 90 << 0 << QStringLiteral("-50");
    // Temperatures are read as signed here as well: 65535 is -1, and -1 - 50 gives -51.
    QTest::newRow("temperature 65535") << 133 << 65535 << QStringLiteral("-51");
    QTest::newRow("temperature 50") << 128 << 50 << QStringLiteral("0");
    QTest::newRow("balancing voltage") << 56 << 3400 << QStringLiteral("3.400");
    QTest::newRow("anti-theft") << 137 << 1 << QStringLiteral("1");
}

void tst_RegisterMap::parameterText()
{
    QFETCH(int, reg);
    QFETCH(int, raw);
    QFETCH(QString, text);
    const RM::ParameterField *p = RM::parameterOfRegister(reg);
    // QVERIFY returns from the test on failure, so the pointer is not dereferenced when the
    // register is unknown.
    QVERIFY(p);
    QCOMPARE(RM::parameterText(p->format, quint16(raw)), text);
}

// Generates a main that creates no application object, so tests added here cannot rely on one. The
// moc include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(tst_RegisterMap)
#include "tst_registermap.moc"

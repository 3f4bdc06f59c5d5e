// Exact decimal scaling of entered values, and the exact order of two decimal texts.

#include "pack/DecimalScale.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class tst_DecimalScale : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scale_data();
    void scale();
    void compare_data();
    void compare();
    void integer_data();
    void integer();
};

// `expected` is compared only when `valid` is true, so the 0 in the refused rows is never looked
// at.
void tst_DecimalScale::scale_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("1.003 mV") << u"1.003"_s << 3 << true << qint64(1003);
    // Surplus digits are cut, not rounded: 2.8009 with 3 decimals is 2800.9 and must give 2800,
    // where rounding would give 2801.
    QTest::newRow("2.8009 truncated") << u"2.8009"_s << 3 << true << qint64(2800);
    QTest::newRow("3.6509 truncated") << u"3.6509"_s << 3 << true << qint64(3650);
    QTest::newRow("150.7 whole") << u"150.7"_s << 0 << true << qint64(150);
    QTest::newRow("150.7 hundredths") << u"150.7"_s << 2 << true << qint64(15070);
    QTest::newRow("53.125 hundredths") << u"53.125"_s << 2 << true << qint64(5312);
    // A conversion through double fails here: 0.29 * 100 comes out just below 29, and cutting that
    // leaves 28.
    QTest::newRow("0.29 hundredths") << u"0.29"_s << 2 << true << qint64(29);
    QTest::newRow("2.10 hundredths") << u"2.10"_s << 2 << true << qint64(210);
    QTest::newRow("-40") << u"-40"_s << 0 << true << qint64(-40);
    // Cutting goes toward zero for negative values as well; rounding down would give -3.
    QTest::newRow("-2.5 toward zero") << u"-2.5"_s << 0 << true << qint64(-2);
    QTest::newRow("blanks around") << u"  52.10 "_s << 2 << true << qint64(5210);
    QTest::newRow("leading point") << u".5"_s << 3 << true << qint64(500);
    QTest::newRow("plus sign") << u"+7"_s << 1 << true << qint64(70);

    QTest::newRow("garbage") << u"abc"_s << 2 << false << qint64(0);
    QTest::newRow("empty") << QString() << 2 << false << qint64(0);
    QTest::newRow("blanks only") << u"   "_s << 0 << false << qint64(0);
    QTest::newRow("exponent") << u"1e3"_s << 0 << false << qint64(0);
    QTest::newRow("decimal comma") << u"1,5"_s << 1 << false << qint64(0);
    QTest::newRow("sign alone") << u"-"_s << 0 << false << qint64(0);
    QTest::newRow("point alone") << u"."_s << 0 << false << qint64(0);
    QTest::newRow("two points") << u"1.2.3"_s << 3 << false << qint64(0);
    QTest::newRow("inner blank") << u"1 5"_s << 0 << false << qint64(0);
    // These are Unicode decimal digits, so a test with QChar::isDigit would let them pass; only
    // the ASCII digits count.
    QTest::newRow("full-width digits") << u"１２"_s << 0 << false << qint64(0);
    // Twenty nines exceed the largest qint64, about 9.22e18, and must be refused rather than wrap
    // around.
    QTest::newRow("too large") << u"99999999999999999999"_s << 0 << false << qint64(0);
}

void tst_DecimalScale::scale()
{
    QFETCH(QString, text);
    QFETCH(int, decimals);
    QFETCH(bool, valid);
    QFETCH(qint64, expected);

    const auto value = DecimalScale::scale(text, decimals);
    // QCOMPARE leaves the function on a mismatch, so the dereference below is reached only with a
    // value present.
    QCOMPARE(value.has_value(), valid);
    if (valid)
        QCOMPARE(*value, expected);
}

void tst_DecimalScale::compare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected"); // -1, 0, 1; 2 for "not comparable"

    QTest::newRow("more digits of fraction") << u"2.8009"_s << u"2.8"_s << 1;
    QTest::newRow("trailing zeros") << u"2.80"_s << u"2.8"_s << 0;
    QTest::newRow("leading zeros") << u"007"_s << u"7"_s << 0;
    // With all digits zero the sign must not decide the order.
    QTest::newRow("minus zero") << u"-0"_s << u"0.0"_s << 0;
    // The whole part of -0.5 is zero, so the sign has to come from the text and not from the value
    // of that part.
    QTest::newRow("small negative below zero") << u"-0.5"_s << u"0"_s << -1;
    QTest::newRow("negative fraction below whole") << u"-3.5"_s << u"-3"_s << -1;
    QTest::newRow("negatives") << u"-10"_s << u"-9"_s << -1;
    QTest::newRow("longer whole part") << u"10"_s << u"9.99"_s << 1;
    // Fraction digits count by place: read as whole numbers, 1 against 09 would give the opposite
    // order.
    QTest::newRow("fraction digits") << u"0.1"_s << u"0.09"_s << 1;
    // The two differ only in the half after 30 digits, which neither a 64-bit integer nor a double
    // can hold.
    QTest::newRow("beyond 64 bits") << u"123456789012345678901234567890.5"_s
                                    << u"123456789012345678901234567890"_s << 1;
    QTest::newRow("not a number") << u"3x"_s << u"3"_s << 2;
    QTest::newRow("empty") << QString() << u"0"_s << 2;
}

void tst_DecimalScale::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);

    // Each pair is compared in both directions, so one row also proves that swapping the texts
    // flips the sign, or that both directions are refused.
    const auto forward = DecimalScale::compare(a, b);
    const auto backward = DecimalScale::compare(b, a);
    if (expected == 2) {
        QVERIFY(!forward);
        QVERIFY(!backward);
        return;
    }
    QVERIFY(forward && backward);
    QCOMPARE(*forward, expected);
    QCOMPARE(*backward, -expected);
}

void tst_DecimalScale::integer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("integer");
    QTest::addColumn<bool>("number");

    QTest::newRow("whole") << u"12"_s << true << true;
    QTest::newRow("negative") << u" -5 "_s << true << true;
    QTest::newRow("fraction") << u"2.5"_s << false << true;
    // isInteger judges the written form: 2.0 has a whole value but is no integer, because it has a
    // point.
    QTest::newRow("point zero") << u"2.0"_s << false << true;
    QTest::newRow("empty") << QString() << false << false;
    QTest::newRow("exponent") << u"1e3"_s << false << false;
}

void tst_DecimalScale::integer()
{
    QFETCH(QString, text);
    QFETCH(bool, integer);
    QFETCH(bool, number);
    QCOMPARE(DecimalScale::isInteger(text), integer);
    QCOMPARE(DecimalScale::isNumber(text), number);
}

// Only text functions are tested, so a core application without a display is enough.
QTEST_GUILESS_MAIN(tst_DecimalScale)
#include "tst_decimalscale.moc"

// The checks of the protection groups: limits from the limits file, the order rules, the heater rule,
// entries that are not numbers of the needed kind, and the register values queued for a passed group.

#include "base/IniFile.h"
#include "params/ParameterValidator.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

using Texts = QHash<QString, QString>;

namespace {

// Steps as short texts: "red:PE113", "normal:PE113", and the kind of each message.
QStringList described(const CheckSteps &steps)
{
    // The steps keep their order, so comparing this list also pins the sequence of messages and
    // colours.
    QStringList out;
    for (const CheckStep &s : steps) {
        switch (s.kind) {
        case CheckStep::MarkNormal:
            out << u"normal:"_s + s.field;
            break;
        case CheckStep::MarkRed:
            out << u"red:"_s + s.field;
            break;
        // The fixed messages are recognised by their Chinese text. A range message contains a
        // label and bounds that vary, so it is whatever remains.
        case CheckStep::Message:
            if (s.message.zh == ParameterValidator::invalidDataMessage().zh)
                out << u"invalid"_s;
            else if (s.message.zh == ParameterValidator::orderMessage().zh)
                out << u"order"_s;
            else if (s.message.zh == ParameterValidator::integerMessage().zh)
                out << u"integer"_s;
            else
                out << u"range"_s;
            break;
        }
    }
    return out;
}

QStringList describedWrites(const WriteList &writes)
{
    // One "register=value" text for each write, in the order queued.
    QStringList out;
    for (const ParameterWrite &w : writes)
        out << u"%1=%2"_s.arg(w.reg).arg(w.value);
    return out;
}

} // namespace

class tst_Validation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each test function and before each row of a data-driven one, so
    // changed or deleted limits do not carry over.
    void init();
    void rangeMessagesAreExact();
    void rangeBounds_data();
    void rangeBounds();
    void limitsReadAfresh();
    void orderRules_data();
    void orderRules();
    void groupCheck_data();
    void groupCheck();
    void encode_data();
    void encode();
    void integerCheck_data();
    void integerCheck();

private:
    void writeLimits(const QString &section, int min, int max);
    QString limitsPath() const { return m_dir.filePath(u"Parameters.INI"_s); }

    // One folder serves the whole run and is deleted with the object. Only the limits file inside
    // it is renewed.
    QTemporaryDir m_dir;
};

void tst_Validation::init()
{
    // QFile::copy does not overwrite, so the file of the test before has to go first.
    QFile::remove(limitsPath());
    QVERIFY(QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/Parameters.INI"), limitsPath()));
    // The copy takes over the permissions of its source. If that is read-only, writeLimits could
    // not save without this line.
    QFile::setPermissions(limitsPath(), QFile::ReadOwner | QFile::WriteOwner);
}

void tst_Validation::writeLimits(const QString &section, int min, int max)
{
    // The validator reads the file from disk, so both bounds must be saved before the check that
    // needs them.
    IniFile ini(limitsPath());
    ini.writeInteger(section, u"min"_s, min);
    ini.writeInteger(section, u"max"_s, max);
    QVERIFY(ini.save());
}

void tst_Validation::rangeMessagesAreExact()
{
    writeLimits(u"WarnCellUV"_s, 2500, 3200);
    const ParameterValidator v(limitsPath());
    CheckSteps steps;
    // 2400 lies below the minimum of 2500.
    QVERIFY(!v.RangeCheck(u"WarnCellUV"_s, u"单串欠压告警"_s, u"2400"_s, u"PE113"_s, steps));
    // A failure gives two steps, the message first and the red mark after it. The label is put
    // into both language versions just as it was passed in.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(
        steps.at(0).message.zh,
        u"数据已经超出数据有效范围\r 单串欠压告警 项 最大值:3200  最小值:2500\r如不能解决请与厂家联系!"_s);
    QCOMPARE(
        steps.at(0).message.en,
        u"The data has exceeded the valid range of the data\r 单串欠压告警 >>> MaxValue:3200  MinValue:2500\r"
        "If it cannot be solved, please contact the manufacturer!"_s);
    QCOMPARE(described(steps.mid(1)), QStringList { u"red:PE113"_s });

    // A missing file gives 0 for both bounds.
    QFile::remove(limitsPath());
    // Emptied so that at(0) is the message of the next call and not of the one before.
    steps.clear();
    QVERIFY(!v.RangeCheck(u"WarnPackUV"_s, u"Pack UV warning"_s, u"52"_s, u"PE116"_s, steps));
    QCOMPARE(
        steps.at(0).message.en,
        u"The data has exceeded the valid range of the data\r Pack UV warning >>> MaxValue:0  MinValue:0\r"
        "If it cannot be solved, please contact the manufacturer!"_s);
    steps.clear();
    // With both bounds at 0 the value 0 still passes, because the bounds themselves are allowed.
    // Without a limits file any other number is refused.
    QVERIFY(v.RangeCheck(u"WarnPackUV"_s, u"Pack UV warning"_s, u"0"_s, u"PE116"_s, steps));
}

void tst_Validation::rangeBounds_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("steps");

    // A pass gives one step and a failure two, which the test uses to work out the expected
    // result.
    const QStringList pass { u"normal:F"_s };
    const QStringList range { u"range"_s, u"red:F"_s };
    const QStringList invalid { u"invalid"_s, u"red:F"_s };
    QTest::newRow("min itself") << 40 << 58 << u"40"_s << pass;
    QTest::newRow("max itself") << 40 << 58 << u"58"_s << pass;
    QTest::newRow("decimal inside") << 40 << 58 << u"52.5"_s << pass;
    // Cut to a whole number this would be 58 and pass, so the fraction has to take part in the
    // comparison.
    QTest::newRow("just above max") << 40 << 58 << u"58.01"_s << range;
    QTest::newRow("just below min") << 40 << 58 << u"39.99"_s << range;
    QTest::newRow("negative bounds") << -40 << -5 << u"-40"_s << pass;
    QTest::newRow("below negative min") << -40 << -5 << u"-40.5"_s << range;
    QTest::newRow("blanks around") << 40 << 58 << u" 41 "_s << pass;
    // The second character is the letter l, not the digit 1.
    QTest::newRow("not a number") << 40 << 58 << u"4l"_s << invalid;
    // As a number this would be 1000 and lie within the bounds, so the refusal is due to the
    // notation alone.
    QTest::newRow("exponent") << 0 << 5000 << u"1e3"_s << invalid;
    // The minimum is 0, so an empty entry taken as 0 would pass. It must be refused as no number.
    QTest::newRow("empty") << 0 << 58 << QString() << invalid;
}

void tst_Validation::rangeBounds()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, value);
    QFETCH(QStringList, steps);
    writeLimits(u"Test"_s, min, max);
    CheckSteps out;
    const bool passed = ParameterValidator(limitsPath()).RangeCheck(u"Test"_s, u"L"_s, value, u"F"_s, out);
    QCOMPARE(described(out), steps);
    // One expected step means a pass, so the rows need no column for the result.
    QCOMPARE(passed, steps.size() == 1);
}

void tst_Validation::limitsReadAfresh()
{
    // One validator is kept across the change on purpose: 55 passes with the limits as copied and
    // fails once the minimum is 56, so bounds may not be remembered from an earlier check.
    const ParameterValidator v(limitsPath());
    CheckSteps steps;
    QVERIFY(v.RangeCheck(u"WarnPackOV"_s, u"L"_s, u"55"_s, u"PE122"_s, steps));
    writeLimits(u"WarnPackOV"_s, 56, 60);
    QVERIFY(!v.RangeCheck(u"WarnPackOV"_s, u"L"_s, u"55"_s, u"PE122"_s, steps));
}

// On the low side release must lie above warning and warning above protection. On the high side it
// is the reverse. Equal values break the rule in both.
void tst_Validation::orderRules_data()
{
    QTest::addColumn<bool>("lowSide");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QStringList>("steps");

    const auto texts = [](const QString &w, const QString &p, const QString &r) {
        return Texts { { u"W"_s, w }, { u"P"_s, p }, { u"R"_s, r } };
    };
    // 3.0 > 2.8 > 2.5. The marks come in the order release, warning, protection, whatever the
    // order of the arguments.
    QTest::newRow("low side in order") << true << texts(u"2.8"_s, u"2.5"_s, u"3.0"_s)
                                       << QStringList { u"normal:R"_s, u"normal:W"_s, u"normal:P"_s };
    // 2.5 and 2.50 differ as text but are the same number. Only the two fields of the broken pair
    // turn red, and release stays normal.
    QTest::newRow("low side, warning equals protection")
        << true << texts(u"2.5"_s, u"2.50"_s, u"3.0"_s)
        << QStringList { u"normal:R"_s, u"red:W"_s, u"red:P"_s, u"order"_s };
    QTest::newRow("low side, release equals warning")
        << true << texts(u"-10"_s, u"-20"_s, u"-10"_s)
        << QStringList { u"red:R"_s, u"red:W"_s, u"normal:P"_s, u"order"_s };
    // 2.8009 is above 2.8 by 0.0009 and below 2.801 by 0.0001. Values cut to three decimals would
    // make warning equal protection and fail.
    QTest::newRow("low side, fraction decides")
        << true << texts(u"2.8009"_s, u"2.8"_s, u"2.801"_s)
        << QStringList { u"normal:R"_s, u"normal:W"_s, u"normal:P"_s };
    QTest::newRow("high side in order") << false << texts(u"3.6"_s, u"3.65"_s, u"3.5"_s)
                                        << QStringList { u"normal:R"_s, u"normal:W"_s, u"normal:P"_s };
    QTest::newRow("high side, warning equals protection")
        << false << texts(u"3.65"_s, u"3.65"_s, u"3.5"_s)
        << QStringList { u"normal:R"_s, u"red:W"_s, u"red:P"_s, u"order"_s };
    // Both pairs are wrong, 55 against 50 and 50 against 45. Warning belongs to both but is marked
    // once, and there is one message for the two.
    QTest::newRow("high side reversed") << false << texts(u"50"_s, u"45"_s, u"55"_s)
                                        << QStringList { u"red:R"_s, u"red:W"_s, u"red:P"_s, u"order"_s };
}

void tst_Validation::orderRules()
{
    QFETCH(bool, lowSide);
    QFETCH(Texts, texts);
    QFETCH(QStringList, steps);
    const auto textOf = [&texts](const QString &name) { return texts.value(name); };
    CheckSteps out;
    // Both order rules are called without a validator object, so they need no limits file.
    const bool passed = lowSide ? ParameterValidator::LowSideOrder(u"W"_s, u"P"_s, u"R"_s, textOf, out)
                                : ParameterValidator::HighSideOrder(u"W"_s, u"P"_s, u"R"_s, textOf, out);
    QCOMPARE(described(out), steps);
    QCOMPARE(passed, !steps.contains(u"order"_s));
}

// The steps show two stages. First the fields are checked one by one, then, if all passed and the
// group has an order rule, the marks of that rule follow. This is why the same field can appear
// twice.
void tst_Validation::groupCheck_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("writes"); // empty: the group failed

    // The order rule sees 2.8009, but the register keeps thousandths: 2800.9 is cut to 2800, not
    // rounded to 2801.
    QTest::newRow("cell UV, 2.8009 compared and written as 2800")
        << u"PC1"_s
        << Texts { { u"PE113"_s, u"2.8009"_s }, { u"PE114"_s, u"2.5"_s }, { u"PE115"_s, u"3.0"_s } }
        << QStringList { u"normal:PE113"_s, u"normal:PE114"_s, u"normal:PE115"_s,
                         u"normal:PE115"_s, u"normal:PE113"_s, u"normal:PE114"_s }
        << QStringList { u"61=2800"_s, u"62=2500"_s, u"63=3000"_s };
    // One bad entry does not stop the checks of the others, but the order rule is not reached and
    // nothing is queued.
    QTest::newRow("cell UV warning that is not a number")
        << u"PC1"_s << Texts { { u"PE113"_s, u"2,8"_s }, { u"PE114"_s, u"2.5"_s }, { u"PE115"_s, u"3.0"_s } }
        << QStringList { u"invalid"_s, u"red:PE113"_s, u"normal:PE114"_s, u"normal:PE115"_s }
        << QStringList {};
    QTest::newRow("empty cell field explained")
        << u"PC3"_s << Texts { { u"PE119"_s, u"3.6"_s }, { u"PE121"_s, u"3.4"_s } }
        << QStringList { u"normal:PE119"_s, u"invalid"_s, u"red:PE120"_s, u"normal:PE121"_s }
        << QStringList {};
    // PE117 is missing. This group asks first whether its fields are filled, so the check ends
    // with a single message and even the filled fields get no mark.
    QTest::newRow("empty pack field: non-empty rule, no colour")
        << u"PC2"_s << Texts { { u"PE116"_s, u"46"_s }, { u"PE118"_s, u"48"_s } }
        << QStringList { u"invalid"_s } << QStringList {};
    // Each field out of range brings its own message, so two messages come from one check.
    QTest::newRow("every field checked, two out of range")
        << u"PC4"_s << Texts { { u"PE122"_s, u"49"_s }, { u"PE123"_s, u"62"_s }, { u"PE124"_s, u"54"_s } }
        << QStringList { u"range"_s, u"red:PE122"_s, u"range"_s, u"red:PE123"_s, u"normal:PE124"_s }
        << QStringList {};
    // 52.10 * 100 = 5210. The release of 51.005 gives 5100.5 and is cut to 5100.
    QTest::newRow("pack OV, 52.10 written as 5210")
        << u"PC4"_s
        << Texts { { u"PE122"_s, u"52.10"_s }, { u"PE123"_s, u"53"_s }, { u"PE124"_s, u"51.005"_s } }
        << QStringList { u"normal:PE122"_s, u"normal:PE123"_s, u"normal:PE124"_s,
                         u"normal:PE124"_s, u"normal:PE122"_s, u"normal:PE123"_s }
        << QStringList { u"70=5210"_s, u"71=5300"_s, u"72=5100"_s };
    // A charge group that passes. The row after next changes one entry of a copy.
    const Texts charge { { u"PE127"_s, u"105"_s }, { u"PE128"_s, u"10"_s }, { u"PE129"_s, u"150.7"_s },
                         { u"PE130"_s, u"2"_s },   { u"PE131"_s, u"60"_s }, { u"PE132"_s, u"3"_s } };
    // The writes follow the fields PE127 to PE132, not the register numbers, which run 80, 85, 83,
    // 86, 78, 76. This group has no order rule, so each field is marked once.
    QTest::newRow("charge current, 150.7 compared as 150, written as 15070, in row order")
        << u"PC5"_s << charge << QStringList { u"normal:PE127"_s, u"normal:PE128"_s, u"normal:PE129"_s,
                                               u"normal:PE130"_s, u"normal:PE131"_s, u"normal:PE132"_s }
        << QStringList { u"80=10500"_s, u"85=10"_s, u"83=15070"_s, u"86=2"_s, u"78=60"_s, u"76=3"_s };
    // Only the delay differs from the passing group, so the failure can have no other cause.
    Texts halfDelay = charge;
    halfDelay[u"PE128"_s] = u"2.5"_s;
    QTest::newRow("a delay with a fraction fails the whole group")
        << u"PC5"_s << halfDelay
        << QStringList { u"normal:PE127"_s, u"invalid"_s,      u"red:PE128"_s,   u"normal:PE129"_s,
                         u"normal:PE130"_s, u"normal:PE131"_s, u"normal:PE132"_s }
        << QStringList {};
    // Temperatures are written with 50 added: -10 becomes 40, -20 becomes 30 and -5 becomes 45.
    // The low-side rule holds, since -5 > -10 > -20.
    QTest::newRow("discharge low temperature, -10 written as 40")
        << u"PC9"_s << Texts { { u"PE147"_s, u"-10"_s }, { u"PE148"_s, u"-20"_s }, { u"PE149"_s, u"-5"_s } }
        << QStringList { u"normal:PE147"_s, u"normal:PE148"_s, u"normal:PE149"_s,
                         u"normal:PE149"_s, u"normal:PE147"_s, u"normal:PE148"_s }
        << QStringList { u"96=40"_s, u"97=30"_s, u"98=45"_s };
    QTest::newRow("empty temperature explained")
        << u"PC8"_s << Texts { { u"PE144"_s, u"50"_s }, { u"PE146"_s, u"45"_s } }
        << QStringList { u"normal:PE144"_s, u"invalid"_s, u"red:PE145"_s, u"normal:PE146"_s }
        << QStringList {};
    // The high-side rule applies, 75 < 85 < 100, and the offset of 50 gives 135, 150 and 125.
    QTest::newRow("board shares the discharge high-temperature limits")
        << u"PC17"_s << Texts { { u"PE153"_s, u"85"_s }, { u"PE154"_s, u"100"_s }, { u"PE155"_s, u"75"_s } }
        << QStringList { u"normal:PE153"_s, u"normal:PE154"_s, u"normal:PE155"_s,
                         u"normal:PE155"_s, u"normal:PE153"_s, u"normal:PE154"_s }
        << QStringList { u"102=135"_s, u"103=150"_s, u"104=125"_s };
    // Three fields with two formats: 3.4 is written in thousandths as 3400, while 30 and 10 go out
    // unscaled. No order rule follows.
    QTest::newRow("balancing") << u"PC11"_s
                               << Texts { { u"PE108"_s, u"3.4"_s },
                                          { u"PE109"_s, u"30"_s },
                                          { u"PE110"_s, u"10"_s } }
                               << QStringList { u"normal:PE108"_s, u"normal:PE109"_s, u"normal:PE110"_s }
                               << QStringList { u"56=3400"_s, u"57=30"_s, u"58=10"_s };
    // The heater rule wants on below off, here 0 < 10, and marks only the off field a second time.
    QTest::newRow("heater on below off")
        << u"PC20"_s << Texts { { u"PE128N"_s, u"0"_s }, { u"PE129N"_s, u"10"_s } }
        << QStringList { u"normal:PE128N"_s, u"normal:PE129N"_s, u"normal:PE129N"_s }
        << QStringList { u"128=50"_s, u"129=60"_s };
    // Equal values fail. Only the off field turns red, although both passed their own range check.
    QTest::newRow("heater on equals off")
        << u"PC20"_s << Texts { { u"PE128N"_s, u"10"_s }, { u"PE129N"_s, u"10"_s } }
        << QStringList { u"normal:PE128N"_s, u"normal:PE129N"_s, u"red:PE129N"_s, u"order"_s }
        << QStringList {};
    QTest::newRow("anti-theft") << u"PC21"_s << Texts { { u"PE136N"_s, u"1"_s }, { u"PE137N"_s, u"0"_s } }
                                << QStringList { u"normal:PE136N"_s, u"normal:PE137N"_s }
                                << QStringList { u"136=1"_s, u"137=0"_s };
}

void tst_Validation::groupCheck()
{
    QFETCH(QString, group);
    QFETCH(Texts, texts);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, writes);
    // A name that is not in the row gives an empty string, which is how the rows above leave a
    // field empty.
    const auto textOf = [&texts](const QString &name) { return texts.value(name); };
    CheckSteps out;
    const auto result = ParameterValidator(limitsPath()).checkGroup(group, 3, textOf, out);
    QCOMPARE(described(out), steps);
    // An empty list of writes stands for a failed group, so a failed check must not hand back the
    // writes of its good fields.
    QCOMPARE(result.passed, !writes.isEmpty());
    QCOMPARE(describedWrites(result.writes), writes);
    for (const ParameterWrite &w : result.writes) {
        QCOMPARE(w.packAddress, quint8(3));
        // Function code 16 is the Modbus write of multiple registers. It is used here with a count
        // of 1, so each register gets a write of its own.
        QCOMPARE(w.functionCode, quint8(16));
        QCOMPARE(w.registerCount, quint8(1));
    }
}

void tst_Validation::encode_data()
{
    using F = RegisterMap::ParameterFormat;
    QTest::addColumn<F>("format");
    QTest::addColumn<QString>("text");
    // Register values are not negative, so -1 is free to stand for a refusal.
    QTest::addColumn<int>("expected"); // -1: refused

    QTest::newRow("-10 C") << F::Temperature << u"-10"_s << 40;
    QTest::newRow("25 C") << F::Temperature << u"25"_s << 75;
    // -60 + 50 = -10, which as an unsigned 16-bit value is 65536 - 10 = 65526. Keeping such
    // entries out is left to the range check.
    QTest::newRow("-60 C wraps") << F::Temperature << u"-60"_s << 65526;
    // The value is whole, but the decimal point alone is enough for a refusal.
    QTest::newRow("temperature with fraction") << F::Temperature << u"2.0"_s << -1;
    QTest::newRow("cell 3.65 V") << F::Thousandths << u"3.65"_s << 3650;
    // 3650.9 is cut to 3650, the same value as for 3.65 V.
    QTest::newRow("cell 3.6509 V") << F::Thousandths << u"3.6509"_s << 3650;
    QTest::newRow("pack 52.10 V") << F::Hundredths << u"52.10"_s << 5210;
    // In double arithmetic 150.7 * 100 falls just short of 15070, and cutting that would give
    // 15069. The row guards against losing that one.
    QTest::newRow("current 150.7 A") << F::Hundredths << u"150.7"_s << 15070;
    QTest::newRow("count") << F::Integer << u"3"_s << 3;
    QTest::newRow("count with fraction") << F::Integer << u"2.5"_s << -1;
    // A count has no offset and does not wrap as a temperature does, so a negative one is refused.
    QTest::newRow("negative count") << F::Integer << u"-1"_s << -1;
    // 70 V would be 70000 in thousandths, more than the 65535 a register can hold.
    QTest::newRow("beyond the register") << F::Thousandths << u"70"_s << -1;
    QTest::newRow("largest register value") << F::Integer << u"65535"_s << 65535;
}

void tst_Validation::encode()
{
    QFETCH(RegisterMap::ParameterFormat, format);
    QFETCH(QString, text);
    QFETCH(int, expected);
    const auto value = ParameterValidator::encode(format, text);
    // A refusal is an empty optional, not a special number, so the value is read only when there
    // is one.
    QCOMPARE(value.has_value(), expected >= 0);
    if (value)
        QCOMPARE(*value, expected);
}

void tst_Validation::integerCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("whole") << u"500"_s << QStringList { u"normal:F"_s };
    QTest::newRow("fraction") << u"1.5"_s << QStringList { u"integer"_s, u"red:F"_s };
    // Here an empty entry gets the integer message, while the range check calls it invalid data.
    QTest::newRow("empty") << QString() << QStringList { u"integer"_s, u"red:F"_s };
}

void tst_Validation::integerCheck()
{
    QFETCH(QString, text);
    QFETCH(QStringList, steps);
    CheckSteps out;
    // A pass gives one step, a failure the message and the red mark.
    QCOMPARE(ParameterValidator::IntegerCheck(u"F"_s, text, out), steps.size() == 1);
    QCOMPARE(described(out), steps);
}

QTEST_GUILESS_MAIN(tst_Validation)
#include "tst_validation.moc"

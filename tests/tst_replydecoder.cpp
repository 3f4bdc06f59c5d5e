/*
 * Feeds hand-built Modbus read replies to ReplyDecoder and checks what comes out: the figures it
 * keeps, the signals it emits, the field updates its readings give and the identities it remembers
 * for a port and pack. replyFrame and readRequest make the two halves of an exchange, and decode
 * joins them and sets whether the answering pack is the displayed one. Updates are compared as
 * short texts from describe, in order. Spies has to be built before decode runs, because a spy
 * holds only what is emitted after its construction.
 */
#include "link/ModbusFrame.h"
#include "pack/LiveFigures.h"
#include "pack/PackFields.h"
#include "pack/RegisterMap.h"
#include "pack/ReplyDecoder.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using Words = QList<quint16>;

namespace {

const QString Port = QStringLiteral("/dev/pts/7");
constexpr quint8 Pack = 3;

// Lays out the reply as address, function, byte count, the registers high byte first, then the
// CRC. A negative byteCount means the true one, so 39 words give 78. Any other value is sent as it
// stands, which lets a test declare a length the data doesn't have; the CRC covers that declared
// count too.
QByteArray replyFrame(quint8 address, const Words &words, int byteCount = -1)
{
    QByteArray frame;
    frame.append(char(address));
    frame.append(char(ModbusFrame::ReadHolding));
    frame.append(char(byteCount < 0 ? 2 * words.size() : byteCount));
    for (quint16 w : words)
        frame.append(char(w >> 8)).append(char(w & 0xFF));
    ModbusFrame::appendCrc(frame);
    return frame;
}

// The last value is the expected reply length: address, function, byte count and two CRC bytes
// make 5, plus two for each register. A read of 39 registers expects 83 bytes.
PendingRequest readRequest(int start, int count, quint8 address = Pack)
{
    return { ModbusFrame::ReadHolding, quint16(start), quint16(count), address, 5 + 2 * count };
}

// Packs two characters into a register and cuts or zero-fills the text to exactly 2 * registers
// bytes. "V1.2" in three registers becomes V1, .2 and a zero word.
Words textWords(QByteArray bytes, int registers)
{
    bytes.resize(2 * registers, '\0');
    Words words;
    for (int i = 0; i < registers; ++i)
        words << ModbusFrame::word(bytes, 2 * i);
    return words;
}

// The mark after the object name tells the kind, so a value sent as Text (=) can't pass for the
// same value sent as ParameterText (~).
QString describe(const FieldUpdate &u)
{
    switch (u.kind) {
    case FieldUpdate::Text:
        return u.objectName + u'=' + u.text;
    case FieldUpdate::ParameterText:
        return u.objectName + u'~' + u.text;
    case FieldUpdate::Check:
        return u.objectName + (u.checked ? QStringLiteral(":check") : QStringLiteral(":uncheck"));
    case FieldUpdate::CheckEnable:
        return u.objectName + (u.checked ? QStringLiteral(":on") : QStringLiteral(":off"));
    }
    return {};
}

// Every update of every settings reading, described, in order.
QStringList described(const QSignalSpy &spy)
{
    // A reading that fills no field leaves no trace in this list, so the tests check the number of
    // signals separately.
    QStringList out;
    for (const QList<QVariant> &args : spy)
        for (const FieldUpdate &u : PackFields::of(args.at(0).value<SettingsReading>()))
            out << describe(u);
    return out;
}

// Watches six signals at once, so a test can also prove which ones a reply did not set off.
struct Spies
{
    explicit Spies(ReplyDecoder *d)
        : fields(d, &ReplyDecoder::settingsRead)
        , balancing(d, &ReplyDecoder::balancingDecoded)
        , identity(d, &ReplyDecoder::identityUpdated)
        , live(d, &ReplyDecoder::liveRefreshRequested)
        , history(d, &ReplyDecoder::historyRowRequested)
        , record(d, &ReplyDecoder::storedRecordReply)
    {
    }
    QSignalSpy fields, balancing, identity, live, history, record;
};

// Sends words as the answer to a read beginning at start, with request and reply of equal length.
// When displayed, the chosen port has a blank on each side, so the match depends on trimming.
// Otherwise the port is the same and only the pack differs, 4 against 3.
void decode(ReplyDecoder &d, int start, const Words &words, bool displayed = true)
{
    d.decodeReadReply(replyFrame(Pack, words), readRequest(start, int(words.size())), Port,
                      displayed ? QStringLiteral(" %1 ").arg(Port) : Port,
                      displayed ? QStringLiteral("3") : QStringLiteral("4"));
}

// A poll reply with every live register set to something recognisable.
Words pollWords()
{
    Words w(39, 0);
    // Voltage and current count in steps of 10: 5320 is 53200 mV, and 65535 is -1 as a signed
    // word, hence -10 mA.
    w[0] = 5320;
    w[1] = 65535;
    // Cells 1 to 16 sit in registers 2 to 17. Each has its own value, so an index that is off by
    // one shows.
    for (int c = 0; c < 16; ++c)
        w[2 + c] = quint16(3300 + c);
    w[18] = 25;
    w[19] = 65533;
    w[20] = 41;
    w[21] = 80;
    w[22] = 50;
    w[23] = 99;
    w[24] = 77;
    w[25] = 0x8020;
    w[26] = 0x0001;
    w[27] = 0x0005;
    w[28] = 0x0010;
    // Pairs have the high word first: 0x0001 and 0x1170 make 0x00011170, which is 70000 cycles.
    w[29] = 0x0001;
    w[30] = 0x1170;
    // 0x0036EE80 is 3600000, the raw amount of exactly 1 Ah.
    w[31] = 0x0036;
    w[32] = 0xEE80;
    // Two signed temperatures share a register, high byte first: 0x1EF6 is 30 and -10, 0x80FF is
    // -128 and -1.
    w[33] = 0x1EF6;
    w[34] = 0x80FF;
    w[35] = 1234;
    w[36] = 15;
    w[37] = 1000;
    w[38] = 0x8001;
    return w;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a _data partner once for
// each of its rows. The class has no fields and the tests build their own objects, so none relies
// on an earlier one.
class tst_ReplyDecoder : public QObject
{
    Q_OBJECT

private slots:
    void pollFillsValues();
    void partialRepliesCombineWithZeroHighWord_data();
    void partialRepliesCombineWithZeroHighWord();
    void wordPairsAreUnsigned_data();
    void wordPairsAreUnsigned();
    void currentIsSigned_data();
    void currentIsSigned();
    void pollRouting_data();
    void pollRouting();
    void fieldsOfOneRead_data();
    void fieldsOfOneRead();
    void parameterRead_data();
    void parameterRead();
    void byteCountIsClampedToTheFrame_data();
    void byteCountIsClampedToTheFrame();
    void identityReply();
    void serialReadKeepsKnownModelAndVersion();
    void identityList();
    void storedRecordReplyIsHandedOver();
};

void tst_ReplyDecoder::pollFillsValues()
{
    ReplyDecoder d;
    // A second of slack on both sides lets the check hold even if the stored time has lost its
    // fraction of a second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    decode(d, 0, pollWords());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const DecodedValues &v = d.values();

    QCOMPARE(v.voltageMv(), DecodedValues::Figure(53200));
    QCOMPARE(v.currentMa(), DecodedValues::Figure(-10));
    QCOMPARE(v.cellMv(1), DecodedValues::Figure(3300));
    QCOMPARE(v.cellMv(16), DecodedValues::Figure(3315));
    QCOMPARE(v.pcbTemp(), DecodedValues::Figure(25));
    QCOMPARE(v.ambientTemp(), DecodedValues::Figure(-3));
    QCOMPARE(v.highestTemp(), DecodedValues::Figure(41));
    QCOMPARE(v.remainingCapacity(), DecodedValues::Figure(80));
    QCOMPARE(v.maxChargingCurrent(), DecodedValues::Figure(50));
    QCOMPARE(v.soh(), DecodedValues::Figure(99));
    QCOMPARE(v.soc(), DecodedValues::Figure(77));
    QCOMPARE(v.statusWord(), DecodedValues::Figure(32800));
    QCOMPARE(v.alarmWord(), DecodedValues::Figure(1));
    QCOMPARE(v.protectionWord(), DecodedValues::Figure(5));
    QCOMPARE(v.faultWord(), DecodedValues::Figure(16));
    QCOMPARE(v.cycleCount(), DecodedValues::Figure(70000));
    // Register 30 is the low half of the pair, yet asking for it gives the combined 70000 and not
    // the bare 0x1170.
    QCOMPARE(v.value(30), v.cycleCount());
    QCOMPARE(v.capacityAh(), DecodedValues::Figure(1));
    QCOMPARE(v.sensorTemp(1), DecodedValues::Figure(30));
    QCOMPARE(v.sensorTemp(2), DecodedValues::Figure(-10));
    QCOMPARE(v.sensorTemp(3), DecodedValues::Figure(-128));
    QCOMPARE(v.sensorTemp(4), DecodedValues::Figure(-1));
    QCOMPARE(v.seriesCells(), DecodedValues::Figure(15));
    QCOMPARE(v.originPort(), Port);
    QCOMPARE(v.originPack(), QStringLiteral("3"));
    const QDateTime at = v.receivedAt();
    QVERIFY2(at.isValid() && at >= before && at <= after, qPrintable(at.toString(Qt::ISODate)));

    // A later reply overwrites only what it carries; clear() empties everything.
    decode(d, 24, { 12 });
    QCOMPARE(d.values().soc(), DecodedValues::Figure(12));
    QCOMPARE(d.values().voltageMv(), DecodedValues::Figure(53200));
    d.clearValues();
    QCOMPARE(d.values(), DecodedValues());
    QVERIFY(!d.values().cellMv(5) && d.values().originPort().isEmpty());
}

void tst_ReplyDecoder::partialRepliesCombineWithZeroHighWord_data()
{
    // An empty text in the last two columns stands for a figure that the reply did not supply.
    QTest::addColumn<int>("start");
    QTest::addColumn<Words>("words");
    QTest::addColumn<QString>("cycles");
    QTest::addColumn<QString>("capacity");
    // 0x0036EE7F is 3599999, one short of an amp-hour, and the remainder is dropped: 0, not 1.
    QTest::newRow("capacity one less than 1 Ah")
        << 31 << Words { 0x0036, 0xEE7F } << QString() << QStringLiteral("0");
    // Register 29 isn't in this read, so the cycle count is its low word under a zero high word:
    // 5.
    QTest::newRow("from 30") << 30 << Words { 5, 0x0036, 0xEE80 } << QStringLiteral("5")
                             << QStringLiteral("1");
    // The low word alone is 61056 of the 3600000 needed, so the capacity is 0, which differs from
    // not set.
    QTest::newRow("from 32") << 32 << Words { 0xEE80 } << QString() << QStringLiteral("0");
    QTest::newRow("cycle count with the top bit")
        << 29 << Words { 0xFFFF, 0xFFFE } << QStringLiteral("4294967294") << QString();
}

void tst_ReplyDecoder::partialRepliesCombineWithZeroHighWord()
{
    QFETCH(int, start);
    QFETCH(Words, words);
    QFETCH(QString, cycles);
    QFETCH(QString, capacity);
    ReplyDecoder d;
    decode(d, start, words);
    QCOMPARE(DecodedValues::decimal(d.values().cycleCount()), cycles);
    QCOMPARE(DecodedValues::decimal(d.values().capacityAh()), capacity);
}

// The rows lie on both sides of 0x80000000, where a signed 32-bit reading would turn negative.
// Capacity is raw / 3600000 rounded down, so 4294967295 gives 1193.
void tst_ReplyDecoder::wordPairsAreUnsigned_data()
{
    QTest::addColumn<quint32>("raw");
    QTest::addColumn<QString>("cycles");
    QTest::addColumn<QString>("capacity");
    QTest::newRow("0x7FFFFFFF") << 0x7FFFFFFFu << QStringLiteral("2147483647") << QStringLiteral("596");
    QTest::newRow("0x80000000") << 0x80000000u << QStringLiteral("2147483648") << QStringLiteral("596");
    QTest::newRow("0xFFFFFFFF") << 0xFFFFFFFFu << QStringLiteral("4294967295") << QStringLiteral("1193");
    // 596 Ah is the last whole amp-hour with the top bit clear, and 597 Ah the first with it set.
    QTest::newRow("596 Ah") << 596u * 3600000u << QStringLiteral("2145600000") << QStringLiteral("596");
    QTest::newRow("597 Ah") << 597u * 3600000u << QStringLiteral("2149200000") << QStringLiteral("597");
}

void tst_ReplyDecoder::wordPairsAreUnsigned()
{
    QFETCH(quint32, raw);
    QFETCH(QString, cycles);
    QFETCH(QString, capacity);
    const quint16 high = quint16(raw >> 16);
    const quint16 low = quint16(raw & 0xFFFF);

    // The whole poll, as the live page and the history row take it.
    ReplyDecoder poll;
    Words words = pollWords();
    // Both pairs get the same raw value, so one reply checks the two figures, each by its own
    // scale.
    words[RegisterMap::CycleCountHigh] = words[RegisterMap::FullCapacityHigh] = high;
    words[RegisterMap::CycleCountLow] = words[RegisterMap::FullCapacityLow] = low;
    decode(poll, 0, words);
    QCOMPARE(DecodedValues::decimal(poll.values().cycleCount()), cycles);
    QCOMPARE(DecodedValues::decimal(poll.values().capacityAh()), capacity);

    // The battery settings read of the cycle count shows the same text.
    ReplyDecoder settings;
    Spies spies(&settings);
    // A read of just these two registers fills PE30, which the whole poll does not do.
    decode(settings, RegisterMap::CycleCountHigh, { high, low });
    QCOMPARE(described(spies.fields), QStringList { QStringLiteral("PE30=") + cycles });
}

void tst_ReplyDecoder::currentIsSigned_data()
{
    // The raw word is a signed 16-bit count of 10 mA: 0x7FFF is 32767, so 327670 mA, and 0x8000 is
    // -32768, so -327680 mA. The shown text is in amps with three decimals.
    QTest::addColumn<quint16>("raw");
    QTest::addColumn<QString>("milliamps");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0x7FFF") << quint16(0x7FFF) << QStringLiteral("327670") << QStringLiteral("327.670");
    QTest::newRow("0x8000") << quint16(0x8000) << QStringLiteral("-327680") << QStringLiteral("-327.680");
    QTest::newRow("0xFFFF") << quint16(0xFFFF) << QStringLiteral("-10") << QStringLiteral("-0.010");
    QTest::newRow("zero") << quint16(0) << QStringLiteral("0") << QStringLiteral("0.000");
}

void tst_ReplyDecoder::currentIsSigned()
{
    QFETCH(quint16, raw);
    QFETCH(QString, milliamps);
    QFETCH(QString, shown);
    ReplyDecoder d;
    Words words = pollWords();
    words[RegisterMap::Current] = raw;
    decode(d, 0, words);
    QCOMPARE(DecodedValues::decimal(d.values().currentMa()), milliamps);
    QCOMPARE(LiveFigures::compute(d.values()).current, shown);
}

void tst_ReplyDecoder::pollRouting_data()
{
    // The same poll from pack 3 is judged against different choosers. Port and pack must both
    // match for a live refresh, blanks around them don't count, and empty choosers match nothing.
    QTest::addColumn<QString>("displayedPort");
    QTest::addColumn<QString>("displayedPack");
    QTest::addColumn<bool>("live");
    QTest::newRow("displayed, untrimmed choosers")
        << QStringLiteral("  %1").arg(Port) << QStringLiteral("3 ") << true;
    QTest::newRow("other pack") << Port << QStringLiteral("4") << false;
    QTest::newRow("other port") << QStringLiteral("/dev/ttyS0") << QStringLiteral("3") << false;
    QTest::newRow("nothing displayed") << QString() << QString() << false;
}

void tst_ReplyDecoder::pollRouting()
{
    QFETCH(QString, displayedPort);
    QFETCH(QString, displayedPack);
    QFETCH(bool, live);
    ReplyDecoder d;
    Spies s(&d);
    d.decodeReadReply(replyFrame(Pack, pollWords()), readRequest(0, 39), Port, displayedPort, displayedPack);

    // The figures, the history row and the balancing word come out whichever pack is displayed;
    // only the live refresh hangs on the choosers.
    QCOMPARE(d.values().voltageMv(), DecodedValues::Figure(53200));
    QCOMPARE(s.live.size(), live ? 1 : 0);
    QCOMPARE(s.history.size(), 1);
    QCOMPARE(s.balancing.size(), 1);
    QCOMPARE(s.balancing.at(0).at(0).value<quint16>(), quint16(0x8001));
    // registers 24, 29/30 and 37 show their fields only for their own reads
    QCOMPARE(s.fields.size(), 0);
    QCOMPARE(s.record.size(), 0);
    QCOMPARE(s.identity.size(), 0);
}

void tst_ReplyDecoder::fieldsOfOneRead_data()
{
    // A row gives the first register, the words and the updates expected in register order. An
    // empty list means that a reading comes but fills no field.
    QTest::addColumn<int>("start");
    QTest::addColumn<Words>("words");
    QTest::addColumn<QStringList>("updates");

    auto s = [](const char *text) { return QString::fromUtf8(text); };
    // Some fields are filled only when the read starts at their register: 24 read alone fills
    // PE21, but with 23 in front of it the same word fills nothing.
    QTest::newRow("soc read") << 24 << Words { 55 } << QStringList { s("PE21=55") };
    QTest::newRow("soc inside another read") << 23 << Words { 1, 55 } << QStringList {};
    QTest::newRow("cycle read") << 29 << Words { 0x0001, 0x1170 } << QStringList { s("PE30=70000") };
    QTest::newRow("cycle inside another read") << 28 << Words { 0, 0x0001, 0x1170 } << QStringList {};
    QTest::newRow("design capacity") << 37 << Words { 1005 } << QStringList { s("PE101=100.5") };
    QTest::newRow("storage intervals")
        << 43 << Words { 10, 300 } << QStringList { s("PE187A=10"), s("PE187B=300") };
    QTest::newRow("storage inside another read") << 44 << Words { 300 } << QStringList {};
    // Registers 49 to 54 fill six fields. The last two are hundredths: 5312 becomes 53.12 and 210
    // becomes 2.10.
    QTest::newRow("float settings") << 49 << Words { 80, 90, 600, 300, 5312, 210 }
                                    << QStringList { s("PE112=80"),  s("PE112A=90"),   s("PE106=600"),
                                                     s("PE107=300"), s("PE104=53.12"), s("PE105=2.10") };
    // Register 48 fills PE103 even here, 29 becoming 0.29, while 49 and 50 stay silent because the
    // read doesn't start at 49.
    QTest::newRow("float settings inside another read")
        << 48 << Words { 29, 80, 90 } << QStringList { s("PE103=0.29") };
    // C1020 is checked first, then a box for each set bit, lowest first. 5 has bits 0 and 2, so
    // C1021 and C1023 follow. The order is part of what is compared.
    QTest::newRow("limit mode bits 0 and 2, highest wins")
        << 47 << Words { 5, 5312 }
        << QStringList { s("C1020:check"), s("C1021:check"), s("C1023:check"), s("PE103=53.12") };
    QTest::newRow("limit mode 0") << 47 << Words { 0 } << QStringList { s("C1020:check") };
    QTest::newRow("limit mode all bits")
        << 47 << Words { 0x000F }
        << QStringList { s("C1020:check"), s("C1021:check"), s("C1022:check"), s("C1023:check"),
                         s("C1024:check") };
    // The mode picks one button: 0 gives J1113, 3 gives J1112, and 2, used in parameterRead, gives
    // J1111.
    QTest::newRow("float mode 0") << 55 << Words { 0 } << QStringList { s("J1113:check") };
    QTest::newRow("float mode 3") << 55 << Words { 3 } << QStringList { s("J1112:check") };
    QTest::newRow("float mode 7 changes nothing") << 55 << Words { 7 } << QStringList {};
    // 0x0009 has bits 0 and 3, so items 1 and 4 are on. Clear bits send an update too, so a stale
    // :on can't stay.
    QTest::newRow("switch word 0x0009")
        << 40 << Words { 0x0009 }
        << QStringList { s("S40O1:on"), s("S40O2:off"), s("S40O3:off"), s("S40O4:on") };
    QStringList enables;
    // Item n takes bit n - 1. 0xF801 has bits 0 and 11 to 15, so items 1 and 12 are on, and bits
    // 12 to 15 must add nothing.
    for (int n = 1; n <= 12; ++n)
        enables << QStringLiteral("W41O%1:%2")
                       .arg(n)
                       .arg(n == 1 || n == 12 ? QStringLiteral("on") : QStringLiteral("off"));
    QTest::newRow("alarm enables 0xF801") << 41 << Words { 0xF801 } << enables;
    QStringList protections;
    for (int n = 1; n <= 12; ++n)
        protections << QStringLiteral("B42O%1:on").arg(n);
    QTest::newRow("protection enables 0xFFFF") << 42 << Words { 0xFFFF } << protections;
    // The first word has the year from bit 10, the month from bit 6 and the day from bit 1, so
    // 0x5C6A is 23, 1 and 21. In 0x7A8F the bits 0111, 101010 and 001111 are 7, 42 and 15.
    QTest::newRow("clock") << 45 << Words { 0x5C6A, 0x7A8F }
                           << QStringList { s("BMSDateTime=2023-01-21 07:42:15") };
    // A time of 00:00:00 is left out of the text, so only the date remains.
    QTest::newRow("clock at midnight") << 45 << Words { quint16((25u << 10) | (3u << 6) | (9u << 1)), 0 }
                                       << QStringList { s("BMSDateTime=2025-03-09") };
    QTest::newRow("clock all zero keeps the field") << 45 << Words { 0, 0 } << QStringList {};
    QTest::newRow("clock month 13 keeps the field")
        << 45 << Words { quint16((23u << 10) | (13u << 6) | (5u << 1)), 0 } << QStringList {};
    QTest::newRow("clock low word alone") << 46 << Words { 0x7A8F } << QStringList {};
    // The literal is split because \0 followed by digits would be read as one octal escape. The
    // serial text ends at the first zero byte, so 567 is dropped.
    QTest::newRow("serial up to the first zero byte")
        << 120
        << textWords(QByteArray("SN12\0"
                                "567",
                                8),
                     8)
        << QStringList { s("SerialNO1=SN12"), s("SerialNO2=SN12") };
    QTest::newRow("cell threshold") << 61 << Words { 3650 } << QStringList { s("PE113~3.650") };
    // The raw value stands 50 above the temperature, so 10 means 10 - 50 = -40.
    QTest::newRow("temperature threshold") << 90 << Words { 10 } << QStringList { s("PE141~-40") };
    // 59 and 60 fill no field but still count, so that the third word falls on register 61.
    QTest::newRow("skipped registers") << 59 << Words { 1, 2, 3650 } << QStringList { s("PE113~3.650") };
}

void tst_ReplyDecoder::fieldsOfOneRead()
{
    QFETCH(int, start);
    QFETCH(Words, words);
    QFETCH(QStringList, updates);
    ReplyDecoder d;
    Spies s(&d);
    decode(d, start, words);
    QCOMPARE(described(s.fields), updates);
    // One reading of the reply, whatever fields it fills.
    QCOMPARE(s.fields.size(), 1);
    QCOMPARE(s.live.size() + s.history.size() + s.record.size(), 0);
}

void tst_ReplyDecoder::parameterRead_data()
{
    QTest::addColumn<bool>("displayed");
    QTest::newRow("displayed device") << true;
    QTest::newRow("another device") << false;
}

void tst_ReplyDecoder::parameterRead()
{
    QFETCH(bool, displayed);
    Words w(91, 0);
    // Turns a register number into a reference to its word: 45 is index 0 and 135 the last, index
    // 90.
    auto at = [&](int reg) -> quint16 & { return w[reg - 45]; };
    at(45) = 0x5C6A;
    at(46) = 0x7A8F;
    at(47) = 0x0005;
    at(48) = 5312;
    at(49) = 80;
    at(55) = 2;
    // Each value is ten times its register number, so a word that lands in the wrong field can't
    // match. The test on 135 keeps the write inside w.
    for (const auto &p : RegisterMap::ParameterTable) {
        if (p.reg <= 135)
            at(p.reg) = quint16(p.reg * 10);
    }
    // C shares its register with a zero byte, so that register is dropped whole and the model
    // reads AB. The X behind the serial's zero bytes must be missing from the text but present in
    // serialBytes.
    const Words model = textWords(QByteArray("ABC\0", 4), 12);
    const Words version = textWords(QByteArray("V1.2"), 3);
    const Words serial = textWords(QByteArray("SN0001\0\0X", 9), 8);
    // The texts fill registers 105 to 116, 117 to 119 and 120 to 127. They are copied after the
    // loop, so it can't overwrite them.
    std::copy(model.begin(), model.end(), &at(105));
    std::copy(version.begin(), version.end(), &at(117));
    std::copy(serial.begin(), serial.end(), &at(120));

    ReplyDecoder d;
    Spies s(&d);
    decode(d, 45, w, displayed);

    QStringList expected { QStringLiteral("BMSDateTime=2023-01-21 07:42:15"),
                           QStringLiteral("C1020:check"),
                           QStringLiteral("C1021:check"),
                           QStringLiteral("C1023:check"),
                           QStringLiteral("PE103=53.12"),
                           QStringLiteral("J1111:check") };
    // Walks the registers in the order of decoding. The serial fields come at 127, the last serial
    // register, for any device; the parameter texts come only for the displayed one.
    for (int reg = 56; reg <= 135; ++reg) {
        if (reg == 127)
            expected << QStringLiteral("SerialNO1=SN0001") << QStringLiteral("SerialNO2=SN0001");
        const auto *p = RegisterMap::parameterOfRegister(reg);
        if (p && displayed)
            expected << p->field.toString() + u'~' + RegisterMap::parameterText(p->format, quint16(reg * 10));
    }
    QCOMPARE(described(s.fields), expected);
    QCOMPARE(s.fields.size(), 1);

    const IdentityEntry entry { Port, QStringLiteral("3"), QStringLiteral("AB"), QStringLiteral("V1.2"),
                                QStringLiteral("SN0001") };
    QCOMPARE(d.identities().entries(), QList<IdentityEntry> { entry });
    QCOMPARE(s.identity.size(), 1);
    QCOMPARE(d.serialBytes(), QByteArray("SN0001\0\0X\0\0\0\0\0\0\0", 16));
    QCOMPARE(s.live.size() + s.history.size() + s.balancing.size(), 0);
}

void tst_ReplyDecoder::byteCountIsClampedToTheFrame_data()
{
    // Voltage is the first register and current the second, so the two texts show how many whole
    // registers were taken.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QString>("current");
    QTest::newRow("byte count 0") << replyFrame(Pack, {}, 0) << QString() << QString();
    // The byte goes in at index 3, behind the header and ahead of the CRC. It is half a register
    // and gives no figure.
    QTest::newRow("byte count 1, one byte")
        << replyFrame(Pack, {}, 1).insert(3, '\x14') << QString() << QString();
    // Three of the four data bytes count, one register and a half, so the current stays unset.
    QTest::newRow("byte count 3") << replyFrame(Pack, { 5320, 1 }, 3) << QStringLiteral("53200") << QString();
    // The count claims 250 bytes, but only four lie before the CRC.
    QTest::newRow("byte count beyond the frame")
        << replyFrame(Pack, { 5320, 65535 }, 250) << QStringLiteral("53200") << QStringLiteral("-10");
    QTest::newRow("header only") << QByteArray("\x03\x03", 2) << QString() << QString();
    QTest::newRow("empty") << QByteArray() << QString() << QString();
}

void tst_ReplyDecoder::byteCountIsClampedToTheFrame()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, voltage);
    QFETCH(QString, current);
    ReplyDecoder d;
    Spies s(&d);
    d.decodeReadReply(reply, readRequest(0, 39), Port, Port, QStringLiteral("3"));
    QCOMPARE(DecodedValues::decimal(d.values().voltageMv()), voltage);
    QCOMPARE(DecodedValues::decimal(d.values().currentMa()), current);
    // Register 2 is cell 1. If the CRC were taken for data when the count is too large, it would
    // turn up here.
    QVERIFY(!d.values().cellMv(1));
    QCOMPARE(s.fields.size() + s.balancing.size(), 0);
}

void tst_ReplyDecoder::identityReply()
{
    ReplyDecoder d;
    Spies s(&d);
    // "A\0" and "\0B" add nothing: a register adds its characters only when both bytes are nonzero
    Words w = textWords(QByteArray("M-1\0A\0\0BXY", 10), 12);
    // A zero register inside the version is skipped and the text goes on, so 1. and 07 give 1.07.
    w += textWords(QByteArray("1.\0\0"
                              "07",
                              6),
                   3);
    // Unlike model and version, the serial stops at its first zero byte, so 42 is left out.
    w += textWords(QByteArray("ID\0\0"
                              "42",
                              6),
                   8);
    decode(d, 105, w, false);

    QCOMPARE(d.modelText(), QStringLiteral("M-XY"));
    QCOMPARE(d.versionText(), QStringLiteral("1.07"));
    QCOMPARE(d.serialText(), QStringLiteral("ID"));
    QCOMPARE(d.serialBytes().size(), 16);
    QCOMPARE(d.lookupIdentity(Port, QStringLiteral("3"), QStringLiteral("Module")), QStringLiteral("M-XY"));
    QCOMPARE(d.lookupIdentity(Port, QStringLiteral("3"), QStringLiteral("VER")), QStringLiteral("1.07"));
    QCOMPARE(d.lookupIdentity(Port, QStringLiteral("3"), QStringLiteral("ISDN")), QStringLiteral("ID"));
    QCOMPARE(d.identities().entries().size(), 1);
    // once at register 127 and once for the reply from 105
    QCOMPARE(s.identity.size(), 2);
    QCOMPARE(s.identity.at(0), (QList<QVariant> { Port, QStringLiteral("3") }));
    QCOMPARE(described(s.fields),
             (QStringList { QStringLiteral("SerialNO1=ID"), QStringLiteral("SerialNO2=ID") }));

    // The next read reply starts with empty accumulators.
    decode(d, 0, pollWords());
    QVERIFY(d.modelText().isEmpty() && d.versionText().isEmpty() && d.serialBytes().isEmpty());
    // The list keeps what the accumulators have lost, so a poll doesn't make the decoder forget a
    // pack.
    QCOMPARE(d.lookupIdentity(Port, QStringLiteral("3"), QStringLiteral("Module")), QStringLiteral("M-XY"));
}

void tst_ReplyDecoder::serialReadKeepsKnownModelAndVersion()
{
    ReplyDecoder d;
    Words w = textWords(QByteArray("MODEL1"), 12) + textWords(QByteArray("V2"), 3)
        + textWords(QByteArray("OLD"), 8);
    decode(d, 105, w);
    // This reply has no model or version, so their accumulators are empty. Those empty texts must
    // not replace MODEL1 and V2.
    decode(d, 120, textWords(QByteArray("NEW-7"), 8));
    const QList<IdentityEntry> expected { { Port, QStringLiteral("3"), QStringLiteral("MODEL1"),
                                            QStringLiteral("V2"), QStringLiteral("NEW-7") } };
    QCOMPARE(d.identities().entries(), expected);

    // A pack never identified before gets an entry with what the reply carried.
    d.decodeReadReply(replyFrame(9, textWords(QByteArray("S9"), 8)), readRequest(120, 8, 9), Port, Port,
                      QStringLiteral("3"));
    QCOMPARE(d.identities().entries().size(), 2);
    QCOMPARE(d.identities().entries().last(),
             (IdentityEntry { Port, QStringLiteral("9"), QString(), QString(), QStringLiteral("S9") }));
}

void tst_ReplyDecoder::identityList()
{
    IdentityList list;
    const QString a = QStringLiteral("ttyUSB0"), b = QStringLiteral("ttyUSB1");
    QVERIFY(list.lookup(a, QStringLiteral("1"), QStringLiteral("Module")).isEmpty());

    list.update(a, QStringLiteral("1"), QStringLiteral("M1"), QStringLiteral("V1"), QStringLiteral("S1"));
    // Port and pack together form the key, so pack 1 on another port is a separate entry.
    list.update(b, QStringLiteral("1"), QStringLiteral("M2"), QStringLiteral("V2"), QStringLiteral("S2"));
    QCOMPARE(list.entries().size(), 2);
    // A known key is rewritten in place: the entry stays first and the size stays 2.
    list.update(a, QStringLiteral("1"), QStringLiteral("M3"), QStringLiteral("V3"), QStringLiteral("S3"));
    QCOMPARE(list.entries().size(), 2);
    QCOMPARE(list.entries().first(),
             (IdentityEntry { a, QStringLiteral("1"), QStringLiteral("M3"), QStringLiteral("V3"),
                              QStringLiteral("S3") }));

    // Duplicates (as the search may add them): update rewrites all, lookup takes the last.
    list.append({ a, QStringLiteral("2"), QStringLiteral("old"), {}, {} });
    list.append({ a, QStringLiteral("2"), QStringLiteral("new"), {}, {} });
    QCOMPARE(list.lookup(a, QStringLiteral("2"), QStringLiteral("Module")), QStringLiteral("new"));
    list.update(a, QStringLiteral("2"), QStringLiteral("M"), QStringLiteral("V"), QStringLiteral("S"));
    QCOMPARE(list.entries().size(), 4);
    QCOMPARE(list.entries().at(2), list.entries().at(3));
    QCOMPARE(list.lookup(a, QStringLiteral("2"), QStringLiteral("VER")), QStringLiteral("V"));
    QCOMPARE(list.lookup(a, QStringLiteral("2"), QStringLiteral("ISDN")), QStringLiteral("S"));
    // An unknown item name gives an empty text, and pack 20 must not match the entries of pack 2.
    QVERIFY(list.lookup(a, QStringLiteral("2"), QStringLiteral("Serial")).isEmpty());
    QVERIFY(list.lookup(a, QStringLiteral("20"), QStringLiteral("Module")).isEmpty());

    list.clear();
    QVERIFY(list.entries().isEmpty());
}

void tst_ReplyDecoder::storedRecordReplyIsHandedOver()
{
    ReplyDecoder d;
    Spies s(&d);
    const QByteArray reply = replyFrame(Pack, Words(28, 0x1234));
    const PendingRequest req = readRequest(RegisterMap::recordStart(1), 28);
    d.decodeReadReply(reply, req, Port, Port, QStringLiteral("3"));
    QCOMPARE(s.record.size(), 1);
    // The frame is passed on whole, with header and CRC. A read reply doesn't name its registers,
    // so the request goes with it to tell that they start at 512.
    QCOMPARE(s.record.at(0).at(0).toByteArray(), reply);
    QCOMPARE(s.record.at(0).at(1).value<PendingRequest>().startRegister, quint16(512));
    QCOMPARE(s.fields.size() + s.live.size() + s.history.size() + s.identity.size(), 0);
    QCOMPARE(d.values().originPack(), QStringLiteral("3"));
}

// Makes no application object: the spies take the signals during the call, with no event loop. The
// moc include comes after the class because Q_OBJECT is used in a .cpp file.
QTEST_APPLESS_MAIN(tst_ReplyDecoder)
#include "tst_replydecoder.moc"

// The management page against the pack simulator: the real window, its widgets and serial port on the
// slave side of a pseudo-terminal.

#include "SimWindowFixture.h"
#include "link/ModbusFrame.h"
#include "pack/ReplyDecoder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>
#include <QtWidgets>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// One register write as the pack receives it. The defaulted comparison lets QCOMPARE work on
// single writes and on lists of them.
struct Write
{
    int reg;
    int value;
    friend bool operator==(const Write &, const Write &) = default;
};

// QCOMPARE finds this through the namespace of Write, so the two must stay together. A failed
// comparison then prints a write as 47=0x0008, and Qt Test frees the returned string.
char *toString(const Write &w)
{
    return QTest::toString(u"%1=0x%2"_s.arg(w.reg).arg(w.value, 4, 16, QLatin1Char('0')));
}

} // namespace

using Writes = QList<Write>;
Q_DECLARE_METATYPE(Writes)

class tst_ControlPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void designLayout();
    void batterySettingsReadBack();
    void entryThatIsNotANumber_data();
    void entryThatIsNotANumber();
    void chargeLimitMode();
    void modeDecoding();
    void modeRulesRunWhateverThePreviousState_data();
    void modeRulesRunWhateverThePreviousState();
    void floatCharge_data();
    void floatCharge();
    void storageIntervals();
    void deleteRecordsAsksFirst();
    void switches();
    void switchReadTimeoutKeepsSetRefused();
    void switchesThatCutOffAskFirst_data();
    void switchesThatCutOffAskFirst();
    void serialNumber();
    void writesAcknowledged_data();
    void writesAcknowledged();
    void serialNumberRefused_data();
    void serialNumberRefused();
    void clock();
    void noPackTicked();

private:
    // A name that is not found ends the whole run through qFatal(), so callers may use the pointer
    // unchecked. The default QWidget is enough for checks such as isHidden() that work on labels
    // and boxes alike.
    template<typename T = QWidget> T *widget(const QString &name) const
    {
        T *w = m_f->find<T>(name);
        if (!w)
            qFatal("no widget %s", qPrintable(name));
        return w;
    }
    QLineEdit *edit(const QString &name) const { return widget<QLineEdit>(name); }
    // A button's command runs on after the click: the test goes on when it has ended.
    void click(const QString &name) const
    {
        widget<QAbstractButton>(name)->click();
        m_f->settle();
    }
    SimPack &pack() const { return m_f->pack(0, 1); }
    // The single-register writes among the requests the pack received, in order.
    Writes writes() const;
    // Waits until the pack has received `count` requests in all.
    bool waitForRequests(qsizetype count) const
    {
        // The count is a total since m_requests was last cleared, and more than it also passes. A
        // test that needs an exact number compares the size itself afterwards.
        return QTest::qWaitFor([&] { return m_requests.size() >= count; }, 3000);
    }
    // Feeds a read reply from `start` through the window's decoder, as if the pack had sent it.
    void decode(int start, const QList<quint16> &words);

    std::unique_ptr<SimWindowFixture> m_f;
    QString m_port;
    // Read by the dialog responder at the moment a question comes up, so a test can answer No
    // first and Yes later in the same window.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    // Raw frames in the order the simulator reported them, reads as well as writes. Tests clear it
    // before a step to count just what that step sends.
    QList<QByteArray> m_requests;
};

// Qt Test calls this before each test and each data row, and cleanup() after it. One test object
// serves them all, so the answer and the recorded requests are reset by hand, while the window and
// simulator are built anew.
void tst_ControlPage::init()
{
    m_requests.clear();
    m_answer = QMessageBox::Yes;
    m_f = std::make_unique<SimWindowFixture>(false);
    m_port = m_f->addBus({ 1 });
    m_f->addToTree(m_port, { 1 }, true);
    m_f->display(m_port, 1);
    QCOMPARE(m_f->ctx().commands().CheckedDevices(), QStringList { m_port + u"-Pack1"_s });
    // Takes the place of the real message boxes, which would wait for a user. The texts land in
    // messages, so an empty list proves that nothing was asked or reported.
    m_f->ctx().dialogs().setResponder(
        [this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            m_f->messages << text;
            return m_answer;
        });
    // Connected last, so requests sent while the window was being set up are not recorded and the
    // counts start from zero.
    connect(&m_f->sim, &PackSimulator::requestReceived, this,
            [this](int, int, const QByteArray &request) { m_requests.append(request); });
}

void tst_ControlPage::cleanup()
{
    m_f.reset();
}

// Picks out the write frames that carry one register: function at byte 1, register at 2, register
// count at 4, value at 7. A set frame that covers several registers is left out, and tests look
// for it in m_requests. The function is checked first because a read request is too short to hold
// a value at byte 7.
Writes tst_ControlPage::writes() const
{
    Writes out;
    for (const QByteArray &r : m_requests) {
        if (quint8(r.at(1)) == ModbusFrame::WriteMultiple && ModbusFrame::word(r, 4) == 1)
            out.append({ ModbusFrame::word(r, 2), ModbusFrame::word(r, 7) });
    }
    return out;
}

// Builds a Modbus read reply: address 1, function, byte count, the words with the high byte first,
// then the CRC. The request passed along tells the decoder which registers the words belong to.
// For the 11 words from register 45 the byte count is 22, the reply is 27 bytes long, and the last
// word is register 55.
void tst_ControlPage::decode(int start, const QList<quint16> &words)
{
    QByteArray reply;
    reply.append(char(1)).append(char(ModbusFrame::ReadHolding)).append(char(2 * words.size()));
    for (quint16 w : words)
        reply.append(char(w >> 8)).append(char(w & 0xFF));
    ModbusFrame::appendCrc(reply);
    const PendingRequest request { ModbusFrame::ReadHolding, quint16(start), quint16(words.size()), 1,
                                   int(reply.size()) };
    m_f->decode(reply, request, m_port);
}

void tst_ControlPage::designLayout()
{
    // Captions and unit labels as designed; the language file replaces them once the window is shown.
    QCOMPARE(widget<QGroupBox>(u"PG13"_s)->title(), u"电池设置"_s);
    QCOMPARE(widget<QGroupBox>(u"PG15"_s)->title(), u"间歇浮充"_s);
    QCOMPARE(widget<QLabel>(u"LL101"_s)->text(), u"AH"_s);
    QCOMPARE(widget<QRadioButton>(u"C1024"_s)->text(), u"预充+充电过流后限流"_s);
    QVERIFY(widget<QRadioButton>(u"C1020"_s)->isChecked());
    QVERIFY(widget<QRadioButton>(u"J1113"_s)->isChecked());
    // Until a mode is clicked or read, only four unit labels are hidden.
    for (const QString &name : { u"LL106"_s, u"LL107"_s, u"LL112"_s, u"LL112A"_s })
        QVERIFY2(widget(name)->isHidden(), qPrintable(name));
    // isHidden() tells whether the widget itself was hidden. isVisible() would also depend on its
    // parents and on the window being shown.
    for (const QString &name : { u"PE103"_s, u"PE104"_s, u"PE106"_s, u"PE112A"_s, u"LL104"_s })
        QVERIFY2(!widget(name)->isHidden(), qPrintable(name));
    // The clock buttons sit in the time group, wherever that group is.
    auto *time = widget<QGroupBox>(u"BCTIME"_s);
    for (const QString &name : { u"B153A"_s, u"B153B"_s, u"BMSDateTime"_s, u"EditSetTime"_s })
        QVERIFY2(time->findChild<QWidget *>(name), qPrintable(name));
}

void tst_ControlPage::batterySettingsReadBack()
{
    // The entry has one decimal more than the register keeps. It goes out as tenths, 1234, with
    // the rest cut off and not rounded, and so reads back as 123.4.
    edit(u"PE101"_s)->setText(u"123.45"_s);
    edit(u"PE21"_s)->setText(u"77"_s);
    edit(u"PE30"_s)->setText(u"70000"_s);
    click(u"B3137B"_s);
    QVERIFY(waitForRequests(3));
    // The cycle count needs two registers and goes first, as one set frame: 70000 is 0x00011170,
    // so register 29 gets 0x0001 and register 30 gets 0x1170. writes() leaves this frame out and
    // lists the other two.
    QCOMPARE(m_requests.first(), ModbusFrame::setFrame(1, 29, QByteArray::fromHex("00011170")));
    QCOMPARE(writes(), (Writes { { 37, 1234 }, { 24, 77 } }));
    QCOMPARE(pack().reg(29), quint16(0x0001));
    QCOMPARE(pack().reg(30), quint16(0x1170));

    // Emptied so that the texts checked below can come from nowhere but the pack.
    for (const QString &name : { u"PE101"_s, u"PE21"_s, u"PE30"_s })
        edit(name)->clear();
    m_requests.clear();
    click(u"B3137A"_s);
    QCOMPARE(m_requests.size(), 3);
    QCOMPARE(edit(u"PE101"_s)->text(), u"123.4"_s);
    QCOMPARE(edit(u"PE21"_s)->text(), u"77"_s);
    QCOMPARE(edit(u"PE30"_s)->text(), u"70000"_s);
    QVERIFY(m_f->messages.isEmpty());
}

void tst_ControlPage::entryThatIsNotANumber_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("sent"); // requests sent before the command ended
    QTest::newRow("cycle count with a fraction") << u"B3137B"_s << u"PE30"_s << u"1.5"_s << 0;
    QTest::newRow("cycle count blank") << u"B3137B"_s << u"PE30"_s << u""_s << 0;
    // The command checks a field when its turn comes, after sending what stands before it. The
    // cycle count goes first, then the capacity, then the remaining capacity, so a bad entry
    // leaves 0, 1 or 2 requests sent. The two storage intervals share one frame, so either of them
    // stops it.
    QTest::newRow("capacity after the cycle count") << u"B3137B"_s << u"PE101"_s << u"12,5"_s << 1;
    QTest::newRow("remaining capacity with a fraction") << u"B3137B"_s << u"PE21"_s << u"50.5"_s << 2;
    QTest::newRow("standby interval with a fraction") << u"BTN42B"_s << u"PE187A"_s << u"1.5"_s << 0;
    QTest::newRow("active interval not a number") << u"BTN42B"_s << u"PE187B"_s << u"x"_s << 0;
    QTest::newRow("limit voltage after the mode") << u"BTN47B"_s << u"PE103"_s << u"5x"_s << 1;
}

void tst_ControlPage::entryThatIsNotANumber()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, entry);
    QFETCH(int, sent);
    // All fields get a valid number first, so the one bad entry is the sole cause of the message.
    for (const QString &name : { u"PE101"_s, u"PE21"_s, u"PE30"_s, u"PE187A"_s, u"PE187B"_s, u"PE103"_s })
        edit(name)->setText(u"10"_s);
    edit(field)->setText(entry);
    click(button);
    QCOMPARE(m_f->messages.size(), 1);
    QCOMPARE(m_f->messages.first(), u"“%1”不是有效的数值"_s.arg(entry));
    // Waits for the requests due before the bad entry. The exact count after it shows that nothing
    // followed.
    if (sent > 0)
        QVERIFY(waitForRequests(sent));
    QCOMPARE(m_requests.size(), sent);
}

void tst_ControlPage::chargeLimitMode()
{
    // The voltage is left blank: only the mode is written.
    widget<QRadioButton>(u"C1022"_s)->click();
    // A blank voltage is skipped without a message, whereas a blank cycle count is refused.
    edit(u"PE103"_s)->clear();
    click(u"BTN47B"_s);
    QCOMPARE(writes(), (Writes { { 47, 2 } }));
    QCOMPARE(m_requests.size(), 1);

    m_requests.clear();
    widget<QRadioButton>(u"C1024"_s)->click();
    edit(u"PE103"_s)->setText(u"53.125"_s);
    click(u"BTN47B"_s);
    // The voltage goes out in hundredths with the rest cut off: 53.125 becomes 5312 and reads back
    // as 53.12. The mode is written before it.
    QCOMPARE(writes(), (Writes { { 47, 8 }, { 48, 5312 } }));

    // Another mode is selected and the field emptied, so the read has to bring both back.
    widget<QRadioButton>(u"C1020"_s)->click();
    edit(u"PE103"_s)->clear();
    click(u"BTN47A"_s);
    QVERIFY(widget<QRadioButton>(u"C1024"_s)->isChecked());
    QCOMPARE(edit(u"PE103"_s)->text(), u"53.12"_s);
    QVERIFY(m_f->messages.isEmpty());
}

void tst_ControlPage::modeDecoding()
{
    const auto hidden = [this](std::initializer_list<QString> names) {
        QStringList out;
        for (const QString &name : names) {
            if (widget(name)->isHidden())
                out << name;
        }
        return out;
    };

    // Bits 0 and 2: the higher one decides, and the voltage is shown.
    pack().setReg(47, 0x0005);
    click(u"BTN47A"_s);
    // 0x0005 has bits 0 and 2 set. Bit 0 alone selects C1021, as the next read shows, so C1023
    // stands for bit 2 and wins. With bit 0 alone the voltage row is hidden.
    QVERIFY(widget<QRadioButton>(u"C1023"_s)->isChecked());
    QCOMPARE(hidden({ u"PL103"_s, u"PE103"_s, u"LL103"_s }), QStringList());
    pack().setReg(47, 0x0001);
    click(u"BTN47A"_s);
    QVERIFY(widget<QRadioButton>(u"C1021"_s)->isChecked());
    QCOMPARE(hidden({ u"PL103"_s, u"PE103"_s, u"LL103"_s }),
             (QStringList { u"PL103"_s, u"PE103"_s, u"LL103"_s }));

    const std::initializer_list<QString> floatControls { u"PE104"_s, u"LL105"_s, u"PL106"_s, u"PE107"_s,
                                                         u"LL107"_s, u"PE112"_s, u"PL112A"_s };
    decode(55, { 2 });
    QVERIFY(widget<QRadioButton>(u"J1111"_s)->isChecked());
    const QStringList byTime { u"PE104"_s, u"LL105"_s, u"PE112"_s, u"PL112A"_s };
    // Mode 2 shows the fields for times and hides those for voltage and SOC. LL107, hidden in the
    // design layout, must be shown by it.
    QCOMPARE(hidden(floatControls), byTime);
    // An unknown mode changes neither the buttons nor what is shown.
    decode(55, { 7 });
    QVERIFY(widget<QRadioButton>(u"J1111"_s)->isChecked());
    QCOMPARE(hidden(floatControls), byTime);
    decode(55, { 0 });
    QVERIFY(widget<QRadioButton>(u"J1113"_s)->isChecked());
    QCOMPARE(hidden(floatControls), QStringList(floatControls));
}

void tst_ControlPage::modeRulesRunWhateverThePreviousState_data()
{
    // Each row starts from the design-time layout: C1020 and J1113 checked, every box shown. The mode
    // read or clicked is the one already checked, so no button changes state.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("hidden");
    const QStringList limit { u"PL103"_s, u"PE103"_s, u"LL103"_s };
    const QStringList floats { u"PL104"_s, u"PE104"_s, u"LL104"_s, u"PL105"_s,  u"PE105"_s,  u"LL105"_s,
                               u"PL106"_s, u"PE106"_s, u"LL106"_s, u"PL107"_s,  u"PE107"_s,  u"LL107"_s,
                               u"PL112"_s, u"PE112"_s, u"LL112"_s, u"PL112A"_s, u"PE112A"_s, u"LL112A"_s };
    QTest::newRow("charge-limit mode 0 read") << u"BTN47A"_s << limit;
    QTest::newRow("charge-limit mode clicked again") << u"C1020"_s << limit;
    // The six values alone set no mode button: they stay shown, whatever mode was checked.
    QTest::newRow("float-charge values read") << u"BTN49A"_s << QStringList();
    QTest::newRow("float-charge mode clicked again") << u"J1113"_s << floats;
    QTest::newRow("both modes 0 in a parameter read") << u"decode 45..55"_s << limit + floats;
}

void tst_ControlPage::modeRulesRunWhateverThePreviousState()
{
    QFETCH(QString, action);
    QFETCH(QStringList, hidden);
    QStringList boxes { u"PL103"_s, u"PE103"_s, u"LL103"_s };
    for (const QString &n : { u"104"_s, u"105"_s, u"106"_s, u"107"_s, u"112"_s, u"112A"_s })
        boxes << u"PL"_s + n << u"PE"_s + n << u"LL"_s + n;

    pack().setReg(47, 0);
    pack().setReg(55, 0);
    // The action is either a button name or this marker, whose wording after the prefix is not
    // read. The 11 zero words cover registers 45 to 55, so both mode registers, 47 and 55, arrive
    // as 0 in one reply.
    if (action.startsWith(u"decode"_s))
        decode(45, QList<quint16>(11, 0));
    else
        click(action);
    QVERIFY(widget<QRadioButton>(u"C1020"_s)->isChecked());
    QVERIFY(widget<QRadioButton>(u"J1113"_s)->isChecked());
    QStringList seen;
    for (const QString &name : std::as_const(boxes)) {
        if (widget(name)->isHidden())
            seen << name;
    }
    // The four unit labels hidden at design time stay hidden in any case.
    for (const QString &name : { u"LL106"_s, u"LL107"_s, u"LL112"_s, u"LL112A"_s }) {
        if (!hidden.contains(name))
            hidden << name;
    }
    // Compared as sets, because the two lists are put together in different orders.
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()), QSet<QString>(hidden.begin(), hidden.end()));
    QVERIFY(m_f->messages.isEmpty());
}

void tst_ControlPage::floatCharge_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("entries"); // field, text, field, text
    QTest::addColumn<Writes>("expected");
    QTest::addColumn<QStringList>("readBack"); // field, text after BTN49A
    // Continuous charging needs no limits, so the voltage typed in stays unsent and the mode is
    // the one write.
    QTest::newRow("continuous") << u"J1113"_s << QStringList { u"PE104"_s, u"50"_s } << Writes { { 55, 0 } }
                                << QStringList {};
    // The mode goes first, then the two limits in hundredths. 52.259 becomes 5225, cut and not
    // rounded, and reads back as 52.25.
    QTest::newRow("by voltage") << u"J1110"_s
                                << QStringList { u"PE104"_s, u"50.5"_s, u"PE105"_s, u"52.259"_s }
                                << Writes { { 55, 1 }, { 53, 5050 }, { 54, 5225 } }
                                << QStringList { u"PE104"_s, u"50.50"_s, u"PE105"_s, u"52.25"_s };
    QTest::newRow("by time") << u"J1111"_s << QStringList { u"PE106"_s, u"600"_s, u"PE107"_s, u"1200"_s }
                             << Writes { { 55, 2 }, { 51, 600 }, { 52, 1200 } }
                             << QStringList { u"PE106"_s, u"600"_s, u"PE107"_s, u"1200"_s };
    QTest::newRow("by SOC") << u"J1112"_s << QStringList { u"PE112"_s, u"97"_s, u"PE112A"_s, u"88"_s }
                            << Writes { { 55, 3 }, { 49, 97 }, { 50, 88 } }
                            << QStringList { u"PE112"_s, u"97"_s, u"PE112A"_s, u"88"_s };
}

void tst_ControlPage::floatCharge()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, entries);
    QFETCH(Writes, expected);
    QFETCH(QStringList, readBack);
    widget<QRadioButton>(mode)->click();
    for (qsizetype i = 0; i < entries.size(); i += 2)
        edit(entries.at(i))->setText(entries.at(i + 1));
    click(u"BTN49B"_s);
    QCOMPARE(writes(), expected);
    // Equal counts show that the command sent nothing besides the writes listed, such as a set
    // frame that writes() would pass over.
    QCOMPARE(m_requests.size(), expected.size());
    for (const Write &w : expected)
        QCOMPARE(pack().reg(w.reg), quint16(w.value));

    for (qsizetype i = 0; i < readBack.size(); i += 2)
        edit(readBack.at(i))->clear();
    click(u"BTN49A"_s);
    for (qsizetype i = 0; i < readBack.size(); i += 2)
        QCOMPARE(edit(readBack.at(i))->text(), readBack.at(i + 1));
    QVERIFY(m_f->messages.isEmpty());
}

void tst_ControlPage::storageIntervals()
{
    edit(u"PE187A"_s)->setText(u"300"_s);
    edit(u"PE187B"_s)->setText(u" 30 "_s);
    click(u"BTN42B"_s);
    QVERIFY(waitForRequests(1));
    // Both intervals travel in one frame from register 43: 300 is 0x012C and 30 is 0x001E. The
    // spaces typed around 30 are ignored.
    QCOMPARE(m_requests.first(), ModbusFrame::setFrame(1, 43, QByteArray::fromHex("012C001E")));
    QTRY_COMPARE(pack().reg(44), quint16(30));

    edit(u"PE187A"_s)->clear();
    edit(u"PE187B"_s)->clear();
    click(u"BTN42A"_s);
    QCOMPARE(edit(u"PE187A"_s)->text(), u"300"_s);
    QCOMPARE(edit(u"PE187B"_s)->text(), u"30"_s);
}

void tst_ControlPage::deleteRecordsAsksFirst()
{
    QVERIFY(pack().recordCount() > 0);
    // After a No the question has been asked once and names the pack, but no request goes out and
    // the records stay.
    m_answer = QMessageBox::No;
    click(u"BTN42D"_s);
    QCOMPARE(m_f->messages.size(), 1);
    QVERIFY(m_f->messages.first().contains(m_port + u"-Pack1"_s));
    QVERIFY(pack().recordCount() > 0);
    QVERIFY(m_requests.isEmpty());

    m_answer = QMessageBox::Yes;
    click(u"BTN42D"_s);
    QCOMPARE(writes(), (Writes { { 59, 1 } }));
    QCOMPARE(pack().recordCount(), 0);
}

void tst_ControlPage::switches()
{
    QList<QCheckBox *> boxes = widget(u"SWCon"_s)->findChildren<QCheckBox *>();
    // Four boxes for register 40 and twelve each for 41 and 42, which matches the masks 0x000F,
    // 0x0FFF and 0x0FFF written at the end.
    QCOMPARE(boxes.size(), 28);
    for (QCheckBox *box : boxes)
        QVERIFY2(!box->isEnabled(), qPrintable(box->objectName()));

    // No read yet: the set is refused before anything is sent.
    click(u"BtnSwitchSET"_s);
    QCOMPARE(m_f->messages, QStringList { u"Please Read one Switch Data!"_s });
    QVERIFY(m_requests.isEmpty());

    pack().setReg(40, 0x0009);
    pack().setReg(41, 0xF801);
    pack().setReg(42, 0x0000);
    click(u"BtnGetSwich"_s);
    QStringList checked;
    for (QCheckBox *box : boxes) {
        QVERIFY2(box->isEnabled(), qPrintable(box->objectName()));
        if (box->isChecked())
            checked << box->objectName();
    }
    checked.sort();
    // Box n shows bit n - 1. 0x0009 has bits 0 and 3, which gives S40O1 and S40O4. 0xF801 has bits
    // 0 and 11 to 15, which gives W41O1 and W41O12, while bits 12 to 15 have no box and are
    // dropped.
    QCOMPARE(checked, (QStringList { u"S40O1"_s, u"S40O4"_s, u"W41O1"_s, u"W41O12"_s }));

    for (QCheckBox *box : boxes)
        box->setChecked(true);
    m_requests.clear();
    // With every box ticked, forced sleep is among them, so the command asks first. The default
    // answer Yes from init() lets it go on.
    click(u"BtnSwitchSET"_s);
    QCOMPARE(writes(), (Writes { { 40, 0x000F }, { 41, 0x0FFF }, { 42, 0x0FFF } }));
    QCOMPARE(pack().reg(40), quint16(0x000F));
    QCOMPARE(pack().reg(42), quint16(0x0FFF));
}

void tst_ControlPage::switchReadTimeoutKeepsSetRefused()
{
    click(u"BtnGetSwich"_s);
    QVERIFY(widget(u"S40O1"_s)->isEnabled());

    SimFaults silent;
    silent.silent = true;
    pack().setFaults(silent);
    // The earlier successful read does not count any more: the failed one greys the boxes out
    // again, and a set is refused as if nothing had been read.
    click(u"BtnGetSwich"_s);
    QVERIFY(!widget(u"S40O1"_s)->isEnabled());
    QVERIFY(!widget(u"B42O12"_s)->isEnabled());
    m_requests.clear();
    click(u"BtnSwitchSET"_s);
    QCOMPARE(m_f->messages, QStringList { u"Please Read one Switch Data!"_s });
    QVERIFY(m_requests.isEmpty());
}

void tst_ControlPage::switchesThatCutOffAskFirst_data()
{
    QTest::addColumn<int>("switches"); // S40O1..S40O4 as bits 0..3
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("actions");
    // S40O1 is the charge MOSFET, S40O2 the discharge MOSFET, S40O3 forced sleep and S40O4 the
    // buzzer. A question is due when either of the first two is off or the third is on. 0x9 has
    // bits 0 and 3, so just the discharge MOSFET is off.
    QTest::newRow("both MOSFETs on") << 0x3 << false << QStringList {};
    QTest::newRow("and the buzzer") << 0xB << false << QStringList {};
    QTest::newRow("charge MOSFET off") << 0x2 << false << QStringList { u"关闭充电MOSFET"_s };
    QTest::newRow("discharge MOSFET off") << 0x9 << false << QStringList { u"关闭放电MOSFET"_s };
    QTest::newRow("forced sleep") << 0x7 << false << QStringList { u"强制休眠"_s };
    QTest::newRow("all three") << 0x4 << false
                               << QStringList { u"关闭充电MOSFET"_s, u"关闭放电MOSFET"_s, u"强制休眠"_s };
    QTest::newRow("English") << 0x5 << true << QStringList { u"Discharge MOSFET off"_s, u"Forced sleep"_s };
}

void tst_ControlPage::switchesThatCutOffAskFirst()
{
    QFETCH(int, switches);
    QFETCH(bool, english);
    QFETCH(QStringList, actions);
    m_f->setEnglish(english);
    click(u"BtnGetSwich"_s);
    for (int bit = 0; bit < 4; ++bit)
        widget<QCheckBox>(u"S40O%1"_s.arg(bit + 1))->setChecked(switches >> bit & 1);
    m_requests.clear();
    m_answer = QMessageBox::No;
    click(u"BtnSwitchSET"_s);
    if (actions.isEmpty()) {
        QVERIFY(m_f->messages.isEmpty());
        // value(0) gives an empty Write when nothing was sent, so the comparison fails with a
        // message instead of reading past the list.
        QCOMPARE(writes().value(0), (Write { 40, switches }));
        return;
    }
    const QString entry = m_port + u"-Pack1"_s;
    const QString question = english
        ? u"Apply to %1:\r%2\rThis acts at once and cuts the pack off its charger or load!"_s
        : u"确定对 %1 执行以下操作吗？\r%2\r操作立即生效，电池包将断开充电或放电回路！"_s;
    QCOMPARE(m_f->messages, QStringList { question.arg(entry, actions.join(u'\r')) });
    QVERIFY(m_requests.isEmpty());

    m_answer = QMessageBox::Yes;
    click(u"BtnSwitchSET"_s);
    QCOMPARE(writes().size(), 3);
    QCOMPARE(writes().first(), (Write { 40, switches }));
    QCOMPARE(pack().reg(40), quint16(switches));
}

void tst_ControlPage::serialNumber()
{
    // The buttons count the digits at the end up or down and keep their width: 0999 goes to 1000,
    // then two steps down give 0998. The spaces around the entry are dropped.
    edit(u"SerialNO2"_s)->setText(u"  CV-TEST-0999  "_s);
    click(u"cxButton35"_s);
    QCOMPARE(edit(u"SerialNO2"_s)->text(), u"CV-TEST-1000"_s);
    click(u"cxButton36"_s);
    click(u"cxButton36"_s);
    QCOMPARE(edit(u"SerialNO2"_s)->text(), u"CV-TEST-0998"_s);
    QVERIFY(m_requests.isEmpty());

    click(u"B170B"_s);
    QVERIFY(waitForRequests(1));
    // The number fills a fixed 16 bytes, registers 120 to 127. Its 12 characters are followed by
    // four zero bytes, which must not show up when it is read back.
    QCOMPARE(m_requests.first(),
             ModbusFrame::setFrame(1, 120, QByteArray("CV-TEST-0998") + QByteArray(4, '\0')));
    QTRY_COMPARE(pack().reg(127), quint16(0));

    edit(u"SerialNO1"_s)->clear();
    edit(u"SerialNO2"_s)->clear();
    click(u"B170A"_s);
    QCOMPARE(edit(u"SerialNO1"_s)->text(), u"CV-TEST-0998"_s);
    QCOMPARE(edit(u"SerialNO2"_s)->text(), u"CV-TEST-0998"_s);
    QVERIFY(m_f->messages.isEmpty());
}

void tst_ControlPage::writesAcknowledged_data()
{
    QTest::addColumn<QString>("first"); // clicked before, when the command needs a read
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("entries"); // field, text, field, text...
    QTest::newRow("cycle count set frame, then writes")
        << QString() << u"B3137B"_s
        << QStringList { u"PE30"_s, u"70000"_s, u"PE101"_s, u"100"_s, u"PE21"_s, u"50"_s };
    QTest::newRow("storage intervals set frame")
        << QString() << u"BTN42B"_s << QStringList { u"PE187A"_s, u"300"_s, u"PE187B"_s, u"30"_s };
    QTest::newRow("serial number set frame")
        << QString() << u"B170B"_s << QStringList { u"SerialNO2"_s, u"CV-TEST-0001"_s };
    QTest::newRow("clock set frame") << QString() << u"B153B"_s
                                     << QStringList { u"EditSetTime"_s, u"2025-03-09 14:05:30"_s };
    QTest::newRow("switch writes") << u"BtnGetSwich"_s << u"BtnSwitchSET"_s << QStringList {};
}

// The pack's echo of a write is the reply awaited, never a frame dropped in red.
void tst_ControlPage::writesAcknowledged()
{
    QFETCH(QString, first);
    QFETCH(QString, button);
    QFETCH(QStringList, entries);
    for (qsizetype i = 0; i + 1 < entries.size(); i += 2)
        edit(entries.at(i))->setText(entries.at(i + 1));
    if (!first.isEmpty())
        click(first);
    // Emptied so that a text left by the read before cannot pass for the acknowledgement of this
    // write.
    m_f->ctx().statusBar().setPanel3(QString());
    click(button);
    // The echo taken as the reply says so in the status bar (a waited write then says it went well).
    QTRY_VERIFY(m_f->panel3().startsWith(u"Write Pack 1 Data"_s) || m_f->panel3() == u"Write Data OK"_s);
    // An echo that was not matched to its request would show up here as a red line with Dropped in
    // it.
    const QStringList dropped = m_f->redLog.filter(u":Dropped"_s);
    QVERIFY2(dropped.isEmpty(), qPrintable(dropped.join(u'\n')));
    QVERIFY(m_f->messages.isEmpty());
}

void tst_ControlPage::serialNumberRefused_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank") << u"   "_s << u"输入数据不是有效数据！\r数据不能有空值"_s;
    QTest::newRow("17 bytes") << u"ABCDEFGHIJKLMNOPQ"_s << u"输入数据不是有效数据！\r数据长度为16"_s;
    // Nine characters are fewer than 16 but are refused all the same, so the limit counts bytes
    // and not characters.
    QTest::newRow("9 Chinese characters, 18 bytes")
        << u"序列号序列号序列号"_s << u"输入数据不是有效数据！\r数据长度为16"_s;
}

void tst_ControlPage::serialNumberRefused()
{
    QFETCH(QString, entry);
    QFETCH(QString, message);
    edit(u"SerialNO2"_s)->setText(entry);
    click(u"B170B"_s);
    QCOMPARE(m_f->messages, QStringList { message });
    QVERIFY(m_requests.isEmpty());
}

void tst_ControlPage::clock()
{
    // The half-second timer is not running here, so the box keeps what the test puts in.
    edit(u"EditSetTime"_s)->setText(u"2025-03-09 14:05:30"_s);
    click(u"B153B"_s);
    QVERIFY(waitForRequests(1));
    // Date and time go out together as four bytes, registers 45 and 46.
    QCOMPARE(m_requests.first(), ModbusFrame::setFrame(1, 45, QByteArray::fromHex("64D2E15E")));
    QTRY_VERIFY(qAbs(pack().clock().secsTo(QDateTime(QDate(2025, 3, 9), QTime(14, 5, 30)))) < 5);

    edit(u"BMSDateTime"_s)->clear();
    click(u"B153A"_s);
    // The seconds are left out of the comparison, because the pack's clock has moved on since it
    // was set.
    QVERIFY2(edit(u"BMSDateTime"_s)->text().startsWith(u"2025-03-09 14:05:"_s),
             qPrintable(edit(u"BMSDateTime"_s)->text()));
}

void tst_ControlPage::noPackTicked()
{
    widget<DeviceTree>(u"pnCheckTree1"_s)->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
    // The check for a ticked pack must come before a command's own checks. BtnSwitchSET shows
    // this: no switches have been read, yet the message is about the missing device and not about
    // reading first.
    for (const QString &button : { u"B3137A"_s, u"BTN49B"_s, u"BtnSwitchSET"_s, u"B170B"_s, u"B153B"_s }) {
        m_f->messages.clear();
        click(button);
        QCOMPARE(m_f->messages.size(), 1);
        QVERIFY2(m_f->messages.first().startsWith(u"没有选择设备！"_s), qPrintable(button));
    }
    QVERIFY(m_requests.isEmpty());
}

QTEST_MAIN(tst_ControlPage)
#include "tst_controlpage.moc"

// The software settings page: the checks of its entries, and the page itself in the real window.

#include "NamedWidget.h"
#include "base/IniFile.h"
#include "base/Language.h"
#include "engine/EngineThread.h"
#include "params/OperationPassword.h"
#include "settings/SettingsCheck.h"
#include "tests/AwaitTask.h"
#include "ui/common/FieldApplier.h"
#include "ui/shell/TForm_Main.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>
#include <QtWidgets>

#include <memory>

using namespace Qt::Literals::StringLiterals;

using Outcome = SettingsCheck::Outcome;
using Red = std::array<bool, 4>;
// Lets the test tables carry both types as QVariant columns for addColumn() and QFETCH. Red has to
// be an alias here, because the comma in std::array<bool, 4> would split the macro's argument.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Red)

namespace {

// The directory must end in a slash, since the file name is appended to it directly. QFile::copy()
// refuses to overwrite, so the target has to be empty of these names. QVERIFY leaves only this
// helper when a copy fails, but the failure is recorded, and Qt Test then skips the test function
// that init() was preparing.
void copyLanguageFiles(const QString &dir)
{
    for (const QString &name : { u"China.INI"_s, u"English.INI"_s })
        QVERIFY(QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/") + name, dir + name));
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no window or
// file passes from one to the next. The two check tests call SettingsCheck directly and open no
// window; the others start with openWindow() and work the page through its widget names.
class tst_SettingsPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void timingCheck_data();
    void timingCheck();
    void referenceCheck_data();
    void referenceCheck();

    void timingTakenAtOnce();
    void timingRejected();
    void pageChangeRefillsTiming();
    void referenceAndBoot();
    void passwordChange();
    void languageSwitchSurvivesRestart();
    void readMode();

private:
    // Searches the current window on every call. A pointer kept from here dies with its window, so
    // it must not be used after a second openWindow(). The helpers below use the result without a
    // null test, so the names have to exist.
    template<typename T = QWidget> T *widget(const QString &name) const
    {
        return namedWidget<T>(m_window.get(), name);
    }
    QLineEdit *edit(const QString &name) const { return widget<QLineEdit>(name); }
    // The tests look at m_messages and the settings right after this call, so a button's handler
    // has to be done with both before click() returns.
    void click(const QString &name) const { widget<QAbstractButton>(name)->click(); }
    // Pairs names and texts by position; there must be at least as many texts as names.
    void setTexts(const QStringList &names, const QStringList &texts) const
    {
        for (qsizetype i = 0; i < names.size(); ++i)
            edit(names.at(i))->setText(texts.at(i));
    }
    // The result keeps the order of the names passed in, so an expected list must be written in
    // that order too.
    QStringList redOf(const QStringList &names) const
    {
        QStringList red;
        for (const QString &name : names) {
            if (FieldApplier::isFieldRed(edit(name)))
                red << name;
        }
        return red;
    }
    void openWindow();

    // Declared before m_window, so that even without cleanup() the window would be destroyed
    // before its directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<TForm_Main> m_window;
    // Dialog texts in the order shown since the last clear. Tests compare the whole list, so an
    // unexpected extra message fails them as well.
    QStringList m_messages;
    // Same order as the fields in a TimingSettings initializer and the entries of
    // SettingsCheck::timing(): cycle, init, query, set.
    const QStringList m_timingNames { u"SearchTime"_s, u"InitTimeout"_s, u"SearchTimeOut"_s,
                                      u"setTimeout"_s };
};

// A new directory for each test keeps stored settings and passwords from reaching the next one.
// The language files are put in place before any window is created on the path.
void tst_SettingsPage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->path() + u'/';
    copyLanguageFiles(m_path);
}

// The window goes first, because it works on files in the directory that the second line deletes.
void tst_SettingsPage::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

// The responder is installed before FormCreate(), so a question asked during the start is answered
// with Yes instead of waiting for a user. Messages from the start are dropped at the end, and
// tests see only their own. On a second call the new window is constructed while the old one still
// exists; the assignment then destroys the old one, before FormCreate() runs.
void tst_SettingsPage::openWindow()
{
    m_window = std::make_unique<TForm_Main>(m_path);
    m_window->context().dialogs().setResponder(
        [this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            m_messages << text;
            return QMessageBox::Yes;
        });
    finish(m_window->FormCreate());
    m_window->show();
    m_messages.clear();
}

void tst_SettingsPage::timingCheck_data()
{
    QTest::addColumn<QStringList>("entries"); // polling cycle, init, query, set
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<Red>("red");
    // Both lower limits are inclusive: 1500 for the cycle and 400 for the time-outs.
    QTest::newRow("lowest accepted") << QStringList { u"1500"_s, u"400"_s, u"400"_s, u"400"_s }
                                     << Outcome::Accepted << Red {};
    QTest::newRow("cycle 1499") << QStringList { u"1499"_s, u"400"_s, u"400"_s, u"400"_s }
                                << Outcome::PollCycleBelowMinimum << Red { true, false, false, false };
    // 800 lies between 400 and the cycle of 1000, so nothing but the cycle's own minimum can
    // refuse this row.
    QTest::newRow("cycle 1000, time-outs 800: the 1500 check")
        << QStringList { u"1000"_s, u"800"_s, u"800"_s, u"800"_s } << Outcome::PollCycleBelowMinimum
        << Red { true, false, false, false };
    // Only the query and set time-outs are held against the cycle; init may be 5000 with a cycle
    // of 3000.
    QTest::newRow("init above the cycle is allowed")
        << QStringList { u"3000"_s, u"5000"_s, u"500"_s, u"500"_s } << Outcome::Accepted << Red {};
    QTest::newRow("query above the cycle")
        << QStringList { u"2000"_s, u"500"_s, u"2001"_s, u"500"_s } << Outcome::TimeoutAbovePollCycle
        << Red { false, false, true, false };
    // Two rules are broken here: 2500 exceeds the cycle of 2000, while 100 and 300 are under 400.
    // Only the entry that breaks the first rule turns red.
    QTest::newRow("above the cycle comes before below 400")
        << QStringList { u"2000"_s, u"100"_s, u"300"_s, u"2500"_s } << Outcome::TimeoutAbovePollCycle
        << Red { false, false, false, true };
    // Every entry under the minimum is marked, not just the first, and init at 399 is not exempt
    // from this rule.
    QTest::newRow("three below 400") << QStringList { u"2000"_s, u"399"_s, u"100"_s, u"0"_s }
                                     << Outcome::TimeoutBelowMinimum << Red { false, true, true, true };
    // Blanks around a number are accepted, so " 400 " stays unmarked, while a decimal point or an
    // empty entry is refused.
    QTest::newRow("not integers") << QStringList { u"1500.0"_s, u""_s, u"abc"_s, u" 400 "_s }
                                  << Outcome::NotInteger << Red { true, true, true, false };
    // 99999999999 is above the int maximum of 2147483647, so it counts as not an integer rather
    // than as a large cycle.
    QTest::newRow("beyond int") << QStringList { u"99999999999"_s, u"400"_s, u"400"_s, u"400"_s }
                                << Outcome::NotInteger << Red { true, false, false, false };
}

void tst_SettingsPage::timingCheck()
{
    QFETCH(QStringList, entries);
    QFETCH(Outcome, outcome);
    QFETCH(Red, red);
    const SettingsCheck::Result result
        = SettingsCheck::timing({ entries[0], entries[1], entries[2], entries[3] });
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.red, red);
    // Values are compared for accepted rows only; a refused entry such as "abc" has no number to
    // compare with.
    if (outcome == Outcome::Accepted) {
        for (int i = 0; i < 4; ++i)
            QCOMPARE(result.values[size_t(i)], entries[i].toInt());
    }
}

void tst_SettingsPage::referenceCheck_data()
{
    QTest::addColumn<QStringList>(
        "entries"); // cell reference, cell deviation, temp reference, temp deviation
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<Red>("red");
    // A deviation may equal its reference; the next row goes one higher, 3201 against 3200, and is
    // refused.
    QTest::newRow("deviation equal to reference")
        << QStringList { u"3200"_s, u"3200"_s, u"17"_s, u"17"_s } << Outcome::Accepted << Red {};
    QTest::newRow("cell deviation above")
        << QStringList { u"3200"_s, u"3201"_s, u"17"_s, u"1"_s } << Outcome::DeviationAboveReference
        << Red { false, true, false, false };
    // The comparison is signed: a deviation of 0 is above a reference of -5. Both pairs are
    // checked, so both deviations turn red.
    QTest::newRow("both above") << QStringList { u"10"_s, u"11"_s, u"-5"_s, u"0"_s }
                                << Outcome::DeviationAboveReference << Red { false, true, false, true };
    QTest::newRow("not an integer") << QStringList { u"3.2"_s, u"10"_s, u"17"_s, u"1"_s }
                                    << Outcome::NotInteger << Red { true, false, false, false };
}

// The parsed values are not compared here; referenceAndBoot() follows them into the settings.
void tst_SettingsPage::referenceCheck()
{
    QFETCH(QStringList, entries);
    QFETCH(Outcome, outcome);
    QFETCH(Red, red);
    const SettingsCheck::Result result
        = SettingsCheck::reference({ entries[0], entries[1], entries[2], entries[3] });
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.red, red);
}

void tst_SettingsPage::timingTakenAtOnce()
{
    openWindow();
    // Four different numbers, so two swapped fields would show up. They sit on the permitted
    // edges: the cycle at 1500, query at 400, and init above the cycle.
    setTexts(m_timingNames, { u"1500"_s, u"5000"_s, u"400"_s, u"450"_s });
    click(u"BtnPamaterSet"_s);
    QCOMPARE(m_messages, QStringList { u"参数设置成功！"_s });
    const TimingSettings &t = m_window->settings().timing;
    QCOMPARE(t, (TimingSettings { 1500, 5000, 400, 450 }));
    // The engine's next waits use them.
    const auto engineTiming
        = [this] { return m_window->context().engine().call([](Engine &e) { return e.timing(); }); };
    // Asks the engine itself, since the window's settings alone would not prove that the values
    // were passed on.
    QCOMPARE(engineTiming(), (TimingSettings { 1500, 5000, 400, 450 }));
    QCOMPARE(redOf(m_timingNames), QStringList());
}

void tst_SettingsPage::timingRejected()
{
    openWindow();
    // A copy, not a reference; otherwise the comparison at the end would hold the settings against
    // themselves.
    const TimingSettings before = m_window->settings().timing;
    // Two entries that are not integers: a message for each, both red.
    setTexts(m_timingNames, { u"x"_s, u"500"_s, u"500"_s, u"5.5"_s });
    click(u"BtnPamaterSet"_s);
    QCOMPARE(m_messages, QStringList(2, u"数据不合法，请重新输入"_s));
    QCOMPARE(redOf(m_timingNames), (QStringList { u"SearchTime"_s, u"setTimeout"_s }));

    // Corrected, but the cycle is too short: only the cycle stays red.
    m_messages.clear();
    setTexts(m_timingNames, { u"1499"_s, u"400"_s, u"400"_s, u"400"_s });
    click(u"BtnPamaterSet"_s);
    QCOMPARE(m_messages, QStringList { u"轮询参数，不能低于1500\r请修改后再设置！"_s });
    QCOMPARE(redOf(m_timingNames), QStringList { u"SearchTime"_s });
    // The first attempt also held two valid entries of 500. A refusal has to leave all four
    // settings alone, not take over the good ones.
    QCOMPARE(m_window->settings().timing, before);
    QCOMPARE(m_window->context().engine().call([](Engine &e) { return e.timing(); }).stateQueryTimeout,
             before.stateQueryTimeout);
}

void tst_SettingsPage::pageChangeRefillsTiming()
{
    openWindow();
    auto *pages = widget<QTabWidget>(u"cxPageControl1"_s);
    // Changes the setting behind the page's back, while the field gets a different, unsaved 9999.
    // The refill must show 4321 and drop what was typed.
    m_window->settings().timing.pollCycle = 4321;
    edit(u"SearchTime"_s)->setText(u"9999"_s);
    // QTabWidget reports a change only when the index really differs, so page 6 must not be the
    // current one already.
    pages->setCurrentIndex(6);
    QCOMPARE(edit(u"SearchTime"_s)->text(), u"4321"_s);
    QCOMPARE(edit(u"setTimeout"_s)->text(),
             QString::number(m_window->settings().timing.setParametersTimeout));
}

void tst_SettingsPage::referenceAndBoot()
{
    openWindow();
    const QStringList names { u"EDITCELLJZ"_s, u"EDITCELLPC"_s, u"EDITTEMPJZ"_s, u"EDITTEMPPC"_s };
    setTexts(names, { u"3200"_s, u"3201"_s, u"25"_s, u"3"_s });
    widget<QCheckBox>(u"CCJZIS"_s)->setChecked(true);
    click(u"BTNJZSET"_s);
    QCOMPARE(m_messages, QStringList { u"偏差参数，不能大于基准参数\r请修改后再设置！"_s });
    QCOMPARE(redOf(names), QStringList { u"EDITCELLPC"_s });
    // The box was ticked before the click, but a refused deviation must keep the tick out of the
    // settings as well.
    QVERIFY(!m_window->settings().referenceCheck);

    // A cell the live view marked: taking new references makes it black again.
    QLineEdit *cell = edit(u"MVCELL01"_s);
    QPalette marked = cell->palette();
    marked.setColor(QPalette::Text, Qt::red);
    cell->setPalette(marked);

    m_messages.clear();
    edit(u"EDITCELLPC"_s)->setText(u"3200"_s);
    click(u"BTNJZSET"_s);
    QCOMPARE(m_messages, QStringList { u"参数设置成功！"_s });
    QCOMPARE(redOf(names), QStringList());
    QCOMPARE(cell->palette().color(QPalette::Text), QColor(Qt::black));
    // A reference to the live settings, so the checks after the later click on Btnboot see the new
    // state.
    const ProgramSettings &s = m_window->settings();
    QCOMPARE(s.cellReference, 3200);
    QCOMPARE(s.cellTolerance, 3200);
    QCOMPARE(s.tempReference, 25);
    QCOMPARE(s.tempTolerance, 3);
    QVERIFY(s.referenceCheck);

    m_messages.clear();
    widget<QCheckBox>(u"BOOTIS"_s)->setChecked(true);
    // Ticking the box alone changes nothing; the setting follows only when the button is clicked.
    QVERIFY(!s.searchAtStart);
    click(u"Btnboot"_s);
    QCOMPARE(m_messages, QStringList { u"启动参数设置成功！"_s });
    QVERIFY(s.searchAtStart);
}

void tst_SettingsPage::passwordChange()
{
    openWindow();
    const QString ini = m_window->context().programIni();
    // Gives the file a known password, so the steps below can be right or wrong about the old one.
    QVERIFY(OperationPassword::storeInIni(ini, u"old secret"_s));
    QCOMPARE(edit(u"Password1"_s)->echoMode(), QLineEdit::Password);
    QCOMPARE(edit(u"Password2"_s)->echoMode(), QLineEdit::Password);

    struct Step
    {
        QString oldEntry;
        QString newEntry;
        QString message;
    };
    // Three blanks count as an empty new password, even with the right old one. The last step has
    // blanks around both entries and still succeeds. It has to stay last: after it "old secret" is
    // no longer valid, and the other steps rely on that password.
    const Step steps[] = {
        { u"old secret"_s, u"   "_s, u"密码输入不正确！\r数据密码不能为空值"_s },
        { u"wrong"_s, u"new pass"_s, u"原密码输入不正确！\r请与软件管理员联系"_s },
        { u" old secret "_s, u"  new pass  "_s, u"密码修改成功"_s },
    };
    for (const Step &step : steps) {
        m_messages.clear();
        edit(u"Password1"_s)->setText(step.oldEntry);
        edit(u"Password2"_s)->setText(step.newEntry);
        click(u"BtnPassWord"_s);
        QCOMPARE(m_messages, QStringList { step.message });
        // After a refused step the old password must still be the stored one.
        if (step.message != u"密码修改成功")
            QVERIFY(OperationPassword::verifyWithIni(u"old secret"_s, ini));
    }
    // Stored at once, without the blanks, and only as a hash.
    QVERIFY(OperationPassword::verifyWithIni(u"new pass"_s, ini));
    QVERIFY(!OperationPassword::verifyWithIni(u"old secret"_s, ini));
    {
        // Closed again before the next save: on Windows a file held open cannot be replaced.
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("new pass"));
    }

    // The new password is what the next change asks for.
    m_messages.clear();
    edit(u"Password1"_s)->setText(u"new pass"_s);
    edit(u"Password2"_s)->setText(u"third"_s);
    click(u"BtnPassWord"_s);
    QCOMPARE(m_messages, QStringList { u"密码修改成功"_s });
}

void tst_SettingsPage::languageSwitchSurvivesRestart()
{
    openWindow();
    const Language english(m_path, u"English"_s);
    const Language chinese(m_path, u"China"_s);
    // The lambdas look the widget up at each call, so they still work after the window is replaced
    // further down. rc1 and rc2 belong to the first window and are not used after that.
    const auto caption = [this] { return widget<QGroupBox>(u"SSSERCHGROUP"_s)->title(); };
    const auto readCaption = [this] { return widget<QPushButton>(u"B3137A"_s)->text(); };
    auto *rc1 = widget<QRadioButton>(u"RC1"_s);
    auto *rc2 = widget<QRadioButton>(u"RC2"_s);
    // Qt's own buttons and dialogs speak the program's language too.
    const auto qtCancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    QVERIFY(rc1->isChecked());
    QCOMPARE(rc1->text(), u"中文"_s);
    QCOMPARE(caption(), chinese.text(u"SOFTSETUP"_s, u"SSSERCHGROUP"_s));
    QCOMPARE(qtCancel(), u"取消"_s);

    rc2->click();
    QCOMPARE(m_window->settings().languageName, u"English"_s);
    QCOMPARE(caption(), english.text(u"SOFTSETUP"_s, u"SSSERCHGROUP"_s));
    // The button is named B3137A, but its caption comes from the key B170A.
    QCOMPARE(readCaption(), english.text(u"BMSCONTROL"_s, u"B170A"_s));
    QCOMPARE(rc2->text(), u"English"_s);
    // Guards the comparisons above: if both languages had the same caption, they would pass
    // without any switch.
    QVERIFY(caption() != chinese.text(u"SOFTSETUP"_s, u"SSSERCHGROUP"_s));
    QCOMPARE(qtCancel(), u"Cancel"_s);
    click(u"Btnboot"_s);
    QCOMPARE(m_messages, QStringList { u"Boot parameter set successfully!"_s });

    // The page shown at the close comes back with the window.
    auto *pages = m_window->findChild<QTabWidget *>();
    pages->setCurrentIndex(4);
    m_window->shutDown();
    // The second window gets the same m_path, so the language and the page have to survive the end
    // of the first.
    openWindow();
    QCOMPARE(m_window->findChild<QTabWidget *>()->currentIndex(), 4);
    QCOMPARE(m_window->settings().languageName, u"English"_s);
    QVERIFY(widget<QRadioButton>(u"RC2"_s)->isChecked());
    QCOMPARE(caption(), english.text(u"SOFTSETUP"_s, u"SSSERCHGROUP"_s));

    // Switching must also work in a window that started in English, not just away from the
    // starting language.
    widget<QRadioButton>(u"RC1"_s)->click();
    QCOMPARE(caption(), chinese.text(u"SOFTSETUP"_s, u"SSSERCHGROUP"_s));
    QCOMPARE(readCaption(), chinese.text(u"BMSCONTROL"_s, u"B170A"_s));
    QCOMPARE(m_window->settings().languageName, u"China"_s);
    QCOMPARE(qtCancel(), u"取消"_s);
}

// With no stored choice RC3 is the one checked. The setting holds the mode as text, "3" or "4",
// and both directions are tried.
void tst_SettingsPage::readMode()
{
    openWindow();
    QVERIFY(widget<QRadioButton>(u"RC3"_s)->isChecked());
    widget<QRadioButton>(u"RC4"_s)->click();
    QCOMPARE(m_window->settings().readMode, u"4"_s);
    widget<QRadioButton>(u"RC3"_s)->click();
    QCOMPARE(m_window->settings().readMode, u"3"_s);
}

// QTEST_MAIN creates a QApplication because the widgets module is included above; the moc file
// follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_SettingsPage)
#include "tst_settingspage.moc"

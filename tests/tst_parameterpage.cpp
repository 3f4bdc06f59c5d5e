// The parameter page against the pack simulator: the real window, its widgets and serial port on the
// slave side of a pseudo-terminal, the limits file and the settings file in the program's folder.

#include "NamedWidget.h"
#include "TestFiles.h"
#include "base/IniFile.h"
#include "link/ModbusFrame.h"
#include "link/SerialLink.h"
#include "pack/RegisterMap.h"
#include "params/OperationPassword.h"
#include "params/ThresholdProfile.h"
#include "sim/PackSimulator.h"
#include "ui/common/FieldApplier.h"
#include "ui/devices/DeviceTree.h"
#include "ui/monitor/Monitor.h"
#include "ui/params/ParameterPage.h"
#include "ui/params/ProfileResultDialog.h"
#include "ui/shell/TForm_Main.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <QtWidgets>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The upper-case letters and the inner blank matter: password_data() holds that another case is
// refused, while blanks around the entry are ignored.
const QString Password = u"Op-Pass 1"_s;

// One register write as seen on the wire. The defaulted comparison is what lets QCOMPARE check a
// whole list of writes, order and repeats included.
struct Write
{
    int reg;
    int value;
    friend bool operator==(const Write &, const Write &) = default;
};

// Qt Test finds this overload through the argument's namespace and uses it to print a mismatch as
// "62=2600". The text is allocated for the caller, which frees it, so nothing static may be
// returned here.
char *toString(const Write &w)
{
    return QTest::toString(u"%1=%2"_s.arg(w.reg).arg(w.value));
}

// One row of a full write: what is typed, what the register receives, what a read shows afterwards.
struct Entry
{
    const char *field;
    const char *typed;
    int raw;
    const char *shown;
};

// The rows stand in the order in which the page sends them, because fullWriteReadsBack() builds
// its expected list by walking this table. Voltages of cells are scaled by 1000, pack voltages and
// currents by 100, and temperatures are stored 50 higher: "3" becomes 53, "-40" becomes 10, and
// "-60" becomes -10, which is 65526 in 16 bits. The "51.005" row has a digit too many: 5100 is
// sent and "51.00" comes back.
constexpr Entry FullWrite[] = {
    { "PE113", "2.95", 2950, "2.950" },
    { "PE114", "2.65", 2650, "2.650" },
    { "PE115", "3.05", 3050, "3.050" },
    { "PE116", "47.2", 4720, "47.20" },
    { "PE117", "42.4", 4240, "42.40" },
    { "PE118", "48.8", 4880, "48.80" },
    { "PE119", "3.58", 3580, "3.580" },
    { "PE120", "3.66", 3660, "3.660" },
    { "PE121", "3.38", 3380, "3.380" },
    { "PE122", "52.10", 5210, "52.10" },
    { "PE123", "53.5", 5350, "53.50" },
    { "PE124", "51.005", 5100, "51.00" },
    { "PE127", "100.5", 10050, "100.50" },
    { "PE128", "12", 12, "12" },
    { "PE129", "150.7", 15070, "150.70" },
    { "PE130", "3", 3, "3" },
    { "PE131", "30", 30, "30" },
    { "PE132", "4", 4, "4" },
    { "PE133", "120", 12000, "120.00" },
    { "PE134", "8", 8, "8" },
    { "PE135", "180.25", 18025, "180.25" },
    { "PE136", "1", 1, "1" },
    { "PE137", "45", 45, "45" },
    { "PE138", "2", 2, "2" },
    { "PE141", "3", 53, "3" },
    { "PE142", "-1", 49, "-1" },
    { "PE143", "6", 56, "6" },
    { "PE144", "48", 98, "48" },
    { "PE145", "53", 103, "53" },
    { "PE146", "43", 93, "43" },
    { "PE147", "-10", 40, "-10" },
    { "PE148", "-25", 25, "-25" },
    { "PE149", "-6", 44, "-6" },
    { "PE150", "56", 106, "56" },
    { "PE151", "61", 111, "61" },
    { "PE152", "49", 99, "49" },
    { "PE153", "80", 130, "80" },
    { "PE154", "95", 145, "95" },
    { "PE155", "70", 120, "70" },
    { "PE108", "3.45", 3450, "3.450" },
    { "PE109", "25", 25, "25" },
    { "PE110", "15", 15, "15" },
    { "PE133N", "58", 108, "58" },
    { "PE134N", "63", 113, "63" },
    { "PE135N", "52", 102, "52" },
    { "PE130N", "-40", 10, "-40" },
    { "PE131N", "-60", 65526, "-60" },
    { "PE132N", "-30", 20, "-30" },
    { "PE128N", "-5", 45, "-5" },
    { "PE129N", "8", 58, "8" },
    { "PE136N", "1", 1, "" }, // outside every read
    { "PE137N", "0", 0, "" },
};

} // namespace

using Writes = QList<Write>;

// Each test, and each row of a data-driven one, gets its own simulator and main window from
// init(). A test fills fields, ticks groups and presses a button through click() or
// profileAction(), which return once the command has ended. It then checks the frames in
// m_requests, the dialog texts in m_messages, the password prompts in m_prompts, and the registers
// of the simulated pack. The folder m_dir is shared by all tests, so files left in it outlive a
// test unless something rewrites them.
class tst_ParameterPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void designLayout();
    void selectAll();
    void preconditions_data();
    void preconditions();
    void readBack_data();
    void readBack();
    void fullWriteReadsBack();
    void failingGroupWritesNothing();
    void password_data();
    void password();
    void passwordDialog_data();
    void passwordDialog();
    void timeoutInTheMiddle();
    void restoreWithSilentPack();
    void restoreWithAnsweringPack();
    void portThatDoesNotOpen();
    void profileSaveAndLoadRoundTrip();
    void profileCompareMarksAndLists();
    void profileCompareAsksBeforeOverwritingEdits();
    void f5Reads();
    void profileAppliedToThreePacks();
    void profileFaultsSendNothing();
    void profileApplyClearsCompareMarks();
    void profileOfAnotherModelAsksFirst();

private:
    template<typename T = QWidget> T *widget(const QString &name) const
    {
        return namedWidget<T>(m_window.get(), name);
    }
    QLineEdit *edit(const QString &name) const { return widget<QLineEdit>(name); }
    // A button's command runs on after the click: the test goes on when it has ended.
    void click(const QString &name) const
    {
        // A disabled button ignores click(), so a test that presses one sees no command at all
        // rather than an error.
        widget<QAbstractButton>(name)->click();
        settle();
    }
    // Until the commands that buttons started have ended (their requests end in signals).
    void settle() const
    {
        // Waiting this way keeps the event loop turning, which the commands need to make progress.
        // After 60 seconds qFatal() ends the whole run; a QVERIFY here would by default leave just
        // this helper and let the test go on with a command still pending.
        if (!QTest::qWaitFor([this] { return m_window->context().commands().commandsRunning() == 0; }, 60000))
            qFatal("a command did not end");
    }
    // Sets the state without the clicked signal of a real press. Where the operator's press itself
    // matters, as for PC00, the tests use click().
    void tick(const QString &name, bool ticked = true) const { widget<QCheckBox>(name)->setChecked(ticked); }
    ParameterPage *page() const { return widget<ParameterPage>(u"cxTabSheet3"_s); }
    // The first argument is the index of the port, the second the pack's address on it. This is
    // the one pack that init() creates; tests that add others reach them through m_sim.
    SimPack &pack() const { return m_sim->pack(0, 1); }
    // Whether polling goes on is part of what the tests hold about each way a command can end: a
    // refused precondition leaves it running, a refused limit or password leaves it stopped.
    bool monitoring() const { return m_window->findChild<Monitor *>()->isRunning(); }
    QString panel3() const { return widget<QLabel>(u"BarInfoPanel3"_s)->text(); }
    // The single-register writes the pack received, in order.
    Writes writes() const;
    // Read requests the pack received, as "start+count".
    QStringList reads() const;
    void makeWindow();
    // An empty optional writes a settings file without any password key, which is a case of its
    // own in password().
    void setStoredPassword(const std::optional<QString> &value);
    void answerPassword(const QString &entry);
    void setLimit(const QString &section, int min, int max);
    // The read and write time-outs, as the settings page applies them.
    void setTimeouts(int readMs, int writeMs);
    // Profile files: the chooser answers with this one, written with this text unless it is empty.
    QString useProfile(const QString &text = {});
    // Same contract as click() for the entries of the profile menu: it returns when the command
    // has ended, and a disabled action does nothing.
    void profileAction(const QString &name) const
    {
        widget<QAction>(name)->trigger();
        settle();
    }

    // Lives as long as the test object. init() renews the limits file and setStoredPassword()
    // renews the settings file, but profile.ini stays as the last test left it.
    QTemporaryDir m_dir;
    QString m_storedForm;
    std::unique_ptr<PackSimulator> m_sim;
    std::unique_ptr<TForm_Main> m_window;
    // Path of the slave side of the simulator's pseudo-terminal. The window opens it like a serial
    // port, and it also appears in node names and dialog texts, so expected messages are built
    // from it.
    QString m_port;
    // Texts of all dialogs the window raised, questions as well as notices, in order. A test that
    // expects silence checks that it is empty.
    QStringList m_messages;
    // What a Yes/No question is answered.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    // Raw request frames from every pack on the port, in the order heard, including those that a
    // silent pack leaves unanswered.
    QList<QByteArray> m_requests;
    // Counts how often the password was asked for, which shows both that a refusal came before the
    // prompt and that one entry covers a whole command.
    int m_prompts = 0;
};

void tst_ParameterPage::initTestCase()
{
    // Computed once for the run; makeWindow() writes it into the settings file for every test.
    m_storedForm = OperationPassword::makeStoredForm(Password);
}

// The order matters: the files must be in place before the window is built on their folder, the
// port must be open before makeWindow() adds its path to the device tree, and the password answer
// needs the page, which exists only with the window.
void tst_ParameterPage::init()
{
    m_messages.clear();
    m_requests.clear();
    m_prompts = 0;

    const QString limits = m_dir.filePath(u"Parameters.INI"_s);
    // QFile::copy() refuses to overwrite, so the file from the test before, perhaps changed by
    // setLimit(), has to go first.
    QFile::remove(limits);
    QVERIFY(QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/Parameters.INI"), limits));
    // The copy takes over the permissions of its source. Made writable here, it can be changed by
    // setLimit() even when the source tree is read-only.
    QFile::setPermissions(limits, QFile::ReadOwner | QFile::WriteOwner);

    // The result is ignored on purpose of the repeat runs: from the second test on the file is
    // already there and the copy returns false.
    QFile::copy(QStringLiteral(CELLVANE_SOURCE_DIR "/data/China.INI"), m_dir.filePath(u"China.INI"_s));

    m_sim = std::make_unique<PackSimulator>();
    m_sim->setAdvanceInterval(0);
    SimPort &port = m_sim->addPort({ 1 });
    QVERIFY2(port.isOpen(), qPrintable(port.errorString()));
    m_port = port.slavePath();
    pack().setLiveFrozen(true);
    // The connection ends with the simulator in cleanup(), so frames are not recorded twice in
    // later tests. Port and address are dropped because the address is also the first byte of the
    // frame.
    connect(m_sim.get(), &PackSimulator::requestReceived, this,
            [this](int, int, const QByteArray &request) { m_requests.append(request); });

    makeWindow();
    answerPassword(Password);
}

// Needs m_port. Also called by passwordDialog() to get a window whose password prompt has not been
// replaced.
void tst_ParameterPage::makeWindow()
{
    m_window = std::make_unique<TForm_Main>(m_dir.path() + u'/');
    // Comes after the window is built because the window's context supplies the path of the
    // settings file. The tests thus depend on the password being read when a command asks for it,
    // not at start-up.
    setStoredPassword(m_storedForm);
    m_window->context().dialogs().setResponder(
        [this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons buttons) {
            m_messages << text;
            // A dialog that offers Yes is a question and gets m_answer; any other is a notice and
            // is closed with OK. No real message box appears, so no test can hang on one.
            return buttons.testFlag(QMessageBox::Yes) ? m_answer : QMessageBox::Ok;
        });
    setTimeouts(2000, 2000);
    m_window->settings().timing.pollCycle = 600000; // no poll gets between the page's requests
    auto *tree = widget<DeviceTree>(u"pnCheckTree1"_s);
    // The number in the node's name is the pack's address, so "Pack1" leads to the pack that
    // init() put at address 1. It starts ticked, which meets the page's demand for exactly one
    // chosen pack.
    tree->addPackNode(tree->addPortNode(m_port), u"Pack1"_s)->setCheckState(0, Qt::Checked);
}

void tst_ParameterPage::cleanup()
{
    // The window goes first, while the port it may still hold open exists; the simulator with its
    // pseudo-terminal follows.
    m_window.reset();
    m_sim.reset();
}

void tst_ParameterPage::setStoredPassword(const std::optional<QString> &value)
{
    const QString path = m_window->context().programIni();
    // Starting from no file keeps a password key of an earlier test from surviving when the value
    // is absent.
    QFile::remove(path);
    IniFile ini(path);
    ini.writeString(u"CONFIG"_s, u"VERISON"_s, u"China"_s);
    if (value)
        ini.writeString(u"CONFIG"_s, u"Password"_s, *value);
    QVERIFY(ini.save());
}

// Replaces the page's dialog with a fixed reply. The entry is captured by value because the prompt
// is called long after this function has returned. An empty entry is also what a closed prompt
// amounts to.
void tst_ParameterPage::answerPassword(const QString &entry)
{
    page()->setPasswordPrompt([this, entry] {
        ++m_prompts;
        return entry;
    });
}

// Changes the limits file in the test's folder while the window is already up. Both bounds are
// plain integers in the unit of the file; other tests get the shipped limits back through init().
void tst_ParameterPage::setLimit(const QString &section, int min, int max)
{
    IniFile ini(m_dir.filePath(u"Parameters.INI"_s));
    ini.writeInteger(section, u"min"_s, min);
    ini.writeInteger(section, u"max"_s, max);
    QVERIFY(ini.save());
}

void tst_ParameterPage::setTimeouts(int readMs, int writeMs)
{
    // A reference to the window's own settings, so the new values are in place when syncEngine()
    // passes them on.
    TimingSettings &timing = m_window->settings().timing;
    timing.stateQueryTimeout = readMs;
    timing.setParametersTimeout = writeMs;
    m_window->context().syncEngine();
}

// With text, the file is replaced; without, it is left as it is, which suits a test that saves
// first. The path is returned for messages that name the file.
QString tst_ParameterPage::useProfile(const QString &text)
{
    const QString path = m_dir.filePath(u"profile.ini"_s);
    if (!text.isEmpty())
        writeAll(path, text.toUtf8());
    // The purpose of the choice is ignored, so saving and loading meet the same file. That is what
    // makes the round trip possible.
    page()->setFileChooser([path](ParameterPage::FileUse) { return path; });
    return path;
}

// Covers the frames of every pack, not of pack 1 alone, which matters once a test has added
// others.
Writes tst_ParameterPage::writes() const
{
    Writes out;
    for (const QByteArray &r : m_requests) {
        // In a write request the function code is byte 1, the start register bytes 2 and 3, the
        // count bytes 4 and 5, and the first value begins at byte 7 after the byte count. Asking
        // for a count of 1 leaves out the clock, which goes out as two registers at once. The cast
        // is needed because at() returns a char that may be signed.
        if (quint8(r.at(1)) == ModbusFrame::WriteMultiple && ModbusFrame::word(r, 4) == 1)
            out.append({ ModbusFrame::word(r, 2), ModbusFrame::word(r, 7) });
    }
    return out;
}

QStringList tst_ParameterPage::reads() const
{
    QStringList out;
    for (const QByteArray &r : m_requests) {
        // The request shown as "45+91" covers registers 45 to 135, and "45+60" covers 45 to 104.
        // Fields beyond the last register are not touched by that read.
        if (quint8(r.at(1)) == ModbusFrame::ReadHolding)
            out << u"%1+%2"_s.arg(ModbusFrame::word(r, 2)).arg(ModbusFrame::word(r, 4));
    }
    return out;
}

// Checks the page against RegisterMap::ParameterTable, so a new row in the table needs its field,
// label and group box here, and then checks the geometry of the shown page.
void tst_ParameterPage::designLayout()
{
    for (const RegisterMap::ParameterField &p : RegisterMap::ParameterTable) {
        const QString group = p.group.toString();
        // A group's check box and its frame share a number: "PC11" without its first two letters
        // gives "PG11".
        auto *box = widget<QGroupBox>(u"PG"_s + group.mid(2));
        QVERIFY2(box->findChild<QLineEdit *>(p.field.toString()), qPrintable(p.field.toString()));
        QCOMPARE(box->findChild<QLabel *>(p.label.toString())->text(), p.caption.toString());
        // The check box must sit directly in the frame, not in some container inside it.
        QCOMPARE(box->findChild<QCheckBox *>(group)->parentWidget(), box);
    }
    QCOMPARE(widget<QCheckBox>(u"PC1"_s)->text(), u"单串欠压"_s);
    QCOMPARE(widget<QCheckBox>(u"PC20"_s)->text(), u"加热开关温度"_s);
    QCOMPARE(widget<QCheckBox>(u"PC00"_s)->text(), u"选择所有"_s);
    QCOMPARE(widget<QPushButton>(u"BtnReadBack"_s)->text(), u"恢复出厂数据"_s);
    QCOMPARE(widget<QPushButton>(u"BtnCheck"_s)->text(), u"采集参数"_s);
    QCOMPARE(widget<QPushButton>(u"BtnSetUP"_s)->text(), u"设置参数"_s);
    auto *clock = widget<QGroupBox>(u"BCTIME"_s);
    QCOMPARE(clock->findChild<QCheckBox *>(u"PCTIME"_s)->text(), u"时间设置"_s);
    for (const QString &name : { u"BMSDateTime"_s, u"EditSetTime"_s, u"B153A"_s, u"B153B"_s })
        QVERIFY2(clock->findChild<QWidget *>(name), qPrintable(name));
    QVERIFY(edit(u"EditSetTime"_s)->isReadOnly());
    // The group is hidden and disabled for the operator, yet its check box can still be ticked
    // from code, as fullWriteReadsBack() does.
    QVERIFY(widget(u"PG21"_s)->isHidden());
    QVERIFY(!widget(u"PG21"_s)->isEnabled());

    // Tidy at the design size and larger: the page fits the design window, every shown group lies
    // inside the page, none overlaps another, and every control lies inside its group.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The page must be the current tab of a shown window before its size means anything in the
    // measurements below.
    m_window->pageControl()->setCurrentWidget(page());
    QVERIFY(!widget<QCheckBox>(u"PC1"_s)->text().isEmpty());
    // What the window needs around the page, such as tabs and bars. Added to the page's smallest
    // size it gives the smallest window that shows everything, which may not exceed the design
    // size.
    const QSize overhead = m_window->size() - page()->size();
    const QSize needed = page()->minimumSizeHint() + overhead;
    QVERIFY2(needed.width() <= TForm_Main::DesignWidth && needed.height() <= TForm_Main::DesignHeight,
             qPrintable(u"%1x%2"_s.arg(needed.width()).arg(needed.height())));
    for (const QSize size : { QSize(TForm_Main::DesignWidth, TForm_Main::DesignHeight), QSize(1600, 900) }) {
        m_window->setFixedSize(size);
        // The resize may arrive later than the call, so the check is repeated until it holds.
        // Reading positions earlier could give those of the former size.
        QTRY_COMPARE(m_window->width(), size.width());
        QList<QRect> boxes;
        for (QGroupBox *box : page()->findChildren<QGroupBox *>()) {
            if (box->objectName() == u"PG00" || box->isHidden())
                continue;
            // A position is relative to the direct parent, which need not be the page. Mapped to
            // the page, all frames can be compared with one another.
            const QRect r(box->mapTo(page(), QPoint(0, 0)), box->size());
            QVERIFY2(page()->rect().contains(r), qPrintable(box->objectName()));
            // Comparing with the frames seen so far is enough, since every pair is met once.
            for (const QRect &other : std::as_const(boxes))
                QVERIFY2(!other.intersects(r), qPrintable(box->objectName()));
            boxes << r;
            // Direct children only, because their geometry is already in the coordinates of the
            // frame; deeper ones would first have to be mapped.
            for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (!child->isHidden())
                    QVERIFY2(box->rect().contains(child->geometry()), qPrintable(child->objectName()));
            }
        }
        // Checked apart, as the loop above looks at group frames and what is inside them.
        QWidget *setUp = widget(u"BtnSetUP"_s);
        QVERIFY(page()->rect().contains(QRect(setUp->mapTo(page(), QPoint(0, 0)), setUp->size())));
    }
}

void tst_ParameterPage::selectAll()
{
    const QStringList followers { u"PC1"_s,  u"PC2"_s,  u"PC3"_s,  u"PC4"_s,  u"PC5"_s,
                                  u"PC11"_s, u"PC6"_s,  u"PC7"_s,  u"PC8"_s,  u"PC9"_s,
                                  u"PC10"_s, u"PC17"_s, u"PC18"_s, u"PC19"_s, u"PC20"_s };
    // Ticked beforehand so that both clicks of PC00 can be seen to leave the clock alone.
    tick(u"PCTIME"_s);
    click(u"PC00"_s);
    for (const QString &name : followers)
        QVERIFY2(widget<QCheckBox>(name)->isChecked(), qPrintable(name));
    // The hidden group must not follow, or the operator would write or restore registers without
    // seeing it.
    QVERIFY(!widget<QCheckBox>(u"PC21"_s)->isChecked());
    click(u"PC00"_s);
    for (const QString &name : followers)
        QVERIFY2(!widget<QCheckBox>(name)->isChecked(), qPrintable(name));
    QVERIFY(widget<QCheckBox>(u"PCTIME"_s)->isChecked());
}

// Four refusals for each of the three commands, twelve rows. The port's path is not known yet,
// because this function runs before init(): the "%1" is filled in by preconditions(), which also
// adds the node name to the text for Pack0.
void tst_ParameterPage::preconditions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("packs"); // ticked pack nodes; -1: Pack0 alone
    QTest::addColumn<bool>("groupTicked");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("panel");

    const QString none
        = u"没有选择设备！\r解决方案\r1 请在左侧在线设备列表中选择\r2 请点击“查找设备”来获取设备列表"_s;
    // Each refusal offers what would let the command go on; here the offer is declined.
    const QString several
        = u"请在左侧在线设备列表中选择唯一一个指定设备！\r只对 %1-Pack1 执行这一次操作吗？"_s;
    const QString noGroup = u"请在上面至少选择其中一项参数！\r勾选全部参数组吗？"_s;
    for (const QString &button : { u"BtnCheck"_s, u"BtnSetUP"_s, u"BtnReadBack"_s }) {
        // This row leaves a group ticked, so the refusal can come only from the missing pack. The
        // others likewise break a single condition each.
        QTest::addRow("%s, no pack", qPrintable(button))
            << button << 0 << true << none << u"no select deveice!"_s;
        QTest::addRow("%s, two packs", qPrintable(button))
            << button << 2 << true << several << u"Please select one deveice!"_s;
        QTest::addRow("%s, no group", qPrintable(button))
            << button << 1 << false << noGroup << u"Please select one Parameters!"_s;
        // Address 0 would be a broadcast; the refusal leaves the status panel alone.
        QTest::addRow("%s, Pack0", qPrintable(button))
            << button << -1 << true << u"设备地址无效："_s << u"before"_s;
    }
}

void tst_ParameterPage::preconditions()
{
    QFETCH(QString, button);
    QFETCH(int, packs);
    QFETCH(bool, groupTicked);
    QFETCH(QString, message);
    QFETCH(QString, panel);

    auto *tree = widget<DeviceTree>(u"pnCheckTree1"_s);
    QTreeWidgetItem *port = tree->topLevelItem(0);
    // Pack1 is ticked for 1 and 2 packs. For 0 nothing is ticked, and for -1 it gives way to a
    // ticked Pack0.
    port->child(0)->setCheckState(0, packs >= 1 ? Qt::Checked : Qt::Unchecked);
    if (packs == 2)
        tree->addPackNode(port, u"Pack2"_s)->setCheckState(0, Qt::Checked);
    if (packs == -1) {
        tree->addPackNode(port, u"Pack0"_s)->setCheckState(0, Qt::Checked);
        message += m_port + u"-Pack0"_s;
    }
    tick(u"PC11"_s, groupTicked);
    m_window->context().StartMonitoring();
    m_window->context().statusBar().setPanel3(u"before"_s);
    // Tested first because arg() on a text without a marker prints a warning and changes nothing.
    if (message.contains(u"%1"_s))
        message = message.arg(m_port);
    // Declines the offer in the cases that make one; the other cases are notices and do not use
    // the answer.
    m_answer = QMessageBox::No;

    click(button);
    QCOMPARE(m_messages, QStringList { message });
    QCOMPARE(panel3(), panel);
    // These refusals come before the password is asked for.
    QCOMPARE(m_prompts, 0);
    QVERIFY(monitoring()); // untouched
    QVERIFY(widget(button)->isEnabled());
    // Gives pending events a turn, so that a frame sent by mistake would reach the simulator
    // before the check.
    QTest::qWait(0);
    QVERIFY(m_requests.isEmpty());
}

// Shows how raw values become text. Temperatures are read as signed 16-bit numbers less 50: 0
// gives -50, 75 gives 25, and 65535 counts as -1 and gives -51. A cell voltage of 3650 shows as
// 3.650, a pack voltage of 5320 as 53.20.
void tst_ParameterPage::readBack_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");

    QTest::newRow("temperature 0") << 90 << 0 << u"PE141"_s << u"-50"_s;
    QTest::newRow("temperature 65535") << 91 << 65535 << u"PE142"_s << u"-51"_s;
    QTest::newRow("temperature 50") << 92 << 50 << u"PE143"_s << u"0"_s;
    QTest::newRow("temperature 75") << 133 << 75 << u"PE133N"_s << u"25"_s;
    QTest::newRow("cell voltage") << 61 << 3650 << u"PE113"_s << u"3.650"_s;
    QTest::newRow("pack voltage") << 64 << 5320 << u"PE116"_s << u"53.20"_s;
    QTest::newRow("current") << 80 << 10000 << u"PE127"_s << u"100.00"_s;
    QTest::newRow("delay") << 85 << 7 << u"PE128"_s << u"7"_s;
    QTest::newRow("balancing voltage") << 56 << 3401 << u"PE108"_s << u"3.401"_s;
    QTest::newRow("balancing difference") << 57 << 30 << u"PE109"_s << u"30"_s;
}

void tst_ParameterPage::readBack()
{
    QFETCH(int, reg);
    QFETCH(int, raw);
    QFETCH(QString, field);
    QFETCH(QString, shown);

    pack().setReg(reg, quint16(raw));
    // Marked beforehand, so the read has a red mark to clear.
    FieldApplier::setFieldRed(edit(field), true);
    // Its register lies after 135, the last one read, so the operator's text has to stay.
    edit(u"PE136N"_s)->setText(u"kept"_s);
    tick(u"PCTIME"_s); // the read covers every field, ticked or not
    click(u"BtnCheck"_s);

    // All fields come from one request of 91 registers, with no separate one for the clock.
    QCOMPARE(reads(), QStringList { u"45+91"_s });
    QCOMPARE(edit(field)->text(), shown);
    QVERIFY(!FieldApplier::isFieldRed(edit(field)));
    QCOMPARE(edit(u"PE136N"_s)->text(), u"kept"_s);
    QVERIFY(!edit(u"BMSDateTime"_s)->text().isEmpty());
    QCOMPARE(widget<QComboBox>(u"COMBOX"_s)->currentText(), m_port);
    QCOMPARE(widget<QComboBox>(u"PACKID"_s)->currentText(), u"1"_s);
    QCOMPARE(widget<QLabel>(u"LabelBar"_s)->text(), u"Read Data OK"_s);
    QVERIFY(writes().isEmpty());
    QVERIFY(m_messages.isEmpty());
    // The test did not start monitoring itself: the read leaves it running when it ends.
    QVERIFY(monitoring());
}

void tst_ParameterPage::fullWriteReadsBack()
{
    // Widens the range so that -60 is accepted. It is the one entry whose raw value falls below
    // zero and wraps to 65526.
    setLimit(u"ProtectAmbientUT"_s, -60, 5);
    Writes expected;
    for (const Entry &e : FullWrite) {
        edit(QLatin1String(e.field))->setText(QLatin1String(e.typed));
        expected.append({ RegisterMap::parameterOfField(QString::fromLatin1(e.field))->reg, e.raw });
    }
    // Ticks the groups the operator can see; the hidden group and the clock do not follow and are
    // ticked one by one.
    click(u"PC00"_s);
    tick(u"PC21"_s); // hidden from the operator, written like the others
    tick(u"PCTIME"_s);
    // A second of margin, because the clock travels in two registers and loses its milliseconds on
    // the way.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // A date far in the past, so the clock check further down passes only if the page has really
    // set the clock.
    pack().setClock(QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9)));
    click(u"BtnSetUP"_s);

    QCOMPARE(m_prompts, 1);
    QCOMPARE(m_messages, QStringList { u"设置参数成功！"_s });
    // The clock first, then every group in order, each field once.
    QVERIFY(!m_requests.isEmpty());
    // The clock is the two-register write at 45. It must be the first request, and writes() leaves
    // it out, so it needs its own check.
    QCOMPARE(ModbusFrame::word(m_requests.first(), 2), quint16(45));
    QCOMPARE(ModbusFrame::word(m_requests.first(), 4), quint16(2));
    QVERIFY(pack().clock() >= before);
    QCOMPARE(writes(), expected);
    for (const Entry &e : FullWrite) {
        const int reg = RegisterMap::parameterOfField(QString::fromLatin1(e.field))->reg;
        if (reg != 137) // 0 restores the factory value, which is 0 here too
            QCOMPARE(int(pack().reg(reg)), e.raw);
        // An acknowledged write leaves its field unmarked.
        QVERIFY2(!FieldApplier::isFieldRed(edit(QLatin1String(e.field))), e.field);
    }
    QVERIFY(monitoring());
    QVERIFY(widget(u"BtnSetUP"_s)->isEnabled());
    QVERIFY(widget(u"cxProgressBar1"_s)->isHidden());

    // Emptied so that the texts checked next can come only from the pack. The two fields outside
    // the read stay empty, which is why the table shows "" for them.
    for (const Entry &e : FullWrite)
        edit(QLatin1String(e.field))->clear();
    click(u"BtnCheck"_s);
    for (const Entry &e : FullWrite)
        QCOMPARE(edit(QLatin1String(e.field))->text(), QLatin1String(e.shown));
}

// One value out of range stops the whole write. PC1 is valid and would be sent first, yet nothing
// of it may go out, so all limits must be checked before the first frame. 3.9 V is above the
// maximum of 3.700.
void tst_ParameterPage::failingGroupWritesNothing()
{
    edit(u"PE113"_s)->setText(u"2.9"_s);
    edit(u"PE114"_s)->setText(u"2.7"_s);
    edit(u"PE115"_s)->setText(u"3.0"_s);
    edit(u"PE119"_s)->setText(u"3.9"_s); // above its limit
    edit(u"PE120"_s)->setText(u"3.65"_s);
    edit(u"PE121"_s)->setText(u"3.4"_s);
    tick(u"PC1"_s);
    tick(u"PC3"_s);
    m_window->context().StartMonitoring();
    click(u"BtnSetUP"_s);

    QCOMPARE(
        m_messages,
        QStringList {
            u"数据已经超出数据有效范围\r 单串过压告警 项 最大值:3.700  最小值:3.300\r如不能解决请与厂家联系!"_s });
    QVERIFY(FieldApplier::isFieldRed(edit(u"PE119"_s)));
    QVERIFY(!FieldApplier::isFieldRed(edit(u"PE113"_s)));
    // Limits are checked before the password, so the operator is not asked for a write that cannot
    // happen.
    QCOMPARE(m_prompts, 0);
    QTest::qWait(0);
    QVERIFY(writes().isEmpty());
    // Unlike a missing pack or group, a refused limit comes after monitoring has been stopped, and
    // it stays stopped.
    QVERIFY(!monitoring());
}

void tst_ParameterPage::password_data()
{
    QTest::addColumn<QString>("stored"); // "<none>": no key in the settings file
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accepted");

    // A marker that password() replaces with the stored form made in initTestCase(). Used as the
    // entry, it holds that typing the stored form does not count as knowing the password.
    const QString hashed = u"<hashed>"_s;
    QTest::newRow("right, blanks around") << hashed << u" Op-Pass 1 "_s << true;
    QTest::newRow("wrong") << hashed << u"nope"_s << false;
    QTest::newRow("other case") << hashed << u"op-pass 1"_s << false;
    QTest::newRow("empty, or the prompt closed") << hashed << QString() << false;
    QTest::newRow("blanks") << hashed << u"   "_s << false;
    QTest::newRow("the stored form itself") << hashed << u"<hashed>"_s << false;
    // Without a stored password even the right entry is refused; a missing key does not open the
    // command to everyone.
    QTest::newRow("no key in the settings file") << u"<none>"_s << Password << false;
    // A stored value that is plain text is compared as such, with the same trimming of the entry.
    QTest::newRow("plain password of an earlier version") << u"legacy-77"_s << u" legacy-77"_s << true;
    QTest::newRow("plain, wrong") << u"legacy-77"_s << u"legacy-78"_s << false;
}

void tst_ParameterPage::password()
{
    QFETCH(QString, stored);
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    const auto resolve = [this](const QString &text) { return text == u"<hashed>" ? m_storedForm : text; };
    setStoredPassword(stored == u"<none>" ? std::nullopt : std::optional<QString>(resolve(stored)));
    answerPassword(resolve(entry));
    edit(u"PE128N"_s)->setText(u"-3"_s);
    edit(u"PE129N"_s)->setText(u"12"_s);
    tick(u"PC20"_s);
    m_window->context().StartMonitoring();
    click(u"BtnSetUP"_s);

    QCOMPARE(m_prompts, 1);
    if (accepted) {
        QCOMPARE(m_messages, QStringList { u"设置参数成功！"_s });
        // With 50 added, -3 goes out as 47 and 12 as 62.
        QCOMPARE(writes(), (Writes { { 128, 47 }, { 129, 62 } }));
        QVERIFY(monitoring());
    } else {
        QCOMPARE(m_messages, QStringList { u"对不起，您输入的密码不正确！"_s });
        // Lets a stray frame arrive before the list of writes is checked.
        QTest::qWait(0);
        QVERIFY(writes().isEmpty());
        // A refused password leaves monitoring stopped, while an accepted one ends with it running
        // again.
        QVERIFY(!monitoring());
    }
}

void tst_ParameterPage::passwordDialog_data()
{
    QTest::addColumn<bool>("pressOk");
    QTest::newRow("OK pressed") << true;
    QTest::newRow("closed") << false;
}

void tst_ParameterPage::passwordDialog()
{
    QFETCH(bool, pressOk);
    // A fresh window keeps the page's own prompt: the real dialog.
    m_window.reset();
    makeWindow();
    edit(u"PE109"_s)->setText(u"20"_s);
    edit(u"PE108"_s)->setText(u"3.5"_s);
    edit(u"PE110"_s)->setText(u"5"_s);
    tick(u"PC11"_s);

    QStringList seen;
    QTimer driver;
    driver.setInterval(10);
    // The dialog is modal and keeps control inside click(), so the test can reach it only from the
    // event loop. The timer looks every 10 ms until the dialog is up and ignores any other modal
    // window.
    connect(&driver, &QTimer::timeout, this, [&] {
        auto *form = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!form || form->objectName() != u"LoginForm")
            return;
        // Stopped before the dialog is operated, because typing and closing may run events and a
        // second tick would handle the same dialog again.
        driver.stop();
        auto *entry = form->findChild<QLineEdit *>(u"Password1"_s);
        auto *ok = form->findChild<QPushButton *>(u"BtnOK"_s);
        seen << form->windowTitle() << form->findChild<QLabel *>(u"cxLabel14"_s)->text() << ok->text()
             << QString::number(entry->echoMode() == QLineEdit::Password);
        // Typed in both cases: closing the dialog has to count as a refusal even with the right
        // password in the field.
        QTest::keyClicks(entry, Password);
        if (pressOk)
            ok->click();
        else
            form->close();
    });
    driver.start();
    click(u"BtnSetUP"_s);

    QCOMPARE(seen, (QStringList { u"用户验证"_s, u"请输入操作密码"_s, u"确认【&O】"_s, u"1"_s }));
    if (pressOk) {
        QCOMPARE(m_messages, QStringList { u"设置参数成功！"_s });
        // Sent in register order 56, 57, 58, although the fields were filled in another order.
        QCOMPARE(writes(), (Writes { { 56, 3500 }, { 57, 20 }, { 58, 5 } }));
    } else {
        QCOMPARE(m_messages, QStringList { u"对不起，您输入的密码不正确！"_s });
        QVERIFY(writes().isEmpty());
    }
}

void tst_ParameterPage::timeoutInTheMiddle()
{
    setTimeouts(2000, 300);
    // The pack hears the write of register 62 but neither applies nor answers it.
    connect(m_sim.get(), &PackSimulator::requestReceived, this, [this](int, int, const QByteArray &request) {
        if (quint8(request.at(1)) == ModbusFrame::WriteMultiple)
            pack().faults().silent = ModbusFrame::word(request, 2) == 61;
    });
    const QStringList fields { u"PE113"_s, u"PE114"_s, u"PE115"_s, u"PE116"_s, u"PE117"_s, u"PE118"_s };
    const QStringList texts { u"2.9"_s, u"2.6"_s, u"3.1"_s, u"46"_s, u"43"_s, u"48"_s };
    for (int i = 0; i < fields.size(); ++i)
        edit(fields.at(i))->setText(texts.at(i));
    tick(u"PC1"_s);
    tick(u"PC2"_s);
    click(u"BtnSetUP"_s);

    // The lost write is not repeated, and the remaining registers are still written after it.
    QCOMPARE(writes(),
             (Writes { { 61, 2900 }, { 62, 2600 }, { 63, 3100 }, { 64, 4600 }, { 65, 4300 }, { 66, 4800 } }));
    // Only the field whose write went unanswered is marked, so the operator can see what is
    // missing on the pack.
    for (const QString &field : fields)
        QCOMPARE(FieldApplier::isFieldRed(edit(field)), field == u"PE114");
    QCOMPARE(pack().reg(62), quint16(2700)); // unchanged factory value
    QCOMPARE(pack().reg(66), quint16(4800));
    QCOMPARE(m_messages, QStringList { u"设置参数硬件无返回！请检查原因！"_s });
    QVERIFY(monitoring());
    QVERIFY(widget(u"BtnCheck"_s)->isEnabled());
}

void tst_ParameterPage::restoreWithSilentPack()
{
    setTimeouts(100, 100);
    pack().faults().silent = true;
    for (const QString &field : { u"PE113"_s, u"PE114"_s, u"PE115"_s, u"PE128N"_s, u"PE129N"_s })
        edit(field)->setText(u"1"_s);
    // Ticked in reverse, to hold that the restore follows its own order and not that of the ticks.
    tick(u"PC20"_s);
    tick(u"PC1"_s);
    int disabledDuring = 0;
    connect(m_sim.get(), &PackSimulator::requestReceived, this, [&] {
        // Counts the requests heard while all three buttons were disabled, which shows that no
        // second command could be started from them during the restore.
        disabledDuring += !widget(u"BtnReadBack"_s)->isEnabled() && !widget(u"BtnCheck"_s)->isEnabled()
            && !widget(u"BtnSetUP"_s)->isEnabled();
    });
    // Nothing is written before the operator says yes to the pack and the groups named.
    const QString question = u"确定将 %1-Pack1 的以下参数组恢复为出厂值（全部写 0）吗？\r%2、%3"_s.arg(
        m_port, widget<QCheckBox>(u"PC1"_s)->text(), widget<QCheckBox>(u"PC20"_s)->text());
    m_answer = QMessageBox::No;
    click(u"BtnReadBack"_s);
    QCOMPARE(m_messages, QStringList { question });
    QVERIFY(writes().isEmpty());
    m_messages.clear();
    m_answer = QMessageBox::Yes;
    click(u"BtnReadBack"_s);

    // Every item twice, in the restore order, then the read-back.
    QCOMPARE(writes(),
             (Writes { { 61, 0 },
                       { 61, 0 },
                       { 62, 0 },
                       { 62, 0 },
                       { 63, 0 },
                       { 63, 0 },
                       { 128, 0 },
                       { 128, 0 },
                       { 129, 0 },
                       { 129, 0 } }));
    QCOMPARE(reads(), QStringList { u"45+60"_s });
    // Five registers tried twice and one read make 11, so the buttons were disabled at every
    // request.
    QCOMPARE(disabledDuring, 11);
    for (const QString &field : { u"PE113"_s, u"PE114"_s, u"PE115"_s, u"PE128N"_s, u"PE129N"_s }) {
        // The fields are emptied and marked when their writes fail, and the silent pack gives no
        // value to fill them again.
        QVERIFY2(edit(field)->text().isEmpty(), qPrintable(field));
        QVERIFY2(FieldApplier::isFieldRed(edit(field)), qPrintable(field));
    }
    QCOMPARE(m_messages,
             (QStringList { question, u"恢复数据完成！\r如有红色框显示，表示该项数据恢复未能成功!"_s }));
    for (const QString &button : { u"BtnReadBack"_s, u"BtnCheck"_s, u"BtnSetUP"_s })
        QVERIFY(widget(button)->isEnabled());
    QVERIFY(monitoring());
}

void tst_ParameterPage::restoreWithAnsweringPack()
{
    setTimeouts(2000, 300);
    // Moved away from the factory values, so that a restore that did nothing would be noticed.
    for (int reg : { 61, 62, 63 })
        pack().setReg(reg, quint16(pack().reg(reg) + 11));
    pack().setReg(131, 40);
    // The first attempt at register 62 goes unanswered; the retry is acknowledged.
    connect(m_sim.get(), &PackSimulator::requestReceived, this, [this](int, int, const QByteArray &request) {
        if (quint8(request.at(1)) == ModbusFrame::WriteMultiple)
            pack().faults().silent = ModbusFrame::word(request, 2) == 61;
    });
    for (const QString &field : { u"PE113"_s, u"PE130N"_s, u"PE131N"_s }) {
        edit(field)->setText(u"junk"_s);
        FieldApplier::setFieldRed(edit(field), true);
    }
    // This group is not ticked, but its registers lie within the read-back, so the text is
    // replaced by the pack's 3.600.
    edit(u"PE119"_s)->setText(u"9"_s);
    tick(u"PC1"_s);
    tick(u"PC19"_s);
    click(u"BtnReadBack"_s);

    // An acknowledged register is written once, and only the lost one is sent again, at most one
    // more time as restoreWithSilentPack() shows.
    QCOMPARE(writes(),
             (Writes { { 61, 0 }, { 62, 0 }, { 62, 0 }, { 63, 0 }, { 130, 0 }, { 131, 0 }, { 132, 0 } }));
    // The read-back ends at register 104. Registers 130 to 132 are beyond it, so their fields end
    // up empty but not red: the writes were acknowledged, and no value was fetched.
    QCOMPARE(reads(), QStringList { u"45+60"_s });
    QCOMPARE(pack().reg(62), *pack().factoryValue(62));
    QCOMPARE(pack().reg(131), *pack().factoryValue(131));
    // Read back: the ticked low-voltage group, and the unticked groups up to register 104 as well.
    const QList<std::pair<QString, QString>> shown { { u"PE113"_s, u"2.900"_s }, { u"PE114"_s, u"2.700"_s },
                                                     { u"PE115"_s, u"3.000"_s }, { u"PE119"_s, u"3.600"_s },
                                                     { u"PE130N"_s, QString() }, { u"PE131N"_s, QString() },
                                                     { u"PE132N"_s, QString() } };
    for (const auto &[field, text] : shown) {
        QCOMPARE(edit(field)->text(), text);
        QVERIFY2(!FieldApplier::isFieldRed(edit(field)), qPrintable(field));
    }
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages.last(), u"恢复数据完成！\r如有红色框显示，表示该项数据恢复未能成功!"_s);
    QVERIFY(monitoring());
}

void tst_ParameterPage::portThatDoesNotOpen()
{
    auto *tree = widget<DeviceTree>(u"pnCheckTree1"_s);
    // Removes the simulator's port too, so the missing one is the only choice.
    tree->clearAll();
    const QString missing = m_dir.filePath(u"no-such-port"_s);
    tree->addPackNode(tree->addPortNode(missing), u"Pack1"_s)->setCheckState(0, Qt::Checked);
    edit(u"PE128N"_s)->setText(u"0"_s);
    edit(u"PE129N"_s)->setText(u"10"_s);
    tick(u"PC20"_s);
    const QString message = u"串口 %1 打开失败！\r请检查该串口是否存在、是否被其他程序占用。"_s.arg(missing);

    click(u"BtnSetUP"_s);
    QCOMPARE(m_messages, QStringList { message });
    QVERIFY(monitoring());

    m_messages.clear();
    click(u"BtnCheck"_s);
    QCOMPARE(m_messages, QStringList { message });

    m_messages.clear();
    click(u"BtnReadBack"_s);
    // The first message is the confirming question. The restore reports the port and then its
    // usual closing text, and unlike with a silent pack the fields keep what they held.
    QCOMPARE(m_messages.mid(1),
             (QStringList { message, u"恢复数据完成！\r如有红色框显示，表示该项数据恢复未能成功!"_s }));
    QCOMPARE(edit(u"PE128N"_s)->text(), u"0"_s); // nothing was cleared
    QVERIFY(m_requests.isEmpty());
}

void tst_ParameterPage::profileSaveAndLoadRoundTrip()
{
    pack().setReg(90, 51); // charge low-temperature warning 1 C
    pack().setReg(80, 12345); // charge over-current level 1 123.45 A
    const QString path = useProfile();
    profileAction(u"ProfileSave"_s);

    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'|')));
    // Saving first reads the pack, so the file holds the pack's values and not whatever the fields
    // showed.
    QCOMPARE(reads(), QStringList { u"45+91"_s });
    QVERIFY(monitoring());
    const QByteArray text = readAll(path);
    const ThresholdProfile::Parsed saved = ThresholdProfile::parse(QString::fromUtf8(text));
    QVERIFY(saved.profile);
    // Parsing the file and writing it out again gives the same bytes, so nothing is lost or
    // reordered on the way.
    QCOMPARE(saved.profile->toText().toUtf8(), text);
    QCOMPARE(saved.profile->value(u"PE141"), u"1"_s);
    QCOMPARE(saved.profile->value(u"PE127"), u"123.45"_s);

    // The page showed what was saved; loading gives every field back exactly and leaves the others be.
    const QStringList fields = saved.profile->heldFields();
    // The 52 fields of FullWrite less the two whose registers no read covers.
    QCOMPARE(fields.size(), 50);
    for (const QString &field : fields) {
        QCOMPARE(edit(field)->text(), saved.profile->value(field));
        // Overwritten so that loading has to put every value back.
        edit(field)->setText(u"7"_s);
    }
    edit(u"PE136N"_s)->setText(u"1"_s);
    profileAction(u"ProfileLoad"_s);
    for (const QString &field : fields) {
        QCOMPARE(edit(field)->text(), saved.profile->value(field));
        QVERIFY(!FieldApplier::isFieldRed(edit(field)));
    }
    QCOMPARE(edit(u"PE136N"_s)->text(), u"1"_s);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'|')));
    // Loading also ticks the groups it filled, ready for a write; the hidden group stays unticked.
    QVERIFY(widget<QCheckBox>(u"PC20"_s)->isChecked());
    QVERIFY(!widget<QCheckBox>(u"PC21"_s)->isChecked());
    QTest::qWait(0);
    QCOMPARE(reads().size(), 1); // loading sends nothing

    // Written back as a manual write, it changes nothing on the pack.
    click(u"BtnSetUP"_s);
    QCOMPARE(m_messages, QStringList { u"设置参数成功！"_s });
    QCOMPARE(pack().reg(90), quint16(51));
    QCOMPARE(pack().reg(80), quint16(12345));
}

void tst_ParameterPage::profileCompareMarksAndLists()
{
    // Values are compared as numbers, not as text: "3.6 V" equals the pack's 3.600 and "5 C"
    // equals the raw 55. That leaves Protection as the one difference, 3.650 against 3.700.
    useProfile(u"[CellOvervoltage]\nWarning = 3.6 V\nProtection = 3.700 V\n[Heater]\nOff = 5 C\n"_s);
    pack().setReg(129, 55); // heater off at 5 C
    // Text set from code does not count as an edit by the operator, so the compare goes ahead
    // without a question and replaces it.
    edit(u"PE119"_s)->setText(u"x"_s);
    FieldApplier::setFieldRed(edit(u"PE119"_s), true);
    profileAction(u"ProfileCompare"_s);

    QCOMPARE(m_messages,
             QStringList { u"1 项与参数文件不同：\r单串过压保护：电池组 3.650 V，参数文件 3.700 V"_s });
    QVERIFY(FieldApplier::isFieldRed(edit(u"PE120"_s)));
    QCOMPARE(edit(u"PE119"_s)->text(), u"3.600"_s);
    QVERIFY(!FieldApplier::isFieldRed(edit(u"PE119"_s)));
    QVERIFY(!FieldApplier::isFieldRed(edit(u"PE129N"_s)));
    QVERIFY(writes().isEmpty());
}

void tst_ParameterPage::profileCompareAsksBeforeOverwritingEdits()
{
    useProfile(u"[CellOvervoltage]\nWarning = 3.6 V\n"_s);
    edit(u"PE119"_s)->clear();
    // Typed key by key, because only typing makes the field count as edited and not yet written.
    QTest::keyClicks(edit(u"PE119"_s), u"3.555"_s);
    m_answer = QMessageBox::No;
    profileAction(u"ProfileCompare"_s);
    QCOMPARE(m_messages,
             QStringList { u"有 1 项参数已修改但尚未写入。\r比较会读取电池组并覆盖它们，继续吗？"_s });
    QCOMPARE(edit(u"PE119"_s)->text(), u"3.555"_s);
    QTest::qWait(0);
    // The question comes before the read, so declining leaves both the pack and the field
    // untouched.
    QVERIFY(reads().isEmpty());

    m_messages.clear();
    m_answer = QMessageBox::Yes;
    profileAction(u"ProfileCompare"_s);
    // The question, then the result of the compare.
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(edit(u"PE119"_s)->text(), u"3.600"_s);
}

void tst_ParameterPage::f5Reads()
{
    m_window->show();
    m_window->activateWindow();
    // A shortcut reaches only the active window, so the key may not be sent before the window has
    // become active.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    widget<QTabWidget>(u"cxPageControl1"_s)->setCurrentWidget(widget(u"cxTabSheet3"_s));
    // The focus is in an input field on purpose: F5 has to start the read from there too.
    edit(u"PE119"_s)->setFocus();
    QTest::keyClick(edit(u"PE119"_s), Qt::Key_F5);
    settle();
    QCOMPARE(reads(), QStringList { u"45+91"_s });
}

void tst_ParameterPage::profileAppliedToThreePacks()
{
    // Short, because the silent pack costs a full time-out.
    setTimeouts(300, 300);
    // A compare of the displayed pack 1 beforehand marks what differs.
    useProfile(u"[CellOvervoltage]\nWarning = 3.580 V\nProtection = 3.66 V\nRelease = 3.380 V\n"
               "[ChargeOvercurrent]\nLevel1 = 100.50 A\n"_s);
    profileAction(u"ProfileCompare"_s);
    QVERIFY(FieldApplier::isFieldRed(edit(u"PE119"_s)));
    m_messages.clear();

    SimPort &port = m_sim->port(0);
    port.addPack(2).faults().silent = true;
    port.addPack(3);
    port.addPack(4).faults().exceptionCode = 4; // refuses even the read
    // Pack 3 answers its reads, then refuses every write with an exception.
    connect(m_sim.get(), &PackSimulator::requestReceived, this,
            [this](int, int address, const QByteArray &request) {
                // The fault is set once the read of pack 3 has been dealt with, so it meets the
                // next request, which is the first write.
                if (address == 3 && quint8(request.at(1)) == ModbusFrame::ReadHolding)
                    m_sim->pack(0, 3).faults().exceptionCode = 4;
            });
    auto *tree = widget<DeviceTree>(u"pnCheckTree1"_s);
    QTreeWidgetItem *portNode = tree->findNode(m_port);
    for (const QString &node : { u"Pack2"_s, u"Pack3"_s, u"Pack4"_s })
        tree->addPackNode(portNode, node)->setCheckState(0, Qt::Checked);
    profileAction(u"ProfileApply"_s);

    // One password covers all four packs.
    QCOMPARE(m_prompts, 1);
    // The outcome for each pack goes into the results table instead of a dialog.
    QVERIFY(m_messages.isEmpty());
    ProfileResultDialog *results = page()->profileResults();
    QVERIFY(results);
    QTableWidget *table = results->table();
    QCOMPARE(table->rowCount(), 4);
    // The columns are the pack's node name, the outcome, the count of written values and the
    // details.
    const auto cell = [table](int row, int column) { return table->item(row, column)->text(); };
    QCOMPARE(cell(0, 0), m_port + u"-Pack1"_s);
    QCOMPARE(cell(0, 1), u"已写入，核对一致"_s);
    // The file names four values, but groups are written whole, so nine registers go out.
    QCOMPARE(cell(0, 2), u"9/9"_s); // the two groups whole, the pack's own values for the rest of PC5
    QCOMPARE(cell(1, 1), u"无应答，已跳过"_s);
    QVERIFY2(cell(1, 3).contains(u"无应答"_s), qPrintable(cell(1, 3)));
    QCOMPARE(cell(2, 1), u"写入失败"_s);
    QVERIFY2(cell(2, 3).contains(u"CellOvervoltage.Warning"_s)
                 && cell(2, 3).contains(u"slave device failure"_s),
             qPrintable(cell(2, 3)));
    QCOMPARE(cell(3, 1), u"读取被拒绝，已跳过"_s);
    QVERIFY2(cell(3, 3).contains(u"slave device failure"_s), qPrintable(cell(3, 3)));
    QCOMPARE(pack().reg(67), quint16(3580));
    // The page shows what pack 1 now holds, no longer marked.
    for (const auto &[field, text] :
         { std::pair { u"PE119"_s, u"3.580"_s }, { u"PE120"_s, u"3.660"_s }, { u"PE127"_s, u"100.50"_s } }) {
        QCOMPARE(edit(field)->text(), text);
        QVERIFY(!FieldApplier::isFieldRed(edit(field)));
    }
    QCOMPARE(pack().reg(68), quint16(3660));
    QCOMPARE(pack().reg(80), quint16(10050));
    // Refused at the first write, pack 3 keeps its factory value.
    QCOMPARE(m_sim->pack(0, 3).reg(67), quint16(3600));
    // Pack 2 did not answer its read, so nothing may be written to it: a write would go to a pack
    // whose other values are unknown.
    for (const QByteArray &request : std::as_const(m_requests))
        QVERIFY(quint8(request.at(0)) != 2 || quint8(request.at(1)) == ModbusFrame::ReadHolding);
    QVERIFY(monitoring());
    QVERIFY(widget(u"BtnProfile"_s)->isEnabled());
}

void tst_ParameterPage::profileFaultsSendNothing()
{
    // Above its limit of 3700 mV: refused before the password and before any frame.
    useProfile(u"[CellOvervoltage]\nWarning = 3.9 V\n"_s);
    profileAction(u"ProfileApply"_s);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(u"没有写入任何电池组"_s)
                 && m_messages.first().contains(u"单串过压告警 项 最大值:3.700"_s),
             qPrintable(m_messages.first()));
    QCOMPARE(m_prompts, 0);

    // A malformed file is named with its line, and nothing changes.
    m_messages.clear();
    // The second line is valid, yet it may not reach the page either: a file is taken whole or not
    // at all.
    const QString path = useProfile(u"[CellOvervoltage]\nWarning = 3.6 V\nRelease 3.4\n"_s);
    edit(u"PE119"_s)->setText(u"1"_s);
    profileAction(u"ProfileLoad"_s);
    QCOMPARE(m_messages, QStringList { u"参数文件 %1 第 3 行有误：\r缺少“=”"_s.arg(path) });
    QCOMPARE(edit(u"PE119"_s)->text(), u"1"_s);

    // A profile is never saved over the program's own files, whatever the case of the name.
    m_messages.clear();
    const QString limits = m_dir.filePath(u"Parameters.INI"_s);
    const QByteArray before = readAll(limits);
    // On a file system that tells cases apart this is a different, absent file. The name is
    // refused all the same, and the check further down holds that it was not created.
    page()->setFileChooser([this](ParameterPage::FileUse) { return m_dir.filePath(u"parameters.ini"_s); });
    profileAction(u"ProfileSave"_s);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(u"是程序自己的文件"_s), qPrintable(m_messages.first()));
    QCOMPARE(readAll(limits), before);
    QVERIFY(!QFile::exists(m_dir.filePath(u"parameters.ini"_s)));

    QTest::qWait(0);
    QVERIFY(m_requests.isEmpty());
}

void tst_ParameterPage::profileApplyClearsCompareMarks()
{
    // Pack 1 is compared and stays displayed; the profile then goes to pack 2 alone.
    useProfile(u"[CellOvervoltage]\nWarning = 3.580 V\n"_s);
    profileAction(u"ProfileCompare"_s);
    QVERIFY(FieldApplier::isFieldRed(edit(u"PE119"_s)));
    m_sim->port(0).addPack(2);
    auto *tree = widget<DeviceTree>(u"pnCheckTree1"_s);
    QTreeWidgetItem *portNode = tree->findNode(m_port);
    // The first child of the port is Pack1. Unticked, it is no target of the apply, though its
    // values remain on the page.
    portNode->child(0)->setCheckState(0, Qt::Unchecked);
    tree->addPackNode(portNode, u"Pack2"_s)->setCheckState(0, Qt::Checked);
    profileAction(u"ProfileApply"_s);

    QVERIFY(page()->profileResults());
    QCOMPARE(page()->profileResults()->table()->item(0, 1)->text(), u"已写入，核对一致"_s);
    QCOMPARE(edit(u"PE119"_s)->text(), u"3.600"_s); // pack 1's own value, no longer marked
    QVERIFY(!FieldApplier::isFieldRed(edit(u"PE119"_s)));
}

void tst_ParameterPage::profileOfAnotherModelAsksFirst()
{
    // Read from a 15-cell pack; the packs have 16 cells. A compare says so first; an apply asks once for the
    // model, not per pack.
    useProfile(u"[Profile]\nModel=CV-LFP15S100\n[CellOvervoltage]\nWarning = 3.580 V\n"_s);
    profileAction(u"ProfileCompare"_s);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith(
                 u"参数文件的型号为 CV-LFP15S100，电池组的型号为 CV-LFP16S100。\r1 项与参数文件不同："_s),
             qPrintable(m_messages.first()));
    m_messages.clear();
    m_sim->port(0).addPack(2);
    auto *tree = widget<DeviceTree>(u"pnCheckTree1"_s);
    tree->addPackNode(tree->findNode(m_port), u"Pack2"_s)->setCheckState(0, Qt::Checked);
    // Runs on over both rounds: 1 after the declined apply, 2 after the accepted one, so each
    // apply asked once for two packs.
    int questions = 0;
    for (const bool write : { false, true }) {
        m_window->context().dialogs().setResponder(
            [&](const QString &text, QMessageBox::Icon icon, QMessageBox::StandardButtons) {
                if (icon != QMessageBox::Question)
                    return QMessageBox::Ok;
                ++questions;
                // QCOMPARE leaves a function with a plain return, which would not compile in a
                // lambda that has to return a button. The inner lambda takes that return; a
                // mismatch still fails the test, and the question is answered either way.
                [&] {
                    QCOMPARE(
                        text,
                        u"参数文件读自型号为 CV-LFP15S100 的电池组，电池组 %1-Pack1 的型号为 CV-LFP16S100。\r"
                        "仍要把参数写入型号为 CV-LFP16S100 的电池组吗？"_s.arg(m_port));
                }();
                return write ? QMessageBox::Yes : QMessageBox::No;
            });
        // Cleared for each round, so that writes() further down counts this apply alone.
        m_requests.clear();
        profileAction(u"ProfileApply"_s);
        QCOMPARE(questions, write ? 2 : 1);
        QTableWidget *table = page()->profileResults()->table();
        for (int row = 0; row < 2; ++row) {
            // Both rows share the outcome of the single question: declining skips every pack of
            // that model, accepting writes them all.
            QCOMPARE(table->item(row, 1)->text(), write ? u"已写入，核对一致"_s : u"型号不同，已跳过"_s);
            if (!write)
                QVERIFY2(table->item(row, 3)->text().contains(u"CV-LFP15S100"_s),
                         qPrintable(table->item(row, 3)->text()));
        }
        QCOMPARE(writes().isEmpty(), !write);
        QCOMPARE(m_sim->pack(0, 2).reg(67), quint16(write ? 3580 : 3600));
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_ParameterPage)
#include "tst_parameterpage.moc"

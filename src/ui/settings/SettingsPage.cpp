/*
 * Builds the settings tab and carries values between its widgets and the program's shared settings
 * object. The constructor makes six group boxes with empty fields, and an event filter on the main
 * window fills them at the window's first show. Timing and reference values are stored when their
 * button is clicked and all four texts of the group have passed SettingsCheck; the start-up option
 * waits for its button too. The language and read-mode radio buttons act at once. A password
 * change bypasses the settings object and works on the program's INI file.
 */
#include "ui/settings/SettingsPage.h"

#include "base/Language.h"
#include "params/OperationPassword.h"
#include "settings/ProgramSettings.h"
#include "ui/common/AppContext.h"
#include "ui/common/FieldApplier.h"
#include "ui/common/LanguageApplier.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Shared by the timing, reference and start-up buttons. The password button has its own literal,
// which differs by the trailing space, so a new wording has to be entered in both places.
QString changeCaption()
{
    return QStringLiteral("    修 改 ");
}

} // namespace

// The widgets are built before the event filter is installed, because loadSettings(), which the
// filter triggers, dereferences the edits, check boxes and radio buttons without testing them for
// null.
SettingsPage::SettingsPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet1"));
    auto *layout = new QGridLayout(this);
    layout->addWidget(buildTimingGroup(), 0, 0);
    layout->addWidget(buildReferenceGroup(), 0, 1);
    layout->addWidget(buildPasswordGroup(), 1, 0);
    layout->addWidget(buildBootGroup(), 1, 1);
    layout->addWidget(buildLanguageGroup(), 2, 0);
    layout->addWidget(buildReadModeGroup(), 2, 1);
    // Row 3 and column 2 hold no widget. They take up the spare space, so the groups stay packed
    // at the top left when the window grows.
    layout->setRowStretch(3, 1);
    layout->setColumnStretch(2, 1);

    // The settings file is read after the pages are built; the window's first show is when they take
    // the values, before the language file sets the captions.
    if (QWidget *window = m_context.window())
        window->installEventFilter(this);
}

// Sees every event of the window but acts on its first Show alone. A window can receive Show
// again, for instance when it is restored after being minimised; without the flag that would
// reload the fields and discard what the operator had typed. The base class result is returned so
// that the window still gets its event.
bool SettingsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_windowShown && event->type() == QEvent::Show && watched == m_context.window()) {
        m_windowShown = true;
        loadSettings();
    }
    return QWidget::eventFilter(watched, event);
}

// Puts caption, edit and unit side by side in one row of the group's grid. The unit label's object
// name is derived from the edit's: "SearchTime" gives "SearchTimeUnit". The group is the parent of
// all three and deletes them; the returned pointer is for access, not ownership.
QLineEdit *SettingsPage::addEdit(QGroupBox *group, QGridLayout *grid, int row, const QString &name,
                                 const QString &labelName, const QString &caption, const QString &unit)
{
    auto *label = new QLabel(caption, group);
    label->setObjectName(labelName);
    auto *edit = new QLineEdit(group);
    edit->setObjectName(name);
    auto *unitLabel = new QLabel(unit, group);
    unitLabel->setObjectName(name + QStringLiteral("Unit"));
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(unitLabel, row, 2);
    return edit;
}

// The slot is a pointer to a member of this page, and the page is the receiver, so the connection
// ends when the page is destroyed.
QPushButton *SettingsPage::addButton(QGroupBox *group, const QString &name, const QString &caption,
                                     void (SettingsPage::*slot)())
{
    auto *button = new QPushButton(caption, group);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, slot);
    return button;
}

QGroupBox *SettingsPage::buildReferenceGroup()
{
    auto *group = new QGroupBox(QStringLiteral("基准参数设置"), this);
    group->setObjectName(QStringLiteral("SSJJSET"));
    auto *grid = new QGridLayout(group);
    // The order matters: loadSettings() picks these edits by SettingsCheck index, while textsOf()
    // passes them on by position 0 to 3. Two rows swapped here would show and store one value
    // under the other's label.
    m_reference = {
        addEdit(group, grid, 0, QStringLiteral("EDITCELLJZ"), QStringLiteral("LABELCELLJZ"),
                QStringLiteral("电压基准值"), QStringLiteral("mV")),
        addEdit(group, grid, 1, QStringLiteral("EDITCELLPC"), QStringLiteral("LABELCELLPC"),
                QStringLiteral("电压偏差值"), QStringLiteral("mV")),
        addEdit(group, grid, 2, QStringLiteral("EDITTEMPJZ"), QStringLiteral("LABELTEMPJZ"),
                QStringLiteral("温度基准值"), QStringLiteral("C")),
        addEdit(group, grid, 3, QStringLiteral("EDITTEMPPC"), QStringLiteral("LABELTEMPPC"),
                QStringLiteral("温度偏差值"), QStringLiteral("C")),
    };
    m_referenceCheck = new QCheckBox(QStringLiteral("是否启用基准"), group);
    m_referenceCheck->setObjectName(QStringLiteral("CCJZIS"));
    grid->addWidget(m_referenceCheck, 4, 0, 1, 3);
    grid->addWidget(
        addButton(group, QStringLiteral("BTNJZSET"), changeCaption(), &SettingsPage::BTNJZSETClick), 5, 1);
    return group;
}

QGroupBox *SettingsPage::buildTimingGroup()
{
    auto *group = new QGroupBox(QStringLiteral("查询延时参数"), this);
    group->setObjectName(QStringLiteral("SSSERCHGROUP"));
    auto *grid = new QGridLayout(group);
    const QString ms = QStringLiteral("ms");
    // Same rule as for the reference edits: the positions have to agree with the SettingsCheck
    // indexes PollCycle, InitTimeout, QueryTimeout and SetTimeout, which fillTimingEdits() and
    // BtnPamaterSetClick() use.
    m_timing = {
        addEdit(group, grid, 0, QStringLiteral("SearchTime"), QStringLiteral("SearchTimeLabel"),
                QStringLiteral("轮询时间"), ms),
        addEdit(group, grid, 1, QStringLiteral("InitTimeout"), QStringLiteral("InitTimeoutLabel"),
                QStringLiteral("初始化延时"), ms),
        addEdit(group, grid, 2, QStringLiteral("SearchTimeOut"), QStringLiteral("SearchTimeOutLabel"),
                QStringLiteral("数据返回延时"), ms),
        addEdit(group, grid, 3, QStringLiteral("setTimeout"), QStringLiteral("setTimeoutLabel"),
                QStringLiteral("设置参数延时"), ms),
    };
    grid->addWidget(
        addButton(group, QStringLiteral("BtnPamaterSet"), changeCaption(), &SettingsPage::BtnPamaterSetClick),
        4, 1);
    return group;
}

QGroupBox *SettingsPage::buildPasswordGroup()
{
    auto *group = new QGroupBox(QStringLiteral("管理密码"), this);
    group->setObjectName(QStringLiteral("SSPGROUP"));
    auto *grid = new QGridLayout(group);
    // Captures the local group and grid by reference, which holds because it is called only within
    // this method. These rows have no unit label, and the echo mode masks what is typed.
    const auto addPassword
        = [&](int row, const QString &name, const QString &labelName, const QString &caption) {
              auto *label = new QLabel(caption, group);
              label->setObjectName(labelName);
              auto *edit = new QLineEdit(group);
              edit->setObjectName(name);
              edit->setEchoMode(QLineEdit::Password);
              grid->addWidget(label, row, 0);
              grid->addWidget(edit, row, 1);
              return edit;
          };
    m_password1
        = addPassword(0, QStringLiteral("Password1"), QStringLiteral("OLD1"), QStringLiteral("旧密码"));
    m_password2
        = addPassword(1, QStringLiteral("Password2"), QStringLiteral("OLD2"), QStringLiteral("新密码"));
    grid->addWidget(addButton(group, QStringLiteral("BtnPassWord"), QStringLiteral("    修 改"),
                              &SettingsPage::BtnPassWordClick),
                    2, 1);
    return group;
}

QGroupBox *SettingsPage::buildBootGroup()
{
    auto *group = new QGroupBox(QStringLiteral("启动参数"), this);
    group->setObjectName(QStringLiteral("SSBootGroup"));
    auto *grid = new QGridLayout(group);
    m_bootSearch = new QCheckBox(QStringLiteral("启动时自动查询设备"), group);
    m_bootSearch->setObjectName(QStringLiteral("BOOTIS"));
    grid->addWidget(m_bootSearch, 0, 0);
    grid->addWidget(addButton(group, QStringLiteral("Btnboot"), changeCaption(), &SettingsPage::BtnbootClick),
                    1, 0);
    return group;
}

QGroupBox *SettingsPage::buildLanguageGroup()
{
    m_languageGroup = new QGroupBox(QStringLiteral("版本切换"), this);
    m_languageGroup->setObjectName(QStringLiteral("SSVERCHANG"));
    // With a focus policy of its own the box keeps the focus that pageShown() gives it. A
    // QGroupBox without one hands the focus on to a child, here a radio button.
    m_languageGroup->setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(m_languageGroup);
    m_rc1 = new QRadioButton(QStringLiteral("中文版本"), m_languageGroup);
    m_rc1->setObjectName(QStringLiteral("RC1"));
    m_rc2 = new QRadioButton(QStringLiteral("英文版本"), m_languageGroup);
    m_rc2->setObjectName(QStringLiteral("RC2"));
    // Connected to clicked, not toggled: setChecked() in loadSettings() emits no clicked signal,
    // so showing the stored language does not switch it again.
    connect(m_rc1, &QRadioButton::clicked, this, &SettingsPage::RC1Click);
    connect(m_rc2, &QRadioButton::clicked, this, &SettingsPage::RC2Click);
    row->addWidget(m_rc1);
    row->addWidget(m_rc2);
    return m_languageGroup;
}

// Radio buttons exclude each other among siblings of one parent. A group box of their own keeps
// this pair independent of the language pair. As there, clicked leaves loadSettings() free to
// check a button without writing the setting back.
QGroupBox *SettingsPage::buildReadModeGroup()
{
    auto *group = new QGroupBox(QStringLiteral("版本切换"), this);
    group->setObjectName(QStringLiteral("DATAREADSET"));
    auto *row = new QHBoxLayout(group);
    m_rc3 = new QRadioButton(QStringLiteral("标准"), group);
    m_rc3->setObjectName(QStringLiteral("RC3"));
    m_rc4 = new QRadioButton(QStringLiteral("详细"), group);
    m_rc4->setObjectName(QStringLiteral("RC4"));
    connect(m_rc3, &QRadioButton::clicked, this, &SettingsPage::RC3Click);
    connect(m_rc4, &QRadioButton::clicked, this, &SettingsPage::RC4Click);
    row->addWidget(m_rc3);
    row->addWidget(m_rc4);
    return group;
}

// Copies the settings into the widgets, replacing whatever they held. For the read mode, the text
// "3" checks the first button and any other text, an empty one included, checks the second.
void SettingsPage::loadSettings()
{
    const ProgramSettings &s = m_context.settings();
    fillTimingEdits();
    m_reference[SettingsCheck::CellReference]->setText(QString::number(s.cellReference));
    m_reference[SettingsCheck::CellDeviation]->setText(QString::number(s.cellTolerance));
    m_reference[SettingsCheck::TempReference]->setText(QString::number(s.tempReference));
    m_reference[SettingsCheck::TempDeviation]->setText(QString::number(s.tempTolerance));
    m_referenceCheck->setChecked(s.referenceCheck);
    m_bootSearch->setChecked(s.searchAtStart);
    (m_context.language().isChinese() ? m_rc1 : m_rc2)->setChecked(true);
    // These replace the captions given while building, so each language is named in its own words
    // whichever one is active.
    m_rc1->setText(QStringLiteral("中文"));
    m_rc2->setText(QStringLiteral("English"));
    (s.readMode == u"3" ? m_rc3 : m_rc4)->setChecked(true);
}

// Shows the values in force, so timing texts typed but not yet applied are lost.
void SettingsPage::fillTimingEdits()
{
    const TimingSettings &t = m_context.settings().timing;
    m_timing[SettingsCheck::PollCycle]->setText(QString::number(t.pollCycle));
    m_timing[SettingsCheck::InitTimeout]->setText(QString::number(t.initTimeout));
    m_timing[SettingsCheck::QueryTimeout]->setText(QString::number(t.stateQueryTimeout));
    m_timing[SettingsCheck::SetTimeout]->setText(QString::number(t.setParametersTimeout));
}

// Refreshes the timing fields alone; entries in the reference, password and start-up groups stay
// as the operator left them.
void SettingsPage::pageShown()
{
    fillTimingEdits();
    m_languageGroup->setFocus();
}

// Passes the texts on as typed, without trimming; judging them is left to SettingsCheck.
SettingsCheck::Entries SettingsPage::textsOf(const std::array<QLineEdit *, 4> &edits)
{
    return { edits[0]->text(), edits[1]->text(), edits[2]->text(), edits[3]->text() };
}

// Marks the fields, tells the operator what is wrong and returns true for Accepted alone, so
// callers store nothing after any other outcome.
bool SettingsPage::showCheck(const std::array<QLineEdit *, 4> &edits, const SettingsCheck::Result &result)
{
    for (size_t i = 0; i < edits.size(); ++i) {
        // Called for every field, with false as well as true, so that a mark from an earlier
        // attempt does not outlast the correction.
        FieldApplier::setFieldRed(edits[i], result.red[i]);
        // Runs once per offending field. If entries 1 and 3 are marked, two boxes appear in turn
        // and the focus ends in entry 3.
        if (result.outcome == SettingsCheck::Outcome::NotInteger && result.red[i]) {
            m_context.dialogs().InfoBox(
                m_context.pick(QStringLiteral("数据不合法，请重新输入"),
                               QStringLiteral("The data is not valid. Please re-enter it")));
            edits[i]->setFocus();
        }
    }
    using Outcome = SettingsCheck::Outcome;
    switch (result.outcome) {
    case Outcome::Accepted:
        return true;
    // The loop above has already shown the message for this outcome.
    case Outcome::NotInteger:
        break;
    case Outcome::TimeoutAbovePollCycle:
        m_context.dialogs().InfoBox(m_context.pick(
            QStringLiteral("延时参数，不能大于轮询时间参数\r请修改后再设置！"),
            QStringLiteral(
                "The delay parameter must not be greater than the polling time parameter\rPlease modify and "
                "then set！")));
        break;
    // The 400 here and the 1500 below are only message text. The comparison is made in
    // SettingsCheck, so a limit changed there needs both languages changed here.
    case Outcome::TimeoutBelowMinimum:
        m_context.dialogs().InfoBox(m_context.pick(
            QStringLiteral("延时参数，不能低于400\r请修改后再设置！"),
            QStringLiteral("The delay parameter must not be less than 400\rPlease modify and then set！")));
        break;
    case Outcome::PollCycleBelowMinimum:
        m_context.dialogs().InfoBox(m_context.pick(
            QStringLiteral("轮询参数，不能低于1500\r请修改后再设置！"),
            QStringLiteral("Polling parameters must not be less than 1500\rPlease modify and then set！")));
        break;
    case Outcome::DeviationAboveReference:
        m_context.dialogs().InfoBox(m_context.pick(
            QStringLiteral("偏差参数，不能大于基准参数\r请修改后再设置！"),
            QStringLiteral(
                "The deviation parameter must not be greater than the reference parameter\rPlease modify "
                "and then set！")));
        break;
    }
    return false;
}

// All or nothing: one rejected entry leaves all four stored timings as they were.
void SettingsPage::BtnPamaterSetClick()
{
    const SettingsCheck::Result result = SettingsCheck::timing(textsOf(m_timing));
    if (!showCheck(m_timing, result))
        return;
    // Has to be a reference; a copy would leave the shared settings, which syncEngine() follows,
    // unchanged.
    TimingSettings &t = m_context.settings().timing;
    t.pollCycle = result.values[SettingsCheck::PollCycle];
    t.initTimeout = result.values[SettingsCheck::InitTimeout];
    t.stateQueryTimeout = result.values[SettingsCheck::QueryTimeout];
    t.setParametersTimeout = result.values[SettingsCheck::SetTimeout];
    // The next wait and the next poll cycle use the new values.
    m_context.syncEngine();
    m_context.dialogs().InfoBox(
        m_context.pick(QStringLiteral("参数设置成功！"), QStringLiteral("parameter set successfully!")));
}

void SettingsPage::BTNJZSETClick()
{
    const SettingsCheck::Result result = SettingsCheck::reference(textsOf(m_reference));
    if (!showCheck(m_reference, result))
        return;
    ProgramSettings &s = m_context.settings();
    s.cellReference = result.values[SettingsCheck::CellReference];
    s.cellTolerance = result.values[SettingsCheck::CellDeviation];
    s.tempReference = result.values[SettingsCheck::TempReference];
    s.tempTolerance = result.values[SettingsCheck::TempDeviation];
    // The check box is stored along with the numbers, so ticking it has no effect until the button
    // is clicked and all four entries pass.
    s.referenceCheck = m_referenceCheck->isChecked();
    // Emitted after all five values are stored, so a directly connected slot that reads the
    // settings finds the complete new set.
    Q_EMIT referencesChanged();
    m_context.dialogs().InfoBox(
        m_context.pick(QStringLiteral("参数设置成功！"), QStringLiteral("parameter set successfully!")));
}

// The tick itself changes nothing; the setting follows it when this button is clicked.
void SettingsPage::BtnbootClick()
{
    m_context.settings().searchAtStart = m_bootSearch->isChecked();
    m_context.dialogs().InfoBox(m_context.pick(QStringLiteral("启动参数设置成功！"),
                                               QStringLiteral("Boot parameter set successfully!")));
}

// Goes through three gates, each ending in a message and a return: both entries filled, old
// password verified, new one stored. Surrounding blanks are trimmed first, so an entry of spaces
// alone counts as empty.
void SettingsPage::BtnPassWordClick()
{
    const QString oldEntry = m_password1->text().trimmed();
    const QString newEntry = m_password2->text().trimmed();
    if (oldEntry.isEmpty() || newEntry.isEmpty()) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("密码输入不正确！\r数据密码不能为空值"),
                           QStringLiteral("Incorrect password input ！\rpassword cannot be null ")));
        return;
    }
    // Verifying and storing use the same path, so the password that is checked is the one being
    // replaced.
    const QString ini = m_context.programIni();
    if (!OperationPassword::verifyWithIni(oldEntry, ini)) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("原密码输入不正确！\r请与软件管理员联系"),
                           QStringLiteral("Incorrect password entry！\rContact your administrator")));
        return;
    }
    QString error;
    if (!OperationPassword::storeInIni(ini, newEntry, &error)) {
        // The old password stays in force; saying "changed" here would lock the operator out later.
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("密码未能保存：%1").arg(error),
                           QStringLiteral("The password could not be saved: %1").arg(error)));
        return;
    }
    m_context.dialogs().InfoBox(
        m_context.pick(QStringLiteral("密码修改成功"), QStringLiteral("Password set successfully!")));
}

// applyLanguage() takes no argument, so the name must already be set in both the settings and the
// language object when it is called.
void SettingsPage::switchLanguage(const QString &name)
{
    m_context.settings().languageName = name;
    m_context.language().setName(name);
    // Also gives the two radio buttons their fixed captions.
    m_context.applyLanguage();
}

// A click on the button that is already checked also arrives here and applies the same language
// again.
void SettingsPage::RC1Click()
{
    if (m_rc1->isChecked())
        switchLanguage(QStringLiteral("China"));
}

void SettingsPage::RC2Click()
{
    if (m_rc2->isChecked())
        switchLanguage(QStringLiteral("English"));
}

// Takes effect in the settings at once, without a confirming button. The text must stay the one
// loadSettings() compares with, or the wrong button would be checked at the next start.
void SettingsPage::RC3Click()
{
    if (m_rc3->isChecked())
        m_context.settings().readMode = QStringLiteral("3");
}

// loadSettings() also checks this button for texts other than "3" and "4"; such a text stays in
// the settings until one of the two buttons is clicked.
void SettingsPage::RC4Click()
{
    if (m_rc4->isChecked())
        m_context.settings().readMode = QStringLiteral("4");
}

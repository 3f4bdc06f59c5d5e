/*
 * Lays out a grid of threshold groups with tick boxes and runs the commands that read, write,
 * zero, save, load and compare those values for battery packs on a serial port. The widgets are
 * made once from static tables and kept in maps keyed by object name, so validation, exchanges and
 * profiles reach a field by its name. Commands that talk to a pack are coroutines: they get a
 * checked device, stop the monitoring, open the port and await one exchange at a time. While they
 * wait the event loop runs, so buttons are disabled during long writes and closing() is tested in
 * the loops.
 */
#include "ui/params/ParameterPage.h"

#include "base/Language.h"
#include "link/SerialLink.h"
#include "pack/BmsClock.h"
#include "pack/RegisterMap.h"
#include "params/OperationPassword.h"
#include "params/ParameterExchange.h"
#include "params/ParameterRules.h"
#include "params/ParameterValidator.h"
#include "params/ProfileApply.h"
#include "settings/ProgramSettings.h"
#include "ui/common/FieldApplier.h"
#include "ui/common/FittedLineEdit.h"
#include "ui/common/PageKeys.h"
#include "ui/params/ProfileResultDialog.h"
#include "ui/params/TLoginForm.h"
#include "ui/params/TickGroupBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace RM = RegisterMap;

namespace {

// Group captions, by tick box.
constexpr std::pair<QStringView, QStringView> GroupCaptions[] = {
    { u"PC1", u"单串欠压" },    { u"PC2", u"整组欠压" },    { u"PC3", u"单串过压" },
    { u"PC4", u"整组过压" },    { u"PC5", u"充电电流" },    { u"PC6", u"放电电流" },
    { u"PC7", u"充电低温" },    { u"PC8", u"充电高温" },    { u"PC9", u"放电低温" },
    { u"PC10", u"放电高温" },   { u"PC11", u"均衡" },       { u"PC17", u"PCB高温" },
    { u"PC18", u"环境温度高" }, { u"PC19", u"环境温度低" }, { u"PC20", u"加热开关温度" },
    { u"PC21", u"防盗功能" },
};

// Cell of one group in the page grid. There is no column span, because buildPage passes 1 for
// every group.
struct GridPlace
{
    QStringView group;
    int row;
    int column;
    // With 2 the box also covers the row below: PC5 starts in row 1 and fills rows 1 and 2 of
    // column 2, so no entry of the table may use row 2 there.
    int rowSpan;
};

// Four columns, row by row; the current groups span two rows.
constexpr GridPlace Grid[] = {
    { u"PC1", 0, 0, 1 },  { u"PC3", 0, 1, 1 },  { u"PC2", 0, 2, 1 },  { u"PC4", 0, 3, 1 },
    { u"PC7", 1, 0, 1 },  { u"PC9", 1, 1, 1 },  { u"PC5", 1, 2, 2 },  { u"PC6", 1, 3, 2 },
    { u"PC8", 2, 0, 1 },  { u"PC10", 2, 1, 1 }, { u"PC17", 3, 0, 1 }, { u"PC18", 3, 1, 1 },
    { u"PC19", 3, 2, 1 }, { u"PC11", 3, 3, 1 }, { u"PC20", 4, 0, 1 }, { u"PC21", 4, 2, 1 },
};
// The clock box takes the cell the table leaves free in row 4, between PC20 in column 0 and PC21
// in column 2. A new table entry must not be placed there.
constexpr int ClockRow = 4;
constexpr int ClockColumn = 1;

// Linear search through the table; a group without an entry gets an empty caption.
QString captionOf(QStringView group)
{
    for (const auto &[tick, caption] : GroupCaptions) {
        if (tick == group)
            return caption.toString();
    }
    return {};
}

// Swaps the two-character prefix of a field name for PU, so a name with 12 after its prefix gives
// PU12.
QString unitNameOf(QStringView field)
{
    return QStringLiteral("PU") + field.mid(2).toString();
}

// The object name set here becomes the key in m_fields and is the name handed to the validator, so
// it must be unique among the fields. The parent owns the widget.
QLineEdit *makeField(const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setMinimumWidth(72);
    field->setMaximumWidth(110);
    return field;
}

// Both languages are filled in here and the caller's pick() chooses one. The \r is the line break
// inside the message.
MessagePair portNotOpenMessage(const QString &port)
{
    return { QStringLiteral("串口 %1 打开失败！\r请检查该串口是否存在、是否被其他程序占用。").arg(port),
             QStringLiteral(
                 "The serial port %1 could not be opened!\rPlease check that it exists and is not used by "
                 "another program.")
                 .arg(port) };
}

MessagePair noAnswerMessage(const CheckedDevice &device)
{
    return { QStringLiteral("电池组 %1 无应答！\r请检查连接。").arg(device.entry),
             QStringLiteral("Pack %1 did not answer!\rPlease check the connection.").arg(device.entry) };
}

MessagePair wrongPasswordMessage()
{
    return { QStringLiteral("对不起，您输入的密码不正确！"),
             QStringLiteral("The password you entered is incorrect!") };
}

} // namespace

// The password prompt and the file chooser are stored as callables, so the commands call them
// without knowing which dialog answers.
ParameterPage::ParameterPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet3"));
    m_prompt = [this] { return TLoginForm::prompt(m_context.language().isChinese(), window()); };
    // The lambda reads m_btnProfile only when it is called; the button does not exist yet at this
    // point and is made by buildPage below. Its current text serves as the dialog title.
    m_chooseFile = [this](FileUse use) {
        const QString filter
            = m_context.pick(QStringLiteral("参数文件 (*.ini)"), QStringLiteral("Profiles (*.ini)"));
        const QString folder = m_context.lastFolder(QStringLiteral("Profile"));
        const QString path = use == FileUse::Save
            ? QFileDialog::getSaveFileName(window(), m_btnProfile->text(), folder, filter)
            : QFileDialog::getOpenFileName(window(), m_btnProfile->text(), folder, filter);
        // A cancelled dialog gives an empty path, which is passed on here as well and returned.
        // The callers take an empty path as a cancel.
        m_context.rememberFolder(QStringLiteral("Profile"), path);
        return path;
    };
    buildPage();
}

// The groups have to be built before the anti-theft box is looked up, and the buttons before they
// are connected.
void ParameterPage::buildPage()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(2, 2, 2, 2);
    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("PG00"));
    page->addWidget(frame);

    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    for (const GridPlace &place : Grid)
        grid->addWidget(buildGroup(place.group), place.row, place.column, place.rowSpan, 1);
    grid->addWidget(buildClockGroup(), ClockRow, ClockColumn);
    // Equal stretch keeps the four columns growing at the same rate when the window widens.
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    column->addStretch(1);

    // Nothing shows the anti-theft group, so its box cannot be ticked by the operator.
    TickGroupBox *antiTheft = m_groups.value(QStringLiteral("PG21"));
    // The pointer is used untested: it relies on the grid table holding PC21 and on groupBoxOf()
    // naming its box PG21. The hidden box stays in the maps, so lookups by name still find its
    // fields and its tick.
    antiTheft->setEnabled(false);
    antiTheft->hide();

    auto *bar = new QHBoxLayout;
    m_selectAll = new QCheckBox(QStringLiteral("选择所有"), frame);
    m_selectAll->setObjectName(QStringLiteral("PC00"));
    // The object name speaks of reading back, but the button starts FactoryRestore, which writes 0
    // to registers. Reading is done by the next button.
    m_btnReadBack = new QPushButton(QStringLiteral("恢复出厂数据"), frame);
    m_btnReadBack->setObjectName(QStringLiteral("BtnReadBack"));
    m_btnCheck = new QPushButton(QStringLiteral("采集参数"), frame);
    m_btnCheck->setObjectName(QStringLiteral("BtnCheck"));
    m_btnSetUp = new QPushButton(QStringLiteral("设置参数"), frame);
    m_btnSetUp->setObjectName(QStringLiteral("BtnSetUP"));
    // Beyond the designed controls: the profiles, in a menu of their own.
    m_btnProfile = new QPushButton(QStringLiteral("参数文件"), frame);
    m_btnProfile->setObjectName(QStringLiteral("BtnProfile"));
    auto *menu = new QMenu(m_btnProfile);
    menu->setObjectName(QStringLiteral("ProfileMenu"));
    // The slot is a generic parameter because the handlers differ in type: LoadProfile returns
    // nothing, the others return a task. The cast to void drops either result.
    const auto addAction = [this, menu](const QString &name, const QString &caption, auto slot) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this, slot] { (void)(this->*slot)(); });
    };
    addAction(QStringLiteral("ProfileSave"), QStringLiteral("保存参数文件..."), &ParameterPage::SaveProfile);
    addAction(QStringLiteral("ProfileLoad"), QStringLiteral("载入参数文件..."), &ParameterPage::LoadProfile);
    addAction(QStringLiteral("ProfileCompare"), QStringLiteral("与参数文件比较..."),
              &ParameterPage::CompareProfile);
    addAction(QStringLiteral("ProfileApply"), QStringLiteral("写入所有勾选的电池组..."),
              &ParameterPage::ApplyProfile);
    m_btnProfile->setMenu(menu);
    for (QPushButton *button : { m_btnReadBack, m_btnCheck, m_btnSetUp, m_btnProfile })
        button->setMinimumWidth(100);
    bar->addWidget(m_selectAll);
    bar->addSpacing(16);
    bar->addWidget(m_btnReadBack);
    bar->addWidget(m_btnProfile);
    bar->addStretch(1);
    bar->addWidget(m_btnCheck);
    bar->addWidget(m_btnSetUp);
    column->addLayout(bar);

    // Connected to clicked and not to toggled, so only an operator's click spreads to the groups;
    // a setChecked() from code does not.
    connect(m_selectAll, &QCheckBox::clicked, this, &ParameterPage::PC00Click);
    // A command runs on after the click until its requests have ended.
    connect(m_btnCheck, &QPushButton::clicked, this, [this] { (void)ReadParameters(); });
    PageKeys::readOnF5(this, m_btnCheck);
    connect(m_btnSetUp, &QPushButton::clicked, this, [this] { (void)WriteParameters(); });
    connect(m_btnReadBack, &QPushButton::clicked, this, [this] { (void)FactoryRestore(); });
}

// Builds one box from the register table, a row of label, edit and unit for each field, and enters
// the widgets in the lookup maps. Units are left out of the maps, so textOf() cannot return them.
TickGroupBox *ParameterPage::buildGroup(QStringView group)
{
    const QString boxName = ParameterRules::groupBoxOf(group);
    auto *box = new TickGroupBox(boxName, group.toString(), captionOf(group), this);
    m_groups.insert(boxName, box);
    // Ticks are keyed by the group name and boxes by the box name, for example PC21 and PG21.
    // Using one kind of key in the other map finds nothing.
    m_ticks.insert(group.toString(), box->tickBox());
    int row = 0;
    for (const RM::ParameterField *p : ParameterRules::fieldsOfGroup(group)) {
        auto *label = new QLabel(p->caption.toString(), box);
        label->setObjectName(p->label.toString());
        QLineEdit *field = makeField(p->field.toString(), box);
        auto *unit = new QLabel(p->unit.toString(), box);
        unit->setObjectName(unitNameOf(p->field));
        box->rows()->addWidget(label, row, 0);
        box->rows()->addWidget(field, row, 1);
        box->rows()->addWidget(unit, row, 2);
        m_labels.insert(label->objectName(), label);
        m_fields.insert(field->objectName(), field);
        ++row;
    }
    box->rows()->setColumnStretch(0, 1);
    // Units line up in one column; each label still gets room for its whole unit ("mV").
    box->rows()->setColumnMinimumWidth(2, 18);
    // After the loop row equals the number of fields: with three fields in rows 0 to 2 the stretch
    // goes to the empty row 3.
    box->rows()->setRowStretch(row, 1); // spare height below the rows
    return box;
}

// Makes the clock box by hand, since its two times are not threshold fields. They are not entered
// in m_fields, so the red marks, the validation and the count of edited values pass them by.
TickGroupBox *ParameterPage::buildClockGroup()
{
    const QString caption = QStringLiteral("时间设置");
    auto *box
        = new TickGroupBox(QStringLiteral("BCTIME"), ParameterRules::ClockTick.toString(), caption, this);
    box->setTitle(caption);
    m_groups.insert(box->objectName(), box);
    // isTicked(ClockTick) finds this entry only as long as the tick box carries ClockTick as its
    // object name.
    m_ticks.insert(box->tickBox()->objectName(), box->tickBox());

    auto *packLabel = new QLabel(QStringLiteral("BMS 时间"), box);
    packLabel->setObjectName(QStringLiteral("BCLabelTime"));
    // The local pointer keeps the derived type, which the loop below needs for setSample().
    auto *bmsDateTime = new FittedLineEdit(box);
    m_bmsDateTime = bmsDateTime;
    m_bmsDateTime->setObjectName(QStringLiteral("BMSDateTime"));
    auto *nowLabel = new QLabel(QStringLiteral("当前时间"), box);
    nowLabel->setObjectName(QStringLiteral("BCLableNow"));
    auto *editSetTime = new FittedLineEdit(box);
    m_editSetTime = editSetTime;
    m_editSetTime->setObjectName(QStringLiteral("EditSetTime"));
    // Room for the whole date and time in whatever font size the window gives.
    for (FittedLineEdit *time : { bmsDateTime, editSetTime }) {
        // The operator cannot type here; setPackClock sends the time that stands in the second of
        // these fields.
        time->setReadOnly(true);
        time->setSample(QStringLiteral("0000-00-00 00:00:00"));
    }
    box->rows()->addWidget(packLabel, 0, 0);
    box->rows()->addWidget(m_bmsDateTime, 0, 1);
    box->rows()->addWidget(nowLabel, 1, 0);
    box->rows()->addWidget(m_editSetTime, 1, 1);
    box->rows()->setColumnStretch(1, 1);
    box->rows()->setRowStretch(2, 1);
    return box;
}

QGroupBox *ParameterPage::clockGroup() const
{
    return m_groups.value(QStringLiteral("BCTIME"));
}

// The box is used untested, which holds because the constructor has built the clock group before
// anyone can call this.
QGridLayout *ParameterPage::clockLayout() const
{
    return m_groups.value(QStringLiteral("BCTIME"))->rows();
}

// Copies the state of the master box to each group of SelectAll, ticking or clearing alike. Every
// name in that list needs an entry in m_ticks, as the lookup is not tested.
void ParameterPage::PC00Click()
{
    const bool ticked = m_selectAll->isChecked();
    for (QStringView group : ParameterRules::SelectAll)
        m_ticks.value(group.toString())->setChecked(ticked);
}

// A group without a tick box counts as not ticked.
bool ParameterPage::isTicked(QStringView group) const
{
    const QCheckBox *tick = m_ticks.value(group.toString());
    return tick && tick->isChecked();
}

// Looks among the fields first and then among the labels, so one callback can supply both a value
// and the caption to quote in a message. An unknown name gives the same empty text as an empty
// field.
QString ParameterPage::textOf(const QString &name) const
{
    if (const QLineEdit *field = m_fields.value(name))
        return field->text();
    if (const QLabel *label = m_labels.value(name))
        return label->text();
    return {};
}

// Carries out the steps a validator recorded, in their order, so colours and messages follow each
// other as the checks ran. A step that is neither a message nor MarkRed takes the red away.
void ParameterPage::playBack(const CheckSteps &steps)
{
    for (const CheckStep &step : steps) {
        if (step.kind == CheckStep::Message)
            m_context.dialogs().InfoBox(m_context.pick(step.message));
        else
            FieldApplier::setFieldRed(m_fields.value(step.field), step.kind == CheckStep::MarkRed);
    }
}

// Checks a single field that need not belong to this page, which is why the context is passed in.
// Colour steps are applied to the given field, whatever name the step carries.
bool ParameterPage::IntegerCheck(AppContext &context, QLineEdit *field)
{
    CheckSteps steps;
    const bool ok = ParameterValidator::IntegerCheck(field->objectName(), field->text(), steps);
    for (const CheckStep &step : steps) {
        if (step.kind == CheckStep::Message)
            context.dialogs().InfoBox(context.pick(step.message));
        else
            FieldApplier::setFieldRed(field, step.kind == CheckStep::MarkRed);
    }
    // Takes the operator back to the rejected value after the messages have been shown.
    if (!ok)
        field->setFocus();
    return ok;
}

// True as soon as one group is ticked. With none ticked it offers to tick the groups of
// GroupRules: agreeing lets the command go on with all of them, refusing ends it.
bool ParameterPage::SelectionCheck()
{
    for (const ParameterRules::GroupRule &rule : ParameterRules::GroupRules) {
        if (isTicked(rule.group))
            return true;
    }
    // The clock alone is a sufficient choice.
    if (isTicked(ParameterRules::ClockTick))
        return true;
    m_context.statusBar().setPanel3(QStringLiteral("Please select one Parameters!"));
    if (!m_context.dialogs().question(
            m_context.pick(QStringLiteral("请在上面至少选择其中一项参数！\r勾选全部参数组吗？"),
                           QStringLiteral("Please select one Parameters!\rTick all groups?"))))
        return false;
    for (const ParameterRules::GroupRule &rule : ParameterRules::GroupRules) {
        if (QCheckBox *tick = m_ticks.value(rule.group.toString()))
            tick->setChecked(true);
    }
    return true;
}

// The device check without stopping the monitoring, then the selection.
std::optional<CheckedDevice> ParameterPage::preconditions()
{
    // The device comes first: without one the short circuit skips SelectionCheck, so nobody is
    // asked to tick groups for a command that cannot run.
    std::optional<CheckedDevice> device = m_context.commands().CheckDevice();
    if (!device || !SelectionCheck())
        return std::nullopt;
    return device;
}

void ParameterPage::reportPortNotOpen(const CheckedDevice &device)
{
    m_context.statusBar().setPanel3(device.port + QStringLiteral(":Open Error!"));
    m_context.dialogs().InfoBox(m_context.pick(portNotOpenMessage(device.port)));
}

void ParameterPage::showDeviceOnLivePage(const CheckedDevice &device)
{
    Q_EMIT showOnLivePage(device.port, device.packId);
}

// Not a coroutine itself: it hands on the task of SetFrame. The time is therefore taken from the
// field at the moment of the call and not after a wait.
Task<> ParameterPage::setPackClock(CheckedDevice device)
{
    return m_context.commands().SetFrame(device, BmsClock::StartRegister,
                                         BmsClock::payload(BmsClock::timeToSet(m_editSetTime->text())));
}

// The flag must be the same in the disabling and the enabling call. WriteParameters passes false
// and leaves the restore button as it is; FactoryRestore and ApplyProfile pass true.
void ParameterPage::setButtonsEnabled(bool enabled, bool includingRestore)
{
    m_btnCheck->setEnabled(enabled);
    m_btnSetUp->setEnabled(enabled);
    m_btnProfile->setEnabled(enabled);
    if (includingRestore)
        m_btnReadBack->setEnabled(enabled);
}

// The name is appended directly, so programDir() has to end with a separator.
QString ParameterPage::limitsPath() const
{
    return m_context.programDir() + QStringLiteral("Parameters.INI");
}

Task<> ParameterPage::ReadParameters()
{
    // The value is not used again; it matters that it lives in the coroutine frame until the
    // command has ended, including every wait.
    const auto running = m_context.commands().running();
    if (const auto device = preconditions())
        co_await readPackProfile(*device);
}

// Reads one pack and returns what the reply held. The result is empty both when the port did not
// open and when no reply came, so a caller cannot tell these apart. The device is taken by value
// because the coroutine uses it after suspending, when a caller's reference might be gone.
Task<std::optional<ThresholdProfile>> ParameterPage::readPackProfile(CheckedDevice device)
{
    std::optional<ThresholdProfile> profile;
    m_context.StopMonitoring();
    if (co_await m_context.commands().openDevicePort(device)) {
        showDeviceOnLivePage(device);
        const ExchangeResult result = co_await m_context.commands().exchange(
            ParameterExchange::read(device, m_context.settings().timing));
        if (result.replied) {
            profile = ThresholdProfile::fromReadReply(result.reply, result.request);
            // Marks go only after a reply; a failed read leaves the earlier ones standing.
            clearThresholdMarks();
        }
    } else {
        reportPortNotOpen(device);
    }
    // Monitoring resumes whether or not the read worked, but not once the program is closing.
    if (!m_context.closing())
        m_context.StartMonitoring();
    co_return profile;
}

// The order is port, clock, checks, password, threshold writes. A rejected value or a wrong
// password thus keeps thresholds from being sent, while a ticked clock has been set by then.
Task<> ParameterPage::WriteParameters()
{
    const auto running = m_context.commands().running();
    const auto device = preconditions();
    if (!device)
        co_return;
    m_context.StopMonitoring();
    // A failure is only noted here. The values are still checked and the password asked for, and
    // the port is reported after that.
    const bool open = co_await m_context.commands().openDevicePort(*device);

    // The clock is set before the checks and is not guarded by the password.
    if (open && isTicked(ParameterRules::ClockTick))
        co_await setPackClock(*device);

    const ParameterValidator validator(limitsPath());
    CheckSteps steps;
    // The callbacks let the validator ask for ticks and texts without knowing the widgets. It
    // returns the list of writes along with the verdict.
    const ParameterValidator::GroupResult checked
        = validator.checkGroups([this](QStringView group) { return isTicked(group); }, device->address,
                                [this](const QString &name) { return textOf(name); }, steps);
    // Played back on success too, since the steps can also take red marks away.
    playBack(steps);
    if (!checked.passed)
        co_return;
    // A reference into checked, which stays in the coroutine frame and so remains valid across the
    // waits in the loop below.
    const WriteList &writes = checked.writes;

    // Asked only once the values have passed, so the operator is not prompted for a write that
    // would be refused anyway.
    if (!OperationPassword::verifyWithIni(m_prompt(), m_context.programIni())) {
        m_context.dialogs().InfoBox(m_context.pick(wrongPasswordMessage()));
        co_return;
    }

    if (!open) {
        reportPortNotOpen(*device);
        m_context.StartMonitoring();
        co_return;
    }

    // Each wait below returns to the event loop, where a click could otherwise start a second
    // command in the middle of this one.
    setButtonsEnabled(false, false);
    QProgressBar *progress = m_context.statusBar().progress();
    if (progress) {
        // The value shown is the number of writes already finished: with 20 writes the bar stands
        // at 19 during the last one and is then hidden instead of filled.
        progress->setRange(0, int(writes.size()));
        progress->setValue(0);
        progress->show();
    }
    bool noReply = false;
    for (int i = 0; i < writes.size() && !m_context.closing(); ++i) {
        if (progress)
            progress->setValue(i);
        const ParameterWrite &write = writes.at(i);
        // The next write starts only after this exchange has ended, so the requests of the loop do
        // not overlap on the line.
        const bool acknowledged = (co_await m_context.commands().exchange(
                                       ParameterExchange::write(*device, write, m_context.settings().timing)))
                                      .replied;
        // A missing reply does not stop the loop: the field turns red and the remaining values are
        // still sent. One failure is enough to change the final message. A write cut short by
        // closing is not counted as a failure.
        if (!acknowledged && !m_context.closing()) {
            noReply = true;
            FieldApplier::setFieldRed(m_fields.value(write.field), true);
        }
    }
    setButtonsEnabled(true, false);
    if (progress)
        progress->hide();
    if (m_context.closing())
        co_return;

    m_context.dialogs().InfoBox(
        noReply ? m_context.pick(QStringLiteral("设置参数硬件无返回！请检查原因！"),
                                 QStringLiteral("Failed to set parameters! Please check the reason!"))
                : m_context.pick(QStringLiteral("设置参数成功！"),
                                 QStringLiteral("Set parameter successfully！")));
    m_context.StartMonitoring();
}

// Empties and unmarks all line edits below the box, nested ones included, since findChildren
// searches recursively. A null box is accepted and does nothing.
void ParameterPage::ClearGroup(QGroupBox *box)
{
    if (!box)
        return;
    const auto fields = box->findChildren<QLineEdit *>();
    for (QLineEdit *field : fields) {
        field->clear();
        FieldApplier::setFieldRed(field, false);
    }
}

// Writes 0 to one register and colours the field by the outcome. Each call sets the mark anew, so
// a second attempt that succeeds removes the red left by the first.
Task<bool> ParameterPage::restoreItem(CheckedDevice device, quint16 reg, QLineEdit *field)
{
    const bool acknowledged = co_await m_context.commands().WriteAndWait(device, reg, 0);
    if (!m_context.closing())
        FieldApplier::setFieldRed(field, !acknowledged);
    co_return acknowledged;
}

Task<> ParameterPage::FactoryRestore()
{
    const auto running = m_context.commands().running();
    const auto device = preconditions();
    if (!device)
        co_return;
    // Every register of every ticked group of a real pack becomes 0: the operator confirms what and where.
    QStringList groups;
    // Collected in the same order in which the groups are written below. The ampersand is removed
    // because it marks a keyboard shortcut in a caption and would show up as text in the question.
    for (QStringView group : ParameterRules::RestoreOrder) {
        if (isTicked(group))
            groups << m_ticks.value(group.toString())->text().remove(QLatin1Char('&'));
    }
    // Asked before the buttons are disabled and the monitoring is stopped, so a refusal has
    // nothing to undo.
    if (!m_context.dialogs().question(m_context.pick(
            QStringLiteral("确定将 %1 的以下参数组恢复为出厂值（全部写 0）吗？\r%2")
                .arg(device->entry, groups.join(QStringLiteral("、"))),
            QStringLiteral("Restore the factory values (0 in every register) of these groups of %1?\r%2")
                .arg(device->entry, groups.join(QStringLiteral(", "))))))
        co_return;
    setButtonsEnabled(false, true);
    m_context.StopMonitoring();
    const bool open = co_await m_context.commands().openDevicePort(*device);
    if (open) {
        for (QStringView group : ParameterRules::RestoreOrder) {
            if (!isTicked(group))
                continue;
            // The old values vanish before the first write, so the boxes do not show thresholds
            // that the pack may no longer hold.
            ClearGroup(m_groups.value(ParameterRules::groupBoxOf(group)));
            for (const RM::ParameterField *p : ParameterRules::fieldsOfGroup(group)) {
                // A pause of 50 ms comes before every register, so a group of four registers takes
                // at least 200 ms besides its exchanges. The program may start closing during the
                // pause, hence the test after it.
                co_await m_context.commands().delay(50);
                if (m_context.closing())
                    break;
                QLineEdit *field = m_fields.value(p->field.toString());
                // An unacknowledged register gets exactly one more attempt, and none when the
                // program is closing.
                if (!co_await restoreItem(*device, quint16(p->reg), field) && !m_context.closing())
                    co_await restoreItem(*device, quint16(p->reg), field);
            }
        }
        if (!m_context.closing()) {
            showDeviceOnLivePage(*device);
            // The outcome of this read is not looked at here; the red marks come from the write
            // acknowledgements alone.
            co_await m_context.commands().ReadAndWait(*device, RM::ParameterReadStart, RM::RestoreReadCount);
        }
    } else {
        reportPortNotOpen(*device);
    }
    setButtonsEnabled(true, true);
    if (m_context.closing())
        co_return;
    m_context.dialogs().InfoBox(m_context.pick(
        QStringLiteral("恢复数据完成！\r如有红色框显示，表示该项数据恢复未能成功!"),
        QStringLiteral("Restore data complete\rIf the red box is displayed, the data recovery failed!")));
    m_context.StartMonitoring();
}

// ---- profiles

ProfileResultDialog *ParameterPage::profileResults() const
{
    return m_results;
}

// Returns the chosen path with its parsed profile. It is empty after a cancel and after a parse
// error; the error has been shown by then, so callers simply return.
std::optional<std::pair<QString, ThresholdProfile>> ParameterPage::openProfile()
{
    const QString path = m_chooseFile(FileUse::Open);
    if (path.isEmpty())
        return std::nullopt;
    const ThresholdProfile::Parsed parsed = ThresholdProfile::load(path);
    if (parsed.profile)
        return std::pair { path, *parsed.profile };
    const ThresholdProfile::ParseError &e = parsed.error;
    // A line number above 0 points to a place in the file; otherwise the error concerns the file
    // as a whole. The numbered placeholders let the English text name the line before the path
    // although the arguments come in the same order.
    m_context.dialogs().InfoBox(
        e.line > 0
            ? m_context.pick(
                QStringLiteral("参数文件 %1 第 %2 行有误：\r%3").arg(path).arg(e.line).arg(e.reason.zh),
                QStringLiteral("Line %2 of the profile %1 is not valid:\r%3")
                    .arg(path)
                    .arg(e.line)
                    .arg(e.reason.en))
            : m_context.pick(QStringLiteral("参数文件 %1 有误：\r%2").arg(path, e.reason.zh),
                             QStringLiteral("The profile %1 is not valid:\r%2").arg(path, e.reason.en)));
    return std::nullopt;
}

// Sets up the engine with callables for exchanges, texts and the stop check. They capture this, so
// the returned object must not outlive the page.
ProfileApply ParameterPage::makeProfileApply()
{
    ProfileApply apply(
        limitsPath(), m_context.settings().timing,
        [this](const ExchangeRequest &request) { return m_context.commands().exchange(request); },
        [this](const QString &name) { return textOf(name); });
    apply.setStopCheck([this] { return m_context.closing(); });
    return apply;
}

// Covers the fields a profile can hold; marks on other fields stay.
void ParameterPage::clearThresholdMarks()
{
    for (const RM::ParameterField *p : ThresholdProfile::fields())
        FieldApplier::setFieldRed(m_fields.value(p->field.toString()), false);
}

bool ParameterPage::isDisplayed(const CheckedDevice &device) const
{
    // As the engine tells the displayed pack's replies from the others.
    const ProgramSettings &settings = m_context.settings();
    // The settings hold text, so the address is compared as plain decimal: address 5 matches " 5 "
    // after trimming but not "05".
    return device.port == settings.port.trimmed()
        && QString::number(device.address) == settings.packId.trimmed();
}

// Needs a device but no ticked group, so it calls CheckDevice directly and skips the selection
// question.
Task<> ParameterPage::SaveProfile()
{
    const auto running = m_context.commands().running();
    const std::optional<CheckedDevice> device = m_context.commands().CheckDevice();
    if (!device)
        co_return;
    const QString path = m_chooseFile(FileUse::Save);
    if (path.isEmpty())
        co_return;
    // The path is judged before the pack is read, so a refused name costs no traffic on the line.
    if (const std::optional<MessagePair> refused
        = ThresholdProfile::refusedSavePath(path, m_context.programDir())) {
        m_context.dialogs().InfoBox(m_context.pick(*refused));
        co_return;
    }
    // What is saved comes from the pack's reply and not from the fields, so values typed and not
    // yet written do not get into the file.
    const std::optional<ThresholdProfile> profile = co_await readPackProfile(*device);
    if (m_context.closing())
        co_return;
    if (!profile) {
        m_context.dialogs().InfoBox(m_context.pick(noAnswerMessage(*device)));
        co_return;
    }
    QString error;
    if (!profile->save(path, &error)) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("参数文件 %1 保存失败：%2").arg(path, error),
                           QStringLiteral("The profile %1 could not be saved: %2").arg(path, error)));
        co_return;
    }
    m_context.statusBar().setPanel3(QStringLiteral("Profile saved: ") + path);
}

// Fills the page from a file without talking to a pack, so it is a plain function and leaves the
// monitoring alone. Values that fail the checks stay in the fields with their marks.
void ParameterPage::LoadProfile()
{
    const auto opened = openProfile();
    if (!opened)
        return;
    const ThresholdProfile &profile = opened->second;
    // The fields the profile holds take its values and their groups are ticked, so that a write sends
    // exactly what was loaded; the other fields keep theirs.
    for (const QString &field : profile.heldFields()) {
        QLineEdit *edit = m_fields.value(field);
        // setText() resets Qt's modified flag, so values put in this way are not among those
        // CompareProfile counts as edited.
        edit->setText(profile.value(field));
        FieldApplier::setFieldRed(edit, false);
    }
    const QStringList groups = profile.heldGroups();
    for (const QString &group : groups)
        m_ticks.value(group)->setChecked(true);
    // Checked as typed values are before a write, with the same colours and messages.
    CheckSteps steps;
    const ParameterValidator validator(limitsPath());
    // Only the groups held by the profile are checked, reading the texts just set above. The
    // address is 0 because only the verdict is used here and the list of writes is dropped.
    const bool passed = validator
                            .checkGroups([&groups](QStringView group) { return groups.contains(group); }, 0,
                                         [this](const QString &name) { return textOf(name); }, steps)
                            .passed;
    playBack(steps);
    m_context.statusBar().setPanel3(QStringLiteral("Profile loaded: %1 values%2")
                                        .arg(profile.heldFields().size())
                                        .arg(passed ? QString() : QStringLiteral(", not valid")));
}

// Compares a profile with a fresh read of the pack and shows the differences as red fields and as
// a list. Nothing is written to the pack.
Task<> ParameterPage::CompareProfile()
{
    const auto running = m_context.commands().running();
    const std::optional<CheckedDevice> device = m_context.commands().CheckDevice();
    if (!device)
        co_return;
    // The compare reads the pack into the fields: values typed and not yet written would be lost unasked.
    const auto edited = std::count_if(m_fields.cbegin(), m_fields.cend(),
                                      [](const QLineEdit *field) { return field && field->isModified(); });
    // isModified() is true after typing and false again after setText(), so this counts the
    // operator's own edits. Without any the question is skipped.
    if (edited > 0
        && !m_context.dialogs().question(m_context.pick(
            QStringLiteral("有 %1 项参数已修改但尚未写入。\r比较会读取电池组并覆盖它们，继续吗？")
                .arg(edited),
            QStringLiteral(
                "%1 values were edited and not written.\rComparing reads the pack over them. Go on?")
                .arg(edited))))
        co_return;
    const auto opened = openProfile();
    if (!opened)
        co_return;
    const ThresholdProfile &profile = opened->second;
    const std::optional<ThresholdProfile> actual = co_await readPackProfile(*device);
    if (m_context.closing())
        co_return;
    if (!actual) {
        m_context.dialogs().InfoBox(m_context.pick(noAnswerMessage(*device)));
        co_return;
    }
    // Worked out between the two profiles and not from the widgets; in each difference expected is
    // the file's value and actual the pack's.
    const QList<ThresholdProfile::Difference> differences = profile.differencesFrom(*actual);
    for (const QString &field : profile.heldFields())
        FieldApplier::setFieldRed(m_fields.value(field), false);
    // Another model is worth knowing before the values are.
    QString model;
    if (ProfileApply::otherModel(profile, *actual)) {
        const MessagePair note = ProfileApply::modelNote(profile, *actual);
        // The English note gets a capital first letter because it stands as a sentence of its own
        // here: a note beginning "model" becomes "Model".
        model = m_context.pick(note.zh + QStringLiteral("。\r"),
                               note.en.left(1).toUpper() + note.en.mid(1) + QStringLiteral(".\r"));
    }
    // The model note is shown even when all values agree.
    if (differences.isEmpty()) {
        m_context.dialogs().InfoBox(
            model
            + m_context.pick(QStringLiteral("电池组 %1 的参数与参数文件一致。").arg(device->entry),
                             QStringLiteral("The thresholds of %1 equal the profile.").arg(device->entry)));
        co_return;
    }
    QStringList zh;
    QStringList en;
    for (const ThresholdProfile::Difference &d : differences) {
        FieldApplier::setFieldRed(m_fields.value(d.field), true);
        const RM::ParameterField *p = RM::parameterOfField(d.field);
        // The space belongs to the unit, so a value without a unit is not followed by a gap. The
        // unit is used for both numbers, as in "pack 2800 mV, profile 2900 mV".
        const QString unit = p->unit.isEmpty() ? QString() : QLatin1Char(' ') + p->unit.toString();
        const QString caption = textOf(p->label.toString());
        zh << QStringLiteral("%1：电池组 %2%4，参数文件 %3%4").arg(caption, d.actual, d.expected, unit);
        en << QStringLiteral("%1: pack %2%4, profile %3%4").arg(caption, d.actual, d.expected, unit);
    }
    // English needs its own wording for a single difference; the Chinese sentence fits any number.
    m_context.dialogs().InfoBox(
        model
        + m_context.pick(
            QStringLiteral("%1 项与参数文件不同：\r").arg(differences.size()) + zh.join(QLatin1Char('\r')),
            (differences.size() == 1
                 ? QStringLiteral("1 value differs from the profile:\r")
                 : QStringLiteral("%1 values differ from the profile:\r").arg(differences.size()))
                + en.join(QLatin1Char('\r'))));
}

// Writes one profile to all checked packs in turn. The profile check and the password come once,
// before the first pack; each pack then adds an outcome to the result window.
Task<> ParameterPage::ApplyProfile()
{
    const auto running = m_context.commands().running();
    const QStringList entries = m_context.commands().CheckedDevices();
    if (entries.isEmpty()) {
        m_context.commands().tellNoDevice();
        co_return;
    }
    const auto opened = openProfile();
    if (!opened)
        co_return;
    const auto &[path, profile] = *opened;

    ProfileApply apply = makeProfileApply();
    CheckSteps steps;
    if (!apply.checkProfile(profile, steps)) {
        QStringList reasons;
        // The steps are not played back, because the values come from the file and colouring the
        // page's fields would mislead. The messages are gathered into one box instead, with line
        // breaks turned into spaces and repeats dropped: "A\rB" becomes "A B" and is listed once.
        for (const CheckStep &step : steps) {
            if (step.kind != CheckStep::Message)
                continue;
            QString text = m_context.pick(step.message);
            text.replace(QLatin1Char('\r'), QLatin1Char(' '));
            if (!reasons.contains(text.simplified()))
                reasons << text.simplified();
        }
        m_context.dialogs().InfoBox(
            m_context.pick(
                QStringLiteral("参数文件 %1 未通过数据检查，没有写入任何电池组：\r").arg(path),
                QStringLiteral("The profile %1 did not pass the checks; nothing was written:\r").arg(path))
            + reasons.join(QLatin1Char('\r')));
        co_return;
    }

    if (!OperationPassword::verifyWithIni(m_prompt(), m_context.programIni())) {
        m_context.dialogs().InfoBox(m_context.pick(wrongPasswordMessage()));
        co_return;
    }

    // Asked once for each other model the ticked packs turn out to be.
    QHash<QString, bool> otherModels;
    // The callback captures locals by reference. They live in this coroutine's frame, so it must
    // not be called after the command has ended.
    apply.setModelQuestion(
        [&](const CheckedDevice &device, const QString &packModel, const QString &profileModel) {
            // Refusals are remembered as well as consents: with three packs of one other model the
            // first brings the question, and the other two take the same answer.
            const auto known = otherModels.constFind(packModel);
            if (known != otherModels.cend())
                return *known;
            const bool write = m_context.dialogs().question(m_context.pick(
                QStringLiteral("参数文件读自型号为 %1 的电池组，电池组 %2 的型号为 %3。\r"
                               "仍要把参数写入型号为 %3 的电池组吗？")
                    .arg(profileModel.trimmed(), device.entry, packModel.trimmed()),
                QStringLiteral("The profile was read from a pack of model %1; pack %2 is model %3.\r"
                               "Write it to the packs of model %3 anyway?")
                    .arg(profileModel.trimmed(), device.entry, packModel.trimmed())));
            otherModels.insert(packModel, write);
            return write;
        });

    setButtonsEnabled(false, true);
    m_context.StopMonitoring();
    QProgressBar *progress = m_context.statusBar().progress();
    if (progress) {
        progress->setRange(0, int(entries.size()));
        progress->setValue(0);
        progress->show();
    }
    QList<ProfileApply::Outcome> outcomes;
    for (int i = 0; i < entries.size() && !m_context.closing(); ++i) {
        if (progress)
            progress->setValue(i);
        // Each entry is checked on its own. A bad one becomes a skipped outcome with its reason
        // and the loop goes on, so one wrong address does not hold up the other packs.
        const DeviceCheck::Result checked = DeviceCheck::check({ entries.at(i) });
        if (!checked.passed()) {
            ProfileApply::Outcome refused;
            refused.device = checked.device;
            refused.state = ProfileApply::Outcome::State::Skipped;
            refused.reasons << MessagePair { QStringLiteral("设备地址无效"),
                                             QStringLiteral("not a pack address") };
            outcomes << refused;
            continue;
        }
        m_context.statusBar().setPanel3(QStringLiteral("Profile: ") + checked.device.entry);
        // Outcomes are appended in the order of the entries. The packs are served one after the
        // other, as each is awaited.
        outcomes << co_await apply.applyTo(profile, checked.device);
    }
    if (progress)
        progress->hide();
    setButtonsEnabled(true, true);
    if (m_context.closing())
        co_return;

    // The page shows the displayed pack as it is now, without the marks of an earlier compare.
    clearThresholdMarks();
    for (const ProfileApply::Outcome &outcome : std::as_const(outcomes)) {
        // A new read is needed only if something was written to the displayed pack. The first
        // match ends the loop, since one read brings the page up to date.
        if (outcome.written > 0 && isDisplayed(outcome.device)) {
            co_await readPackProfile(outcome.device);
            break;
        }
    }
    if (m_context.closing())
        co_return;

    // Only the latest result window is kept. The dialog deletes itself when closed, so this line
    // relies on m_results being null afterwards.
    delete m_results;
    m_results = new ProfileResultDialog(path, outcomes, m_context.language().isChinese(), this);
    m_results->setAttribute(Qt::WA_DeleteOnClose);
    // Makes the dialog a window of its own although the page is its parent. The flag is set before
    // show(), because changing it hides a visible widget.
    m_results->setWindowFlag(Qt::Window);
    m_results->show();
    // show() does not block, so monitoring resumes while the results are still open. The call is
    // also needed when no pack was read again above, as then readPackProfile has not restarted it.
    m_context.StartMonitoring();
}

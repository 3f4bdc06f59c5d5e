#include "ui/control/ControlPage.h"

#include "link/SerialLink.h"
#include "pack/BmsClock.h"
#include "pack/FieldUpdate.h"
#include "pack/ManagementEntries.h"
#include "pack/RegisterMap.h"
#include "pack/SerialNumber.h"
#include "ui/common/AppContext.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace RM = RegisterMap;

namespace {

// Gap in milliseconds between requests of one click, used through pause().
constexpr int PauseMs = 100;

QString readCaption()
{
    return QStringLiteral("采集");
}

QString setCaption()
{
    return QStringLiteral("设置");
}

// The grid layout, at any depth below `layout`, that holds the widget.
QGridLayout *gridHolding(QLayout *layout, QWidget *widget)
{
    // Ends the recursion too: a layout item that holds a widget or a spacer has no layout, so the
    // call below passes null for it.
    if (!layout)
        return nullptr;
    // Only a grid that holds the widget directly matches, since indexOf() does not look into
    // nested layouts. The caller can therefore ask this grid for the widget's cell.
    if (auto *grid = qobject_cast<QGridLayout *>(layout); grid && grid->indexOf(widget) >= 0)
        return grid;
    for (int i = 0; i < layout->count(); ++i) {
        if (QGridLayout *grid = gridHolding(layout->itemAt(i)->layout(), widget))
            return grid;
    }
    return nullptr;
}

} // namespace

// Hides or shows the row as a whole. The unit label is null for a row made without a unit, as for
// the cycle count, hence the null test.
void ControlPage::Row::setShown(bool shown) const
{
    for (QWidget *w :
         { static_cast<QWidget *>(label), static_cast<QWidget *>(edit), static_cast<QWidget *>(unit) }) {
        if (w)
            w->setVisible(shown);
    }
}

ControlPage::ControlPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet7"));
    auto *layout = new QGridLayout(this);
    // Short groups stacked in columns so that the page fits the window's design height.
    const auto column = [this](std::initializer_list<QWidget *> groups) {
        // The trailing stretch takes the spare height, so a column with short groups keeps them
        // packed at the top instead of spreading them out.
        auto *stack = new QVBoxLayout;
        stack->setSpacing(3);
        for (QWidget *group : groups)
            stack->addWidget(group);
        stack->addStretch();
        return stack;
    };
    // Braced lists are evaluated from left to right, so the groups are created, and by default
    // reached with the Tab key, in the order written here.
    layout->addLayout(column({ buildBatteryGroup(), buildStorageGroup() }), 0, 0);
    layout->addLayout(column({ buildChargeLimitGroup(), buildSerialGroup() }), 0, 1);
    layout->addLayout(column({ buildFloatChargeGroup() }), 0, 2);
    layout->addWidget(buildSwitchGroup(), 1, 0, 1, 3);
    // Row 2 holds nothing; giving it the stretch keeps the two rows of groups above at the height
    // they need.
    layout->setRowStretch(2, 1);
    // Has to run before the loop below, because it may add a time group of its own to this page,
    // which then gets the same tight margins.
    attachClockControls(layout);
    // Many small groups: tight spacing keeps the page within the window's design height.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(3);
    // The search also finds nested groups, so the parent test keeps the alarm and protection
    // groups inside the switch group out. The switch group itself is left out by name.
    for (QGroupBox *group : findChildren<QGroupBox *>()) {
        if (QLayout *inner = group->layout();
            inner && group->parentWidget() == this && group->objectName() != u"SWCon") {
            inner->setContentsMargins(6, 2, 6, 2);
            inner->setSpacing(2);
        }
    }

    // The design-time layout stands until a mode is clicked or read. A click on the mode already checked
    // changes no state, so the rules follow clicks, not state changes; reads come through fieldsApplied.
    m_row106.unit->hide();
    // Only the unit labels are hidden here; the captions and boxes of these rows stay visible
    // until applyFloatChargeRule() first runs and shows or hides whole rows.
    m_row107.unit->hide();
    m_row112.unit->hide();
    m_row112A.unit->hide();
    for (QRadioButton *radio : std::as_const(m_chargeModes))
        connect(radio, &QRadioButton::clicked, this, &ControlPage::applyChargeLimitRule);
    for (QRadioButton *radio : std::as_const(m_floatModes))
        connect(radio, &QRadioButton::clicked, this, &ControlPage::applyFloatChargeRule);
}

void ControlPage::fieldsApplied(const FieldUpdates &updates)
{
    // A reply that checks the mode already checked changes no button, so every reply that sets a group's
    // mode buttons runs its rule, whatever it changed. A reply of the group's values alone leaves the rows
    // as they are: it must not hide the values it has just brought.
    const auto setsMode = [&updates](const QList<QRadioButton *> &modes) {
        // Updates are matched to buttons by object name, so the names that addRadio() takes from
        // the mode tables must be the ones the updates carry. One match anywhere in the list is
        // enough.
        return std::any_of(updates.cbegin(), updates.cend(), [&modes](const FieldUpdate &u) {
            return std::any_of(modes.cbegin(), modes.cend(),
                               [&u](const QRadioButton *mode) { return mode->objectName() == u.objectName; });
        });
    };
    if (setsMode(m_chargeModes))
        applyChargeLimitRule();
    if (setsMode(m_floatModes))
        applyFloatChargeRule();
}

// Adds caption, box and unit in columns 0 to 2 of the given row. The number forms the object
// names: "103" gives PL103, PE103 and LL103. Code that looks controls up by name depends on this
// pattern. An empty unit creates no label and leaves the pointer null.
ControlPage::Row ControlPage::addRow(QGroupBox *group, QGridLayout *grid, int row, const QString &number,
                                     const QString &caption, const QString &unit)
{
    Row r;
    r.label = new QLabel(caption, group);
    r.label->setObjectName(QStringLiteral("PL") + number);
    r.edit = new QLineEdit(group);
    r.edit->setObjectName(QStringLiteral("PE") + number);
    grid->addWidget(r.label, row, 0);
    grid->addWidget(r.edit, row, 1);
    if (!unit.isEmpty()) {
        r.unit = new QLabel(unit, group);
        r.unit->setObjectName(QStringLiteral("LL") + number);
        grid->addWidget(r.unit, row, 2);
    }
    return r;
}

QPushButton *ControlPage::addButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    connectCommand(button);
    return button;
}

void ControlPage::connectCommand(QPushButton *button)
{
    // The command runs on by itself after the click; its requests end in signals.
    const QString name = button->objectName();
    for (const Group &group : groups()) {
        if (name == group.read)
            connect(button, &QPushButton::clicked, this, [this, &group] { (void)readInTurn(group.ranges); });
        else if (name == group.set)
            connect(button, &QPushButton::clicked, this, [this, &group] { (void)writeInTurn(group.plan); });
    }
    if (name == u"BtnGetSwich")
        connect(button, &QPushButton::clicked, this, [this] { (void)readSwitches(); });
    else if (name == u"cxButton35")
        connect(button, &QPushButton::clicked, this, [this] { stepSerial(true); });
    else if (name == u"cxButton36")
        connect(button, &QPushButton::clicked, this, [this] { stepSerial(false); });
}

const QList<ControlPage::Group> &ControlPage::groups()
{
    // Each group's read button and the registers it reads in turn, its set button and what that sends.
    static const QList<Group> table {
        { u"B3137A",
          { { RM::DesignCapacity, 1 }, { RM::CycleCountHigh, 2 }, { RM::StateOfCharge, 1 } },
          u"B3137B",
          &ControlPage::batteryPlan },
        { u"BTN47A", { { RM::ChargingLimitMode, 2 } }, u"BTN47B", &ControlPage::chargeLimitPlan },
        { u"BTN49A", { { RM::FloatSoc, 6 } }, u"BTN49B", &ControlPage::floatChargePlan },
        { u"BTN42A", { { RM::StandbyStorageInterval, 2 } }, u"BTN42B", &ControlPage::storagePlan },
        { {}, {}, u"BTN42D", &ControlPage::deleteRecordsPlan },
        { {}, {}, u"BtnSwitchSET", &ControlPage::switchPlan },
        { u"B170A",
          { { RM::SerialFirst, RM::SerialLast - RM::SerialFirst + 1 } },
          u"B170B",
          &ControlPage::serialPlan },
        { u"B153A", { { RM::ClockHigh, 2 } }, u"B153B", &ControlPage::clockPlan },
    };
    return table;
}

// Radio buttons are exclusive among siblings, so those of one group must share that group as
// parent for checking one to clear the others.
QRadioButton *ControlPage::addRadio(QWidget *parent, QStringView name, QStringView caption)
{
    auto *radio = new QRadioButton(caption.toString(), parent);
    radio->setObjectName(name.toString());
    return radio;
}

QGroupBox *ControlPage::buildBatteryGroup()
{
    auto *group = new QGroupBox(QStringLiteral("电池设置"), this);
    group->setObjectName(QStringLiteral("PG13"));
    auto *grid = new QGridLayout(group);
    m_pe101 = addRow(group, grid, 0, QStringLiteral("101"), QStringLiteral("电池容量"), QStringLiteral("AH"))
                  .edit;
    m_pe21
        = addRow(group, grid, 1, QStringLiteral("21"), QStringLiteral("剩余容量"), QStringLiteral("%")).edit;
    m_pe30 = addRow(group, grid, 2, QStringLiteral("30"), QStringLiteral("循环次数"), {}).edit;
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton(group, QStringLiteral("B3137A"), readCaption()));
    buttons->addWidget(addButton(group, QStringLiteral("B3137B"), setCaption()));
    grid->addLayout(buttons, 3, 0, 1, 3);
    return group;
}

QGroupBox *ControlPage::buildChargeLimitGroup()
{
    auto *group = new QGroupBox(QStringLiteral("充电限充"), this);
    group->setObjectName(QStringLiteral("PG14"));
    m_chargeGroup = group;
    auto *grid = new QGridLayout(group);
    int row = 0;
    for (const RM::ModeButton &mode : RM::ChargingLimitModes) {
        QRadioButton *radio = addRadio(group, mode.name, mode.caption);
        m_chargeModes.append(radio);
        grid->addWidget(radio, row++, 0, 1, 3);
    }
    m_chargeModes.constFirst()->setChecked(true);
    m_row103 = addRow(group, grid, row++, QStringLiteral("103"), QStringLiteral("电压"), QStringLiteral("V"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton(group, QStringLiteral("BTN47A"), readCaption()));
    buttons->addWidget(addButton(group, QStringLiteral("BTN47B"), setCaption()));
    grid->addLayout(buttons, row, 0, 1, 3);
    return group;
}

QGroupBox *ControlPage::buildFloatChargeGroup()
{
    auto *group = new QGroupBox(QStringLiteral("间歇浮充"), this);
    group->setObjectName(QStringLiteral("PG15"));
    m_floatGroup = group;
    auto *grid = new QGridLayout(group);
    // Indexed by the mode value; shown in the order of their names.
    for (const RM::ModeButton &mode : RM::FloatChargeModes)
        m_floatModes.append(addRadio(group, mode.name, mode.caption));
    int row = 0;
    for (int value : { 1, 2, 3, 0 })
        grid->addWidget(m_floatModes.at(value), row++, 0, 1, 3);
    m_floatModes.constFirst()->setChecked(true);
    m_row104
        = addRow(group, grid, row++, QStringLiteral("104"), QStringLiteral("启动电压"), QStringLiteral("V"));
    m_row105
        = addRow(group, grid, row++, QStringLiteral("105"), QStringLiteral("解除电压"), QStringLiteral("V"));
    m_row106
        = addRow(group, grid, row++, QStringLiteral("106"), QStringLiteral("充电时长"), QStringLiteral("s"));
    m_row107
        = addRow(group, grid, row++, QStringLiteral("107"), QStringLiteral("停充时长"), QStringLiteral("s"));
    m_row112
        = addRow(group, grid, row++, QStringLiteral("112"), QStringLiteral("SOC值"), QStringLiteral("%"));
    m_row112A = addRow(group, grid, row++, QStringLiteral("112A"), QStringLiteral("SOC恢复值"),
                       QStringLiteral("%"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton(group, QStringLiteral("BTN49A"), readCaption()));
    buttons->addWidget(addButton(group, QStringLiteral("BTN49B"), setCaption()));
    grid->addLayout(buttons, row, 0, 1, 3);
    return group;
}

QGroupBox *ControlPage::buildStorageGroup()
{
    auto *group = new QGroupBox(QStringLiteral("BMS数据存储"), this);
    group->setObjectName(QStringLiteral("PG12"));
    auto *grid = new QGridLayout(group);
    m_pe187A
        = addRow(group, grid, 0, QStringLiteral("187A"), QStringLiteral("待机存储间隔"), QStringLiteral("s"))
              .edit;
    m_pe187B
        = addRow(group, grid, 1, QStringLiteral("187B"), QStringLiteral("充放存储间隔"), QStringLiteral("s"))
              .edit;
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton(group, QStringLiteral("BTN42A"), readCaption()));
    buttons->addWidget(addButton(group, QStringLiteral("BTN42B"), setCaption()));
    buttons->addWidget(addButton(group, QStringLiteral("BTN42D"), QStringLiteral("删除记录")));
    grid->addLayout(buttons, 2, 0, 1, 3);
    return group;
}

QGroupBox *ControlPage::buildSwitchGroup()
{
    auto *group = new QGroupBox(QStringLiteral("开关控制"), this);
    group->setObjectName(QStringLiteral("SWCon"));
    auto *layout = new QGridLayout(group);

    const auto makeBoxes = [](QWidget *parent, const auto &table, QList<QCheckBox *> &out) {
        for (const RM::BitField &bit : table) {
            auto *box = new QCheckBox(bit.caption.toString(), parent);
            box->setObjectName(bit.name.toString());
            // Changed only after a read has shown what the pack holds.
            box->setEnabled(false);
            out.append(box);
        }
    };

    auto *switches = new QVBoxLayout;
    makeBoxes(group, RM::SwitchBits, m_switchBoxes);
    for (QCheckBox *box : std::as_const(m_switchBoxes))
        switches->addWidget(box);
    switches->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton(group, QStringLiteral("BtnGetSwich"), readCaption()));
    buttons->addWidget(addButton(group, QStringLiteral("BtnSwitchSET"), setCaption()));
    switches->addLayout(buttons);
    layout->addLayout(switches, 0, 0);

    const auto makeGroup
        = [&](const QString &name, const QString &caption, const auto &table, QList<QCheckBox *> &out) {
              auto *inner = new QGroupBox(caption, group);
              inner->setObjectName(name);
              auto *grid = new QGridLayout(inner);
              makeBoxes(inner, table, out);
              for (qsizetype i = 0; i < out.size(); ++i)
                  grid->addWidget(out.at(i), int(i % 6), int(i / 6));
              return inner;
          };
    layout->addWidget(
        makeGroup(QStringLiteral("WarnCon"), QStringLiteral("告警开关"), RM::AlarmEnableBits, m_alarmBoxes),
        0, 1);
    layout->addWidget(makeGroup(QStringLiteral("ProtectCon"), QStringLiteral("保护开关"),
                                RM::ProtectionEnableBits, m_protectionBoxes),
                      0, 2);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(2, 1);
    return group;
}

QGroupBox *ControlPage::buildSerialGroup()
{
    auto *group = new QGroupBox(QStringLiteral("产品序列号"), this);
    group->setObjectName(QStringLiteral("BCSN"));
    auto *grid = new QGridLayout(group);
    auto *label1 = new QLabel(QStringLiteral("BMS序列号"), group);
    label1->setObjectName(QStringLiteral("BLabelSN"));
    m_serialNo1 = new QLineEdit(group);
    m_serialNo1->setObjectName(QStringLiteral("SerialNO1"));
    m_serialNo1->setReadOnly(true);
    auto *label2 = new QLabel(QStringLiteral("设置序列号"), group);
    label2->setObjectName(QStringLiteral("BSLabelSN"));
    m_serialNo2 = new QLineEdit(group);
    m_serialNo2->setObjectName(QStringLiteral("SerialNO2"));
    grid->addWidget(label1, 0, 0);
    grid->addWidget(m_serialNo1, 0, 1);
    grid->addWidget(addButton(group, QStringLiteral("B170A"), readCaption()), 0, 2, 1, 2);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(m_serialNo2, 1, 1);
    grid->addWidget(addButton(group, QStringLiteral("cxButton35"), QStringLiteral("+")), 1, 2);
    grid->addWidget(addButton(group, QStringLiteral("cxButton36"), QStringLiteral("-")), 1, 3);
    grid->addWidget(addButton(group, QStringLiteral("B170B"), setCaption()), 2, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    return group;
}

void ControlPage::attachClockControls(QGridLayout *pageLayout)
{
    // The time group sits on the parameter page, which is built before this one; its buttons are ours.
    // Without it (a window that has no parameter page) the whole group is placed here.
    QWidget *window = m_context.window();
    auto *group = window ? window->findChild<QGroupBox *>(QStringLiteral("BCTIME")) : nullptr;
    if (!group) {
        group = new QGroupBox(QStringLiteral("时间设置"), this);
        group->setObjectName(QStringLiteral("BCTIME"));
        pageLayout->addWidget(group, 0, 3);
    }
    m_bmsDateTime = group->findChild<QLineEdit *>(QStringLiteral("BMSDateTime"));
    m_editSetTime = group->findChild<QLineEdit *>(QStringLiteral("EditSetTime"));

    const auto clockButton = [&](const QString &name, QWidget *parent) {
        auto *button = group->findChild<QPushButton *>(name);
        if (button)
            connectCommand(button);
        else
            button = addButton(parent, name, name.endsWith(u'A') ? readCaption() : setCaption());
        return button;
    };

    // The buttons go beside the two time boxes when the group already lays them out in a grid.
    QGridLayout *grid
        = m_bmsDateTime && m_editSetTime ? gridHolding(group->layout(), m_bmsDateTime) : nullptr;
    if (grid && grid->indexOf(m_editSetTime) >= 0) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(m_bmsDateTime), &row, &column, &rowSpan, &columnSpan);
        grid->addWidget(clockButton(QStringLiteral("B153A"), group), row, column + 1);
        grid->getItemPosition(grid->indexOf(m_editSetTime), &row, &column, &rowSpan, &columnSpan);
        grid->addWidget(clockButton(QStringLiteral("B153B"), group), row, column + 1);
        return;
    }

    auto *box = new QWidget(group);
    box->setObjectName(QStringLiteral("BCTIMEClock"));
    auto *rows = new QGridLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    const auto addRowOf = [&](int row, const QString &labelName, const QString &caption, QLineEdit *&edit,
                              const QString &editName) {
        if (!group->findChild<QLabel *>(labelName)) {
            auto *label = new QLabel(caption, box);
            label->setObjectName(labelName);
            rows->addWidget(label, row, 0);
        }
        if (!edit) {
            edit = new QLineEdit(box);
            edit->setObjectName(editName);
            edit->setReadOnly(true);
            rows->addWidget(edit, row, 1);
        }
    };
    addRowOf(0, QStringLiteral("BCLabelTime"), QStringLiteral("BMS 时间"), m_bmsDateTime,
             QStringLiteral("BMSDateTime"));
    addRowOf(1, QStringLiteral("BCLableNow"), QStringLiteral("当前时间"), m_editSetTime,
             QStringLiteral("EditSetTime"));
    rows->addWidget(clockButton(QStringLiteral("B153A"), box), 0, 2);
    rows->addWidget(clockButton(QStringLiteral("B153B"), box), 1, 2);

    QLayout *layout = group->layout();
    if (auto *gridLayout = qobject_cast<QGridLayout *>(layout)) {
        gridLayout->addWidget(box, gridLayout->rowCount(), 0, 1, qMax(1, gridLayout->columnCount()));
    } else if (auto *boxLayout = qobject_cast<QBoxLayout *>(layout)) {
        boxLayout->addWidget(box);
    } else if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        form->addRow(box);
    } else if (!layout) {
        auto *column = new QVBoxLayout(group);
        // Whatever the group already holds (its tick box) stays above the clock controls.
        const auto children = group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *child : children) {
            if (child != box)
                column->addWidget(child);
        }
        column->addWidget(box);
    }
}

// The voltage row belongs to the modes from position 2 on: positions 0 and 1 hide it, position 2
// shows it. With no button checked the row stays as it is.
void ControlPage::applyChargeLimitRule()
{
    for (qsizetype i = 0; i < m_chargeModes.size(); ++i) {
        if (m_chargeModes.at(i)->isChecked()) {
            m_row103.setShown(i >= 2);
            return;
        }
    }
}

// Shows the pair of rows that goes with the checked mode: 1 the two voltages, 2 the two times, 3
// the two SOC values. Mode 0 hides all six rows, and with no button checked nothing changes.
void ControlPage::applyFloatChargeRule()
{
    int mode = -1;
    for (qsizetype i = 0; i < m_floatModes.size(); ++i) {
        if (m_floatModes.at(i)->isChecked())
            mode = int(i);
    }
    if (mode < 0)
        return;
    m_row104.setShown(mode == 1);
    m_row105.setShown(mode == 1);
    m_row106.setShown(mode == 2);
    m_row107.setShown(mode == 2);
    m_row112.setShown(mode == 3);
    m_row112A.setShown(mode == 3);
}

Task<std::optional<CheckedDevice>> ControlPage::openForRead()
{
    bool open = false;
    std::optional<CheckedDevice> device = co_await m_context.commands().OpenCheckedDevice(&open);
    if (!device || !open)
        co_return std::nullopt;
    co_return device;
}

Task<> ControlPage::readInTurn(QList<std::pair<quint16, quint16>> ranges)
{
    const auto running = m_context.commands().running();
    const std::optional<CheckedDevice> device = co_await openForRead();
    if (!device)
        co_return;
    bool first = true;
    for (const auto &[start, count] : ranges) {
        if (!first)
            co_await pause();
        first = false;
        if (m_context.closing())
            co_return;
        co_await m_context.commands().ReadAndWait(*device, start, count);
    }
}

Task<> ControlPage::writeInTurn(Planner planner)
{
    const auto running = m_context.commands().running();
    const std::optional<CheckedDevice> device = co_await m_context.commands().OpenCheckedDevice();
    if (!device)
        co_return;
    const std::optional<Plan> plan = (this->*planner)(*device);
    if (!plan)
        co_return;
    bool first = true;
    for (const Step &step : *plan) {
        if (!first && step.pauseBefore)
            co_await pause();
        if (!first && m_context.closing())
            co_return;
        first = false;
        // An entry checked only now that the writes before it have gone, as the operator sees them go.
        const std::optional<Write> write = step.make();
        if (!write)
            co_return;
        if (write->frame)
            co_await m_context.commands().SetFrame(*device, write->reg, *write->frame);
        else
            co_await m_context.commands().WriteAndWait(*device, write->reg, write->value);
    }
}

Task<> ControlPage::pause()
{
    return m_context.commands().delay(PauseMs);
}

void ControlPage::notANumber(const QString &entry)
{
    m_context.dialogs().InfoBox(m_context.pick(QStringLiteral("“%1”不是有效的数值").arg(entry),
                                               QStringLiteral("'%1' is not a valid number").arg(entry)));
}

ControlPage::Step ControlPage::entryStep(quint16 reg, const QLineEdit *edit, int decimals, bool pauseBefore)
{
    return { pauseBefore, [this, reg, edit, decimals]() -> std::optional<Write> {
                const std::optional<quint16> value = decimals > 0
                    ? ManagementEntries::scaled(edit->text(), decimals)
                    : ManagementEntries::whole(edit->text());
                if (!value) {
                    notANumber(edit->text());
                    return std::nullopt;
                }
                return Write { reg, *value, {} };
            } };
}

ControlPage::Step ControlPage::valueStep(quint16 reg, quint16 value, bool pauseBefore)
{
    return { pauseBefore, [reg, value]() -> std::optional<Write> { return Write { reg, value, {} }; } };
}

ControlPage::Step ControlPage::frameStep(quint16 start, QByteArray payload)
{
    return { true, [start, payload]() -> std::optional<Write> { return Write { start, 0, payload }; } };
}

std::optional<ControlPage::Plan> ControlPage::batteryPlan(const CheckedDevice &)
{
    const std::optional<QByteArray> cycles = ManagementEntries::cycleCountPayload(m_pe30->text());
    if (!cycles) {
        notANumber(m_pe30->text());
        return std::nullopt;
    }
    return Plan { frameStep(RM::CycleCountHigh, *cycles), entryStep(RM::DesignCapacity, m_pe101, 1),
                  entryStep(RM::StateOfCharge, m_pe21, 0) };
}

std::optional<ControlPage::Plan> ControlPage::chargeLimitPlan(const CheckedDevice &)
{
    quint16 mode = 0;
    for (qsizetype i = 0; i < m_chargeModes.size(); ++i) {
        if (m_chargeModes.at(i)->isChecked())
            mode = quint16(RM::ChargingLimitModes[size_t(i)].value);
    }
    Plan plan { valueStep(RM::ChargingLimitMode, mode) };
    // Sent whether or not the voltage is shown for this mode, right after the mode.
    if (!m_row103.edit->text().trimmed().isEmpty())
        plan << entryStep(RM::LimitVoltage, m_row103.edit, 2, false);
    return plan;
}

std::optional<ControlPage::Plan> ControlPage::floatChargePlan(const CheckedDevice &)
{
    int mode = 0;
    for (qsizetype i = 0; i < m_floatModes.size(); ++i) {
        if (m_floatModes.at(i)->isChecked())
            mode = int(i);
    }
    Plan plan { valueStep(RM::FloatChargeMode, quint16(mode)) };
    // The two values of the mode chosen; mode 0 has none.
    if (mode == 1)
        plan << entryStep(RM::FloatStartVoltage, m_row104.edit, 2)
             << entryStep(RM::FloatReleaseVoltage, m_row105.edit, 2);
    else if (mode == 2)
        plan << entryStep(RM::FloatChargingTime, m_row106.edit, 0)
             << entryStep(RM::FloatPauseTime, m_row107.edit, 0);
    else if (mode == 3)
        plan << entryStep(RM::FloatSoc, m_row112.edit, 0)
             << entryStep(RM::FloatSocRecovery, m_row112A.edit, 0);
    return plan;
}

std::optional<ControlPage::Plan> ControlPage::storagePlan(const CheckedDevice &)
{
    const std::optional<quint16> standby = ManagementEntries::whole(m_pe187A->text());
    if (!standby) {
        notANumber(m_pe187A->text());
        return std::nullopt;
    }
    const std::optional<quint16> active = ManagementEntries::whole(m_pe187B->text());
    if (!active) {
        notANumber(m_pe187B->text());
        return std::nullopt;
    }
    return Plan { frameStep(RM::StandbyStorageInterval,
                            ManagementEntries::wordsPayload({ *standby, *active })) };
}

std::optional<ControlPage::Plan> ControlPage::deleteRecordsPlan(const CheckedDevice &device)
{
    // The pack's own records cannot be brought back.
    if (!m_context.dialogs().question(m_context.pick(
            QStringLiteral("确定删除 %1 中存储的全部记录吗？\r删除后无法恢复！").arg(device.entry),
            QStringLiteral("Delete all records stored in %1?\rThey cannot be restored!").arg(device.entry))))
        return std::nullopt;
    return Plan { valueStep(RM::DeleteRecords, 1) };
}

// Joins the three lists so that all the boxes can be locked in one loop. The result is a new list
// of the same pointers.
QList<QCheckBox *> ControlPage::switchBoxes() const
{
    return m_switchBoxes + m_alarmBoxes + m_protectionBoxes;
}

Task<> ControlPage::readSwitches()
{
    const auto running = m_context.commands().running();
    bool open = false;
    const std::optional<CheckedDevice> device = co_await m_context.commands().OpenCheckedDevice(&open);
    if (!device)
        co_return;
    for (QCheckBox *box : switchBoxes())
        box->setEnabled(false);
    if (open)
        co_await m_context.commands().ReadAndWait(*device, RM::SwitchWord, 3);
}

std::optional<ControlPage::Plan> ControlPage::switchPlan(const CheckedDevice &device)
{
    if (!m_switchBoxes.constFirst()->isEnabled()) {
        m_context.dialogs().InfoBox(QStringLiteral("Please Read one Switch Data!"));
        return std::nullopt;
    }
    const auto word = [](const QList<QCheckBox *> &boxes) {
        QList<bool> checks;
        for (const QCheckBox *box : boxes)
            checks.append(box->isChecked());
        return ManagementEntries::switchWord(checks);
    };
    const quint16 switches = word(m_switchBoxes);
    if (!confirmCutOff(device, switches))
        return std::nullopt;
    return Plan { valueStep(RM::SwitchWord, switches), valueStep(RM::AlarmEnableWord, word(m_alarmBoxes)),
                  valueStep(RM::ProtectionEnableWord, word(m_protectionBoxes)) };
}

bool ControlPage::confirmCutOff(const CheckedDevice &device, quint16 switches)
{
    // These take effect the moment the pack gets them.
    const QList<MessagePair> actions = ManagementEntries::cutOffActions(switches);
    if (actions.isEmpty())
        return true;
    QStringList lines;
    for (const MessagePair &action : actions)
        lines << m_context.pick(action);
    return m_context.dialogs().question(m_context.pick(
        QStringLiteral("确定对 %1 执行以下操作吗？\r%2\r操作立即生效，电池包将断开充电或放电回路！")
            .arg(device.entry, lines.join(QLatin1Char('\r'))),
        QStringLiteral("Apply to %1:\r%2\rThis acts at once and cuts the pack off its charger or load!")
            .arg(device.entry, lines.join(QLatin1Char('\r')))));
}

std::optional<ControlPage::Plan> ControlPage::serialPlan(const CheckedDevice &)
{
    const SerialNumber::Encoded serial = SerialNumber::encode(m_serialNo2->text());
    switch (serial.problem) {
    case SerialNumber::Problem::Empty:
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("输入数据不是有效数据！\r数据不能有空值"),
                           QStringLiteral("The data is not valid. Please re-enter it")));
        return std::nullopt;
    case SerialNumber::Problem::TooLong:
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("输入数据不是有效数据！\r数据长度为16"),
                           QStringLiteral("The data is not valid. Please re-enter it Length=16")));
        return std::nullopt;
    case SerialNumber::Problem::None:
        break;
    }
    return Plan { frameStep(RM::SerialFirst, serial.payload) };
}

void ControlPage::stepSerial(bool up)
{
    const std::optional<QString> next = SerialNumber::stepped(
        m_serialNo2->text(), up ? SerialNumber::Direction::Up : SerialNumber::Direction::Down);
    // When no next number can be formed from the text, the box keeps what was typed.
    if (next)
        m_serialNo2->setText(*next);
}

std::optional<ControlPage::Plan> ControlPage::clockPlan(const CheckedDevice &)
{
    return Plan { frameStep(BmsClock::StartRegister,
                            BmsClock::payload(BmsClock::timeToSet(m_editSetTime->text()))) };
}

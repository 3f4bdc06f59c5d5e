/*
 * Builds the live page of one displayed pack and keeps it in step with polling. The constructor
 * creates the widgets once; RefreshLiveView then copies the context's decoded values into them and
 * stamps their arrival time. That time, the offline flag and the last poll outcome meet in
 * showValueAge, which runs on a one-second timer and on state changes and decides between normal
 * and dimmed display. The port and pack choosers write the choice into the settings, sync the
 * engine and drop what was known of the pack before. Fields are gathered in two lists while the
 * groups are built, and clearing, dimming and marking work through those lists.
 */
#include "ui/monitor/LivePage.h"

#include "base/Language.h"
#include "link/SerialLink.h"
#include "pack/RegisterMap.h"
#include "present/OutcomeTexts.h"
#include "settings/ProgramSettings.h"
#include "ui/common/AppContext.h"
#include "ui/common/FittedLineEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor Lime(0, 255, 0);
const QColor FontGreen(0, 128, 0);

// A null name leaves the object name empty, as for the SOC and SOH captions; the cell captions are
// passed null too and get their numbered names afterwards.
QLabel *makeLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel *makeUnit(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Compares before it sets, because a new palette makes the widget repaint and this runs for many
// widgets at each refresh. The colour is written for the active, inactive and disabled states
// alike.
void setRole(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    if (palette.color(role) == color)
        return;
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// Asks the application for the palette of this kind of widget, not the widget for its own. The
// widget's own Base may already be yellow or red from a mark, and this is the colour that takes
// the mark away.
QColor windowColor(const QWidget *field)
{
    return QApplication::palette(field).color(QPalette::Base);
}

// Taken from the application's palette for the same reason as windowColor: it must give the
// resting colour even while the panel is painted yellow, red or grey.
QColor buttonFace(const QWidget *panel)
{
    return QApplication::palette(panel).color(QPalette::Button);
}

void setPanelColor(QLabel *panel, const QColor &color)
{
    setRole(panel, QPalette::Window, color);
}

// A line edit repaints at every setText, even of the text it shows; most values stay the same from poll to
// poll.
void setValue(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

// A colour as if drawn at 40 % opacity over the background: old values stay readable, but plainly old.
QColor dimmed(const QColor &color, const QColor &background)
{
    constexpr double Opacity = 0.4;
    // Black text on white gives 0.4 * 0 + 0.6 * 1 = 0.6 in each channel, a middle grey; on a dark
    // background the same text moves towards dark instead.
    const auto mix = [](double a, double b) { return Opacity * a + (1 - Opacity) * b; };
    return QColor::fromRgbF(float(mix(color.redF(), background.redF())),
                            float(mix(color.greenF(), background.greenF())),
                            float(mix(color.blueF(), background.blueF())));
}

// Rows spread evenly when the page grows; the fields stay centred in their rows.
void spreadRows(QGridLayout *grid)
{
    // The row count is that of the rows filled so far, so this has to come after the widgets have
    // been added.
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->setRowStretch(r, 1);
}

QGridLayout *groupGrid(QGroupBox *group)
{
    auto *grid = new QGridLayout(group);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    return grid;
}

} // namespace

LivePage::LivePage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet4"));
    buildPage();
}

// The read-only field takes focus by click but not by Tab: a value can be selected and copied,
// while keyboard users do not have to step through dozens of fields.
FittedLineEdit *LivePage::makeField(const char *name, QWidget *parent)
{
    // Values and state texts vary in width with the pack and the language; none may show cut off.
    auto *field = new FittedLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignCenter);
    field->setSample(QStringLiteral("00.000"));
    field->setFocusPolicy(Qt::ClickFocus);
    return field;
}

// The group builders fill the member arrays and field lists, so they must run before the captions
// are set at the end. The numbers beside the groups are stretch shares: the three columns divide
// spare width as 12, 8 and 11 parts of 31.
void LivePage::buildPage()
{
    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(4, 4, 4, 4);
    columns->setSpacing(4);

    auto *first = new QVBoxLayout;
    first->addWidget(buildDeviceGroup(), 3);
    first->addWidget(buildModuleGroup(), 4);
    first->addWidget(buildBatteryGroup(), 8);

    auto *second = new QVBoxLayout;
    second->addWidget(buildCellGroup(), 8);
    second->addWidget(buildTemperatureGroup(), 3);
    second->addWidget(buildBalanceGroup(), 2);

    auto *third = new QVBoxLayout;
    // The builder gets a bare pointer and writes as many entries as the count says. Count and
    // array size come from the same LiveFigures constant, which keeps it inside the array; change
    // them together.
    third->addWidget(buildIndicatorGroup("AlarmGroup", QStringLiteral("告警状态"), u"MASP", u"MASI",
                                         LiveFigures::AlarmIndicators, 2, m_alarms.data()),
                     7);
    third->addWidget(buildIndicatorGroup("ProtectGroup", QStringLiteral("保护状态"), u"MPSP", u"MPSI",
                                         LiveFigures::ProtectionIndicators, 2, m_protections.data()),
                     7);
    third->addWidget(buildIndicatorGroup("ErrorGroup", QStringLiteral("故障状态"), u"MESP", u"MESI",
                                         LiveFigures::FaultIndicators, 2, m_faults.data()),
                     2);

    columns->addLayout(first, 12);
    columns->addLayout(second, 8);
    columns->addLayout(third, 11);

    // Default captions of the indicator panels; the language file replaces them.
    for (std::size_t i = 0; i < m_alarms.size(); ++i)
        m_alarms[i].panel->setText(RegisterMap::AlarmBits[i].caption.toString());
    // Panel i takes the caption of table entry i, so each bit table needs at least as many entries
    // as its panel array, in the order of the computed indicators.
    for (std::size_t i = 0; i < m_protections.size(); ++i)
        m_protections[i].panel->setText(RegisterMap::ProtectionBits[i].caption.toString());
    for (std::size_t i = 0; i < m_faults.size(); ++i)
        m_faults[i].panel->setText(RegisterMap::FaultBits[i].caption.toString());
}

QGroupBox *LivePage::buildDeviceGroup()
{
    auto *group = new QGroupBox(QStringLiteral("监控设备信息"), this);
    group->setObjectName(QStringLiteral("MM5Group"));
    auto *grid = groupGrid(group);

    m_comBox = new QComboBox(group);
    m_comBox->setObjectName(QStringLiteral("COMBOX"));
    // Port paths can be long; they must not widen the page.
    m_comBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_comBox->setMinimumContentsLength(8);
    m_packId = new QComboBox(group);
    m_packId->setObjectName(QStringLiteral("PACKID"));
    // The usual addresses 1 to 16; showPack adds another id to the list when it is asked for one
    // that is missing.
    for (int i = 1; i <= 16; ++i)
        m_packId->addItem(QString::number(i));
    m_baudRate = new QComboBox(group);
    m_baudRate->setObjectName(QStringLiteral("ComBaudRate"));
    m_baudRate->addItems(SerialLink::baudRates());
    // The chooser is not editable, so this selects the entry if the list has it and otherwise
    // changes nothing.
    m_baudRate->setCurrentText(QStringLiteral("9600"));
    m_btnStart = new QPushButton(QStringLiteral("开始监控"), group);
    m_btnStart->setObjectName(QStringLiteral("BtnStart"));
    m_btnStart->setProperty("tag", 0);

    grid->addWidget(makeLabel("COMBOXL", QStringLiteral("串口"), group), 0, 0);
    grid->addWidget(m_comBox, 0, 1, 1, 3);
    grid->addWidget(makeLabel(nullptr, QStringLiteral("PACK ID"), group), 1, 0);
    grid->addWidget(m_packId, 1, 1);
    grid->addWidget(makeLabel("LabelBaudRate", QStringLiteral("波特率"), group), 1, 2);
    grid->addWidget(m_baudRate, 1, 3);
    grid->addWidget(m_btnStart, 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    spreadRows(grid);

    // Connected after the lists are filled. Adding the first entry to an empty chooser selects it,
    // and its handler would then overwrite the saved choice and reach for the age label, which the
    // module group has yet to create.
    connect(m_comBox, &QComboBox::currentIndexChanged, this, &LivePage::COMBOXPropertiesChange);
    connect(m_packId, &QComboBox::currentIndexChanged, this, &LivePage::PACKIDPropertiesChange);
    // Another baud rate still means the same pack, so unlike the other two choosers this one
    // leaves the shown values in place.
    connect(m_baudRate, &QComboBox::currentIndexChanged, this, [this] {
        m_context.settings().baudRate = baudRateText();
        m_context.syncEngine();
    });
    // The press is passed on as the page's own signal. Caption and tag of the button do not change
    // here; they follow when showMonitoringState is called.
    connect(m_btnStart, &QPushButton::clicked, this, &LivePage::startClicked);
    return group;
}

QGroupBox *LivePage::buildModuleGroup()
{
    auto *group = new QGroupBox(QStringLiteral("模块信息"), this);
    group->setObjectName(QStringLiteral("MM1Group"));
    auto *grid = groupGrid(group);
    m_editModule = makeField("EditModule", group);
    m_editVer = makeField("EditVer", group);
    m_editIsdn = makeField("EditISDN", group);
    m_editOnOff = makeField("EditONOFF", group);
    const std::array<std::pair<QLabel *, QLineEdit *>, 4> rows { {
        { makeLabel("MM1LabelModel", QStringLiteral("模块型号"), group), m_editModule },
        { makeLabel("MM1LabelVer", QStringLiteral("软件版本"), group), m_editVer },
        { makeLabel("MM1LabelISDN", QStringLiteral("产品序列号"), group), m_editIsdn },
        { makeLabel("MM1LabelState", QStringLiteral("在线状态"), group), m_editOnOff },
    } };
    for (int r = 0; r < int(rows.size()); ++r) {
        grid->addWidget(rows[std::size_t(r)].first, r, 0);
        grid->addWidget(rows[std::size_t(r)].second, r, 1);
        // Membership in this list is what gets a field cleared by ClearLiveView and dimmed by
        // showValueAge; a field left out would keep the old pack's text.
        m_infoFields << rows[std::size_t(r)].second;
    }
    m_valueAge = new QLabel(group);
    m_valueAge->setObjectName(QStringLiteral("LabelValueAge"));
    fitValueAge();
    grid->addWidget(m_valueAge, 3, 2);
    grid->setColumnStretch(1, 1);
    spreadRows(grid);
    m_ageTimer = new QTimer(this);
    // Ticks once a second so that the age goes on counting, and the values go stale, even when no
    // further poll arrives.
    m_ageTimer->setInterval(1000);
    connect(m_ageTimer, &QTimer::timeout, this, &LivePage::showValueAge);
    m_ageTimer->start();
    return group;
}

QString LivePage::valueAgeText(const QString &seconds) const
{
    return m_context.pick(QStringLiteral("更新于 ") + seconds + QStringLiteral(" 秒前"),
                          QStringLiteral("updated ") + seconds + QStringLiteral(" s ago"));
}

void LivePage::fitValueAge()
{
    // Room for the longest text it will show, so that the seconds counting up never lay out the group again.
    const QFontMetrics metrics = m_valueAge->fontMetrics();
    const QString widest = QStringLiteral("99999");
    // Both languages are measured, whichever is in use, so switching the language needs no new
    // measurement. Five digits of seconds last for more than 27 hours.
    int width
        = qMax(metrics.horizontalAdvance(QStringLiteral("更新于 ") + widest + QStringLiteral(" 秒前")),
               metrics.horizontalAdvance(QStringLiteral("updated ") + widest + QStringLiteral(" s ago")));
    // ... and the longest cause of a failed poll.
    const MessagePair exception = OutcomeTexts::outcome({ PollOutcome::Kind::Exception, 4 });
    for (const QString &cause : { exception.zh, exception.en })
        width = qMax(width, metrics.horizontalAdvance(cause));
    m_valueAge->setFixedSize(width + 2 * m_valueAge->margin() + 2, metrics.height());
}

void LivePage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only once the page is built: a font can arrive while it is being put together.
    if (event->type() == QEvent::FontChange && m_valueAge)
        fitValueAge();
}

// The same outcome again returns at once, so a pack that keeps failing in the same way costs no
// repaint at each poll. m_lastPoll is stored before showValueAge, which reads it to choose between
// cause and age.
void LivePage::showPollOutcome(const PollOutcome &outcome)
{
    if (outcome == m_lastPoll)
        return;
    m_lastPoll = outcome;
    setRole(m_valueAge, QPalette::WindowText, outcome.failed() ? QColor(Qt::red) : QColor(Qt::black));
    showValueAge();
}

void LivePage::showValueAge()
{
    // Zero while no values are shown. The seconds are cut, not rounded: 1999 ms reads as 1.
    const qint64 ms = m_valuesAt.isValid() ? m_valuesAt.msecsTo(QDateTime::currentDateTime()) : 0;
    // A pack in trouble: the cause counts more than the age of the values still shown.
    if (m_lastPoll.failed())
        m_valueAge->setText(m_context.pick(OutcomeTexts::outcome(m_lastPoll)));
    else if (!m_valuesAt.isValid())
        m_valueAge->clear();
    else
        m_valueAge->setText(valueAgeText(QString::number(ms / 1000)));
    // The limit grows with the measured tick. With a pause of 1000 ms and a tick of 1500 ms,
    // values turn stale after more than 2 * 2500 = 5000 ms. An offline pack is stale at once,
    // whatever the age of its values.
    const bool stale
        = m_offline || (m_valuesAt.isValid() && ms > 2 * (m_context.settings().timing.pollCycle + m_tickMs));
    // The text above changes every second, the colours only when staleness flips; without this
    // return each timer tick would go through the fields again.
    if (stale == m_valuesStale)
        return;
    // Set before the loops below, because showValueColour reads the flag to decide whether to dim.
    m_valuesStale = stale;
    // The lamps come back with the next values.
    if (stale)
        showIndicatorsUnknown();
    // Dimmed, not cleared: the values, their captions and their group titles fade into the background. The
    // colours change, not the rendering: an effect over a group would draw it offscreen at every repaint.
    QSet<QWidget *> groups;
    for (const QList<QLineEdit *> *fields : { &m_measureFields, &m_infoFields }) {
        for (QLineEdit *field : *fields) {
            // Many fields share a parent; the set leaves one entry for each group, so its captions
            // are coloured once.
            groups.insert(field->parentWidget());
            showValueColour(field);
        }
    }
    // Each by itself: under the window's style sheet a palette does not pass from a group to its captions.
    for (QWidget *group : std::as_const(groups)) {
        // The starting colour comes from the application, not from the group, whose own may be
        // dimmed already. Dimming that again would leave 0.4 * 0.4 = 16 % of the text colour.
        const QPalette normal = QApplication::palette(group);
        const QColor text = normal.color(QPalette::WindowText);
        const QColor shown = stale ? dimmed(text, normal.color(QPalette::Window)) : text;
        setRole(group, QPalette::WindowText, shown);
        for (QLabel *caption : group->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            setRole(caption, QPalette::WindowText, shown);
    }
}

void LivePage::tickStarted()
{
    m_tickClock.start();
}

// Without a tickStarted before it there is nothing to measure and the last duration stays. The
// result feeds the stale limit in showValueAge, so a slow round of polls does not make good values
// look old.
void LivePage::tickFinished()
{
    if (m_tickClock.isValid())
        m_tickMs = m_tickClock.elapsed();
}

// Stores the full colour and leaves dimming to showValueColour. Storing the dimmed one would lose
// the original, and the field could not return to it when new values arrive.
void LivePage::setValueColour(QLineEdit *field, const QColor &color)
{
    m_valueColours.insert(field, color);
    showValueColour(field);
}

// A field without a stored colour falls back to the palette's text colour. Dimming mixes with the
// field's own present background: blue text on white becomes 0.6, 0.6, 1.0 in red, green and blue.
void LivePage::showValueColour(QLineEdit *field)
{
    const QPalette normal = QApplication::palette(field);
    const QColor color = m_valueColours.value(field, normal.color(QPalette::Text));
    setRole(field, QPalette::Text,
            m_valuesStale ? dimmed(color, field->palette().color(QPalette::Base)) : color);
}

QGroupBox *LivePage::buildBatteryGroup()
{
    auto *group = new QGroupBox(QStringLiteral("电池信息"), this);
    group->setObjectName(QStringLiteral("MM2Group"));
    auto *grid = groupGrid(group);

    struct Cell
    {
        const char *label;
        QString caption;
        const char *field;
        QString unit;
        // The address of the page's pointer, not the pointer itself: the members are still null
        // when the table is filled, and the loop stores each new field through this address.
        QLineEdit **member;
    };
    const QString volts = QStringLiteral("V");
    const QString amps = QStringLiteral("A");
    const QString ah = QStringLiteral("AH");
    const QString percent = QStringLiteral("%");
    const QString degrees = QStringLiteral("°C");
    // Two label-field-unit columns, row by row.
    const std::array<Cell, 16> cells { {
        { "MM2LabelStatus", QStringLiteral("电池状态"), "MMStatus", {}, &m_status },
        { "MM2JRM", QStringLiteral("加热膜"), "MMJRM", {}, &m_heater },
        { "MM2ZDY", QStringLiteral("总电压"), "MMVoltage", volts, &m_voltage },
        { "MM2ZDL", QStringLiteral("总电流"), "MMCurrent", amps, &m_current },
        { nullptr, QStringLiteral("SOC"), "MMSOC", percent, &m_soc },
        { nullptr, QStringLiteral("SOH"), "MMSOH", percent, &m_soh },
        { "MM2YL", QStringLiteral("满充容量"), "MMcapacity", ah, &m_capacity },
        { "MM2SYYL", QStringLiteral("剩余容量"), "MMremain", ah, &m_remain },
        { "MM2MAXDL", QStringLiteral("最大充电电流"), "MMaxCurrent", amps, &m_maxCurrent },
        { "MM2DCCOUNT", QStringLiteral("电池串数"), "MMcycle", {}, &m_cycle },
        { "CellMax", QStringLiteral("最高单体"), "MVCELLMax", volts, &m_cellMax },
        { "MAXLabel", QStringLiteral("最高温度"), "Tempmaximum", degrees, &m_tempMax },
        { "CellMin", QStringLiteral("最低单体"), "MVCELLMin", volts, &m_cellMin },
        { "MINLabel", QStringLiteral("最低温度"), "Tempminimum", degrees, &m_tempMin },
        { "CellDIF", QStringLiteral("单体压差"), "MVCELLDif", volts, &m_cellDif },
        { "DIFLabel", QStringLiteral("温差"), "Tempdifimum", degrees, &m_tempDif },
    } };
    for (int i = 0; i < int(cells.size()); ++i) {
        const Cell &cell = cells[std::size_t(i)];
        const int row = i / 2;
        // Two entries share a row, and each takes three grid columns. Entry 5, SOH, lands in row 2
        // with its label in column 3, field in 4 and unit in 5. Inserting an entry therefore moves
        // the ones after it to the other side.
        const int column = (i % 2) * 3;
        FittedLineEdit *field = makeField(cell.field, group);
        // Replaces the sample from makeField with a wider one, as currents and temperatures can
        // carry a minus sign and more digits.
        field->setSample(QStringLiteral("-000.00"));
        *cell.member = field;
        m_infoFields << field;
        grid->addWidget(makeLabel(cell.label, cell.caption, group), row, column);
        grid->addWidget(field, row, column + 1);
        grid->addWidget(makeUnit(cell.unit, group), row, column + 2);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    grid->setColumnMinimumWidth(2, 18);
    grid->setColumnMinimumWidth(5, 18);
    spreadRows(grid);
    return group;
}

QGroupBox *LivePage::buildCellGroup()
{
    auto *group = new QGroupBox(QStringLiteral("单体电压(V)"), this);
    group->setObjectName(QStringLiteral("MM3Group"));
    auto *grid = groupGrid(group);
    for (int i = 0; i < LiveFigures::Cells; ++i) {
        const int cell = i + 1;
        // Padded to two digits, so the names run Cell01, MVCELL01 and so on; code that looks
        // widgets up by name must pad likewise.
        const QString number = QStringLiteral("%1").arg(cell, 2, 10, QLatin1Char('0'));
        auto *label = makeLabel(nullptr, QStringLiteral("单体") + number, group);
        label->setObjectName(QStringLiteral("Cell") + number);
        label->setProperty("tag", cell);
        auto *field = makeField("", group);
        field->setObjectName(QStringLiteral("MVCELL") + number);
        field->setProperty("tag", cell);
        m_cellLabels[std::size_t(i)] = label;
        m_cells[std::size_t(i)] = field;
        m_measureFields << field;
        // Fills downwards, eight cells to a column. Cell 10 has i = 9, which gives row 1, label
        // column 2 and field column 3.
        const int row = i % 8;
        const int column = (i / 8) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(field, row, column + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    spreadRows(grid);
    return group;
}

QGroupBox *LivePage::buildTemperatureGroup()
{
    auto *group = new QGroupBox(QStringLiteral("温度信息(°C)"), this);
    group->setObjectName(QStringLiteral("MM4Group"));
    auto *grid = groupGrid(group);
    m_tempPcb = makeField("TempPCB", group);
    m_tempInternal = makeField("Tempinternal", group);
    const char *const names[] = { "Temp01", "Temp02", "Temp03", "Temp04" };
    const char *const labels[] = { "MM4Label01", "MM4Label02", "MM4Label03", "MM4Label04" };
    // The sensor fields must exist before the table below, which copies their pointers; filled
    // later, it would hold nulls. The name lists have four entries to match the size of m_temps.
    for (std::size_t i = 0; i < m_temps.size(); ++i)
        m_temps[i] = makeField(names[i], group);
    const std::array<std::pair<QLabel *, QLineEdit *>, 6> rows { {
        { makeLabel("PCBLabel", QStringLiteral("PCB温度"), group), m_tempPcb },
        { makeLabel("AVGLabel", QStringLiteral("环境温度"), group), m_tempInternal },
        { makeLabel(labels[0], QStringLiteral("温度1"), group), m_temps[0] },
        { makeLabel(labels[1], QStringLiteral("温度2"), group), m_temps[1] },
        { makeLabel(labels[2], QStringLiteral("温度3"), group), m_temps[2] },
        { makeLabel(labels[3], QStringLiteral("温度4"), group), m_temps[3] },
    } };
    for (int i = 0; i < int(rows.size()); ++i) {
        // Runs across, two label and field pairs to a row: entry 3, the second sensor, goes to row
        // 1, columns 2 and 3.
        grid->addWidget(rows[std::size_t(i)].first, i / 2, (i % 2) * 2);
        grid->addWidget(rows[std::size_t(i)].second, i / 2, (i % 2) * 2 + 1);
        m_measureFields << rows[std::size_t(i)].second;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    spreadRows(grid);
    return group;
}

QGroupBox *LivePage::buildBalanceGroup()
{
    auto *group = new QGroupBox(QStringLiteral("均衡状态"), this);
    group->setObjectName(QStringLiteral("BalanceGroup"));
    auto *grid = groupGrid(group);
    for (int i = 0; i < LiveFigures::Cells; ++i) {
        auto *panel = new QLabel(QString::number(i + 1), group);
        panel->setObjectName(QStringLiteral("BANP%1").arg(i + 1));
        panel->setProperty("tag", i + 1);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        // A label does not paint its background by default; without this the colours set through
        // setPanelColor would stay invisible.
        panel->setAutoFillBackground(true);
        panel->setMinimumSize(22, 18);
        setPanelColor(panel, buttonFace(panel));
        m_balance[std::size_t(i)] = panel;
        // Runs across, eight to a row, while the cell voltages run down: cell 10 sits in row 1,
        // column 1 here.
        grid->addWidget(panel, i / 8, i % 8);
    }
    spreadRows(grid);
    return group;
}

QGroupBox *LivePage::buildIndicatorGroup(const char *name, const QString &title, QStringView panelPrefix,
                                         QStringView imagePrefix, int count, int columns,
                                         IndicatorWidgets *out)
{
    auto *group = new QGroupBox(title, this);
    group->setObjectName(QLatin1String(name));
    auto *grid = groupGrid(group);
    // Rounded up so that an odd count still fits: 15 indicators in 2 columns give (15 + 1) / 2 = 8
    // rows. They fill downwards, so the tenth, i = 9, lands in row 1 of the second pair of grid
    // columns.
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        auto *image = new QLabel(group);
        image->setObjectName(imagePrefix.toString() + QString::number(i + 1));
        image->setFixedSize(20, 20);
        auto *panel = new QLabel(group);
        panel->setObjectName(panelPrefix.toString() + QString::number(i + 1));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setAutoFillBackground(true);
        panel->setMargin(1);
        panel->setIndent(3);
        panel->setMinimumHeight(20);
        setPanelColor(panel, buttonFace(panel));
        out[i] = { image, panel };
        const int row = i % rows;
        const int column = (i / rows) * 2;
        grid->addWidget(image, row, column);
        grid->addWidget(panel, row, column + 1);
    }
    // Stretch goes to the odd grid columns, which hold the panels; the pictures beside them keep
    // their fixed 20 pixels.
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c * 2 + 1, 1);
    spreadRows(grid);
    return group;
}

QString LivePage::displayedPort() const
{
    return m_comBox->currentText().trimmed();
}

QString LivePage::displayedPack() const
{
    return m_packId->currentText().trimmed();
}

QString LivePage::baudRateText() const
{
    return m_baudRate->currentText();
}

// The signals are not blocked here, so emptying the list and filling it both run
// COMBOXPropertiesChange when the current entry changes, and the port in the settings changes with
// them.
void LivePage::fillPortList(const QStringList &ports)
{
    m_comBox->clear();
    m_comBox->addItems(ports);
}

void LivePage::addPort(const QString &port)
{
    m_comBox->addItem(port);
}

// Missing entries are added first, since a chooser that is not editable can select only what it
// lists. The port goes before the pack: its handler asks for the port's node, and the answer may
// put that port's last pack into PACKID. Setting the pack last makes the requested one win.
void LivePage::showPack(const QString &port, const QString &packId)
{
    if (m_comBox->findText(port) < 0)
        m_comBox->addItem(port);
    m_comBox->setCurrentText(port);
    if (m_packId->findText(packId) < 0)
        m_packId->addItem(packId);
    m_packId->setCurrentText(packId);
}

void LivePage::selectFirstPort()
{
    if (m_comBox->count() > 0)
        m_comBox->setCurrentIndex(0);
}

void LivePage::applyMonitorSettings(const ProgramSettings &settings)
{
    // The choosers' change handlers write into these very settings, so the saved choices are taken first.
    const QString port = settings.port.trimmed();
    const QString baudRate = settings.baudRate.trimmed();
    const QString packId = settings.packId.trimmed();
    {
        // Filling the list is no choice: into an empty list the first port would select itself and its
        // handler would store that port over the saved one.
        const QSignalBlocker quiet(m_comBox);
        for (const QString &extra : settings.extraPorts) {
            if (m_comBox->findText(extra) < 0)
                m_comBox->addItem(extra);
        }
    }
    // The blocker has gone out of scope, so a changed choice runs its handler as if the operator
    // had made it. The pack again comes last, because choosing a port can change it. A saved
    // choice missing from its list leaves the chooser as it is.
    if (const int i = m_comBox->findText(port); i >= 0)
        m_comBox->setCurrentIndex(i);
    if (const int i = m_baudRate->findText(baudRate); i >= 0)
        m_baudRate->setCurrentIndex(i);
    if (const int i = m_packId->findText(packId); i >= 0)
        m_packId->setCurrentIndex(i);
}

void LivePage::SelectPortNode(const QString &port)
{
    Q_EMIT portNodeWanted(port);
}

// An empty id means no pack to show and keeps the present choice; so does an id that the list
// lacks. A real change runs PACKIDPropertiesChange.
void LivePage::choosePackId(const QString &packId)
{
    if (packId.isEmpty())
        return;
    if (const int i = m_packId->findText(packId); i >= 0)
        m_packId->setCurrentIndex(i);
    m_packId->update();
}

// The settings are written before syncEngine, which is handed nothing and so depends on what the
// context holds. Asking for the node comes last, because the answer through choosePackId can
// change the pack while this handler is still running.
void LivePage::COMBOXPropertiesChange()
{
    m_context.settings().port = displayedPort();
    m_context.syncEngine();
    forgetShownPack();
    SelectPortNode(m_comBox->currentText());
}

// forgetShownPack goes first and lifts the dimming along with the old state; then the texts and
// lamps are emptied, so nothing of the previous pack stands under the new id until its first
// values arrive.
void LivePage::PACKIDPropertiesChange()
{
    m_context.settings().packId = displayedPack();
    m_context.syncEngine();
    forgetShownPack();
    ClearLiveView();
    ResetIndicators();
}

void LivePage::forgetShownPack()
{
    // The values, the state and the trouble shown so far are another pack's.
    m_offline = false;
    m_lastPoll = {};
    m_valuesAt = {};
    // With no arrival time and no offline flag, staleness comes out false, so this call also gives
    // fields and captions their full colours back.
    showValueAge();
}

void LivePage::showMonitoringState(int tag, const QString &caption)
{
    m_btnStart->setProperty("tag", tag);
    m_btnStart->setText(caption);
}

void LivePage::showOnline(bool online)
{
    // The two flags are opposites, so equal values mean the state has changed: a pack held as
    // offline that now reports online has both true. The age comes before the colour below because
    // a flip in staleness recolours this field along with the others.
    if (m_offline == online) {
        m_offline = !online;
        showValueAge();
    }
    setValue(m_editOnOff,
             online ? m_context.pick(QStringLiteral("在线"), QStringLiteral("Online"))
                    : m_context.pick(QStringLiteral("离线"), QStringLiteral("Offline")));
    setRole(m_editOnOff, QPalette::Text, online ? FontGreen : QColor(Qt::red));
}

QString LivePage::StatusText(std::optional<qint64> statusWord) const
{
    return m_context.language().text(QStringLiteral("PUBLIC"), RegisterMap::statusKeyOfWord(statusWord));
}

const QPixmap &LivePage::picture(LiveFigures::Indicator state)
{
    // Loaded at first use and tried once; a file that is missing then is not looked for again. The
    // directory and file name are joined as they are, so programDir has to end with a separator.
    if (!m_picturesLoaded) {
        m_picturesLoaded = true;
        const QString dir = m_context.programDir();
        // The order must follow the Indicator values, as the state itself is the index: normal,
        // then yellow for an alarm, then red for a fault.
        const QString files[] = { QStringLiteral("GIF/MS.bmp"), QStringLiteral("GIF/MSYELLOW.bmp"),
                                  QStringLiteral("GIF/MSRed.bmp") };
        for (std::size_t i = 0; i < m_pictures.size(); ++i) {
            // A missing picture leaves the image empty; the panel colour still tells the state.
            if (QFile::exists(dir + files[i]))
                m_pictures[i].load(dir + files[i]);
        }
    }
    return m_pictures[std::size_t(state)];
}

void LivePage::showIndicatorsUnknown()
{
    const QString unknown = m_context.pick(QStringLiteral("未知"), QStringLiteral("Unknown"));
    // Grey is a colour SetIndicator does not use, so an unknown lamp cannot be taken for a normal
    // one. The balance panels are left alone.
    const auto grey = [&](const IndicatorWidgets &indicator) {
        indicator.image->clear();
        setPanelColor(indicator.panel, QColor(Qt::lightGray));
        indicator.panel->setToolTip(unknown);
    };
    std::for_each(m_alarms.begin(), m_alarms.end(), grey);
    std::for_each(m_protections.begin(), m_protections.end(), grey);
    std::for_each(m_faults.begin(), m_faults.end(), grey);
}

void LivePage::SetIndicator(const IndicatorWidgets &indicator, LiveFigures::Indicator state)
{
    // A tooltip here is the "unknown" from showIndicatorsUnknown; with a real state it no longer
    // holds.
    if (!indicator.panel->toolTip().isEmpty())
        indicator.panel->setToolTip(QString());
    // Copies of a pixmap share its cache key, so comparing keys tells cheaply whether the label
    // already shows this picture and spares a repaint.
    const QPixmap &pixmap = picture(state);
    if (pixmap.isNull())
        indicator.image->clear();
    else if (indicator.image->pixmap().cacheKey() != pixmap.cacheKey())
        indicator.image->setPixmap(pixmap);
    switch (state) {
    case LiveFigures::Indicator::Normal:
        setPanelColor(indicator.panel, buttonFace(indicator.panel));
        break;
    case LiveFigures::Indicator::Alarm:
        setPanelColor(indicator.panel, Qt::yellow);
        break;
    case LiveFigures::Indicator::Fault:
        setPanelColor(indicator.panel, Qt::red);
        break;
    }
}

// Offline flag and arrival time are set before showValueAge, so the page leaves the stale state
// first. The lamps and reference colours set further down then go on in full strength.
void LivePage::RefreshLiveView()
{
    m_offline = false;
    m_valuesAt = QDateTime::currentDateTime();
    // The seconds count from the values' arrival.
    m_ageTimer->start();
    showValueAge();
    const DecodedValues &values = m_context.liveValues();
    const LiveFigures figures = LiveFigures::compute(values);

    setValue(m_cellMax, figures.cellMax);
    setValue(m_cellMin, figures.cellMin);
    setValue(m_cellDif, figures.cellDiff);
    for (int i = 0; i < LiveFigures::Cells; ++i) {
        // Cells count from 1: with 8 in series, i = 7 is the last one shown, and the rest hide
        // with their captions and balance panels. A count of 0 hides the lot. Hidden fields still
        // receive their texts below.
        const bool shown = i + 1 <= figures.seriesCells;
        m_cells[std::size_t(i)]->setVisible(shown);
        m_cellLabels[std::size_t(i)]->setVisible(shown);
        m_balance[std::size_t(i)]->setVisible(shown);
    }

    setValue(m_voltage, figures.voltage);
    setValue(m_current, figures.current);
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        setValue(m_cells[i], figures.cells[i]);

    const auto decimal = [](const DecodedValues::Figure &figure) { return DecodedValues::decimal(figure); };
    setValue(m_remain, decimal(values.remainingCapacity()));
    setValue(m_maxCurrent, decimal(values.maxChargingCurrent()));
    setValue(m_soc, decimal(values.soc()));
    setValue(m_soh, decimal(values.soh()));
    setValue(m_tempPcb, decimal(values.pcbTemp()));
    for (std::size_t i = 0; i < m_temps.size(); ++i)
        setValue(m_temps[i], decimal(values.sensorTemp(int(i) + 1)));

    setValue(m_status, StatusText(values.statusWord()));
    // A missing status word counts as 0 here, so the heater field gets a text even then; the cast
    // keeps the low 16 bits.
    setValue(m_heater, HeaterText(RegisterMap::heaterOn(quint16(values.statusWord().value_or(0)))));

    for (std::size_t i = 0; i < m_alarms.size(); ++i)
        SetIndicator(m_alarms[i], figures.alarms[i]);
    for (std::size_t i = 0; i < m_protections.size(); ++i)
        SetIndicator(m_protections[i], figures.protections[i]);
    for (std::size_t i = 0; i < m_faults.size(); ++i)
        SetIndicator(m_faults[i], figures.faults[i]);
    // Only the background of the total voltage is at stake. Keep leaves the colour of an earlier
    // refresh standing, so a mark can outlast the values that caused it.
    switch (figures.voltageMark) {
    case LiveFigures::VoltageMark::Keep:
        break;
    case LiveFigures::VoltageMark::Window:
        setRole(m_voltage, QPalette::Base, windowColor(m_voltage));
        break;
    case LiveFigures::VoltageMark::Yellow:
        setRole(m_voltage, QPalette::Base, Qt::yellow);
        break;
    case LiveFigures::VoltageMark::Red:
        setRole(m_voltage, QPalette::Base, Qt::red);
        break;
    }
    // Takes marks off the backgrounds only; the text colours of the reference check belong to
    // another palette role and stay.
    if (figures.clearFieldMarks) {
        for (QLineEdit *field : std::as_const(m_measureFields))
            setRole(field, QPalette::Base, windowColor(field));
    }

    // Despite its name, m_cycle shows the number of cells in series, which is also what its
    // caption says.
    setValue(m_cycle, decimal(values.seriesCells()));
    setValue(m_capacity, decimal(values.capacityAh()));
    setValue(m_tempInternal, decimal(values.ambientTemp()));
    setValue(m_tempMax, decimal(values.highestTemp()));
    setValue(m_tempMin, figures.tempMin);
    setValue(m_tempDif, figures.tempDiff);

    // Model, version and serial number come from the identity list, not from the polled values.
    // They are looked up by the choosers' texts, so port and pack must be spelled there as in the
    // list.
    const QString port = displayedPort();
    const QString pack = displayedPack();
    const IdentityList &identities = m_context.identities();
    setValue(m_editModule, identities.lookup(port, pack, QStringLiteral("Module")));
    setValue(m_editVer, identities.lookup(port, pack, QStringLiteral("VER")));
    setValue(m_editIsdn, identities.lookup(port, pack, QStringLiteral("ISDN")));

    // With the check switched off, colours from earlier checks stay until ResetReferenceFonts is
    // called.
    if (m_context.settings().referenceCheck)
        applyReferenceCheck(values);
}

void LivePage::applyReferenceCheck(const DecodedValues &values)
{
    const ProgramSettings &s = m_context.settings();
    const ReferenceCheck check(s.cellReference, s.cellTolerance, s.tempReference, s.tempTolerance);
    // Black means inside the tolerance and blue outside. No verdict leaves the field's earlier
    // colour. The colour goes through setValueColour, so it survives a spell of dimming.
    const auto mark = [this](QLineEdit *field, std::optional<bool> inside) {
        if (inside)
            setValueColour(field, *inside ? QColor(Qt::black) : QColor(Qt::blue));
    };
    // A missing cell voltage is checked as 0, while the temperatures below are handed on just as
    // the decoder gives them.
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        mark(m_cells[i], check.cellInRange(values.cellMv(int(i) + 1).value_or(0)));
    mark(m_tempPcb, check.tempInRange(values.pcbTemp()));
    mark(m_tempInternal, check.tempInRange(values.ambientTemp()));
    for (std::size_t i = 0; i < m_temps.size(); ++i)
        mark(m_temps[i], check.tempInRange(values.sensorTemp(int(i) + 1)));
}

void LivePage::ShowBalancing(quint16 word)
{
    for (int b = 0; b < LiveFigures::Cells; ++b) {
        QLabel *panel = m_balance[std::size_t(b)];
        // Bit 0 belongs to cell 1: the word 5 has bits 0 and 2 set and lights panels 1 and 3. A
        // clear bit gets the field background, not the button face that ResetIndicators uses.
        setPanelColor(panel, (word >> b) & 1u ? Lime : windowColor(panel));
    }
}

// The online state is among the info fields and goes empty too, until the next showOnline. Text
// colours are not touched; those are left to ResetReferenceFonts.
void LivePage::ClearLiveView()
{
    for (QLineEdit *field : std::as_const(m_infoFields))
        field->clear();
    for (QLineEdit *field : std::as_const(m_measureFields)) {
        field->clear();
        setRole(field, QPalette::Base, windowColor(field));
    }
}

void LivePage::ResetIndicators()
{
    const QPixmap &normal = picture(LiveFigures::Indicator::Normal);
    if (normal.isNull())
        return;
    const auto reset = [&](const IndicatorWidgets &indicator) {
        indicator.image->setPixmap(normal);
        setPanelColor(indicator.panel, buttonFace(indicator.panel));
    };
    std::for_each(m_alarms.begin(), m_alarms.end(), reset);
    std::for_each(m_protections.begin(), m_protections.end(), reset);
    std::for_each(m_faults.begin(), m_faults.end(), reset);
    // The balance panels have no picture, just a colour, and keep the button face until
    // ShowBalancing brings the next word.
    for (QLabel *panel : m_balance)
        setPanelColor(panel, buttonFace(panel));
}

// Stores black as a set colour instead of removing the entry. As it passes through setValueColour,
// old values stay dimmed after the reset.
void LivePage::ResetReferenceFonts()
{
    for (QLineEdit *field : std::as_const(m_measureFields))
        setValueColour(field, Qt::black);
}

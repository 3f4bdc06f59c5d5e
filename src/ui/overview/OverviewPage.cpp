/*
 * Builds a page with a table of packs above a cell chart and its buttons, and feeds both from the
 * engine's signals. Values, poll results, link figures and identities go to the table model as
 * they arrive, and the column widths are fitted again when a tick ends. Live values are stored on
 * arrival but drawn at once only if the chart is in view. pageShown therefore has to run when the
 * page comes up or the language changes: it renews the texts and rows and draws the stored values.
 */
#include "ui/overview/OverviewPage.h"

#include "base/Language.h"
#include "engine/EngineThread.h"
#include "pack/RegisterMap.h"
#include "storage/Database.h"
#include "ui/common/AppContext.h"
#include "ui/common/PortNameDelegate.h"
#include "ui/overview/CellChart.h"
#include "ui/overview/OverviewModel.h"
#include "ui/overview/TrendDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString Section = QStringLiteral("OVERVIEW");

// Gives 16 names placed by bit number, using the language's text or, where that is empty, the
// bit's own caption. Bits absent from the table keep an empty string, so a name's position still
// equals its bit number. A bit number above 15 would fall outside the list.
template<std::size_t N>
QStringList bitNames(const Language &language, const std::array<RegisterMap::BitField, N> &bits)
{
    QStringList names(16);
    for (const RegisterMap::BitField &bit : bits) {
        const QString text = language.text(QStringLiteral("MAIN"), bit.name.toString());
        names[bit.bit] = text.isEmpty() ? bit.caption.toString() : text;
    }
    return names;
}

// Column widths within `room`: as wanted when they fit, else the widest are narrowed to one common width
// (never below `least`), so that every column stays in view and only the long texts are cut.
QList<int> fittedWidths(const QList<int> &wanted, int room, int least)
{
    // Sum of the widths with none wider than the cap; a cap below `least` counts as `least`.
    const auto total = [&wanted, least](int cap) {
        int sum = 0;
        for (int w : wanted)
            sum += qMin(w, qMax(cap, least));
        return sum;
    };
    int widest = 0;
    for (int w : wanted)
        widest = qMax(widest, w);
    if (total(widest) <= room)
        return wanted;
    int low = least;
    int high = widest;
    // Bisects for the largest cap whose total still fits. The middle is rounded up because with
    // low 48 and high 49 rounding down would try 48 again without end. Wanted widths 60, 200 and
    // 300 in a room of 400 end at 170: 60 + 170 + 170 = 400, while 171 would need 402. If not even
    // `least` fits, low stays there and the columns overrun the room.
    while (low < high) {
        const int cap = (low + high + 1) / 2;
        if (total(cap) <= room)
            low = cap;
        else
            high = cap - 1;
    }
    QList<int> widths;
    for (int w : wanted)
        widths << qMin(w, low);
    return widths;
}

} // namespace

OverviewPage::OverviewPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("cxTabSheet8"));
    m_model = new OverviewModel(this);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("OverviewSplitter"));
    m_grid = new QTableView(split);
    m_grid->setObjectName(QStringLiteral("OverviewGrid"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->verticalHeader()->hide();
    m_grid->setTextElideMode(Qt::ElideMiddle);
    m_grid->setItemDelegate(new PortNameDelegate(OverviewModel::Port, m_grid));
    // Fitted to the contents once per tick while the page shows, not at every change of a cell: a header
    // that fits itself measures every row of every column at each change, shown or not.
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Twenty-four columns do not all fit the window: the header's menu shows and hides them.
    m_grid->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            &OverviewPage::showColumnMenu);
    setHiddenColumns(defaultHiddenColumns());

    auto *lower = new QWidget(split);
    auto *row = new QHBoxLayout(lower);
    row->setContentsMargins(0, 0, 0, 0);
    m_cellChart = new CellChart(lower);
    row->addWidget(m_cellChart, 1);
    auto *buttons = new QVBoxLayout;
    const auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, lower);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    QPushButton *reset = button("BtnResetStats", QStringLiteral("Reset Statistics"));
    QPushButton *history = button("BtnTrendHistory", QStringLiteral("History Trend..."));
    QPushButton *records = button("BtnTrendRecords", QStringLiteral("Records Trend..."));
    buttons->addStretch(1);
    row->addLayout(buttons);
    split->addWidget(m_grid);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // Room for sixteen packs' rows above a chart that still reads at the window's design size.
    split->setSizes({ 350, 230 });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->addWidget(split);

    connect(reset, &QPushButton::clicked, this,
            [this] { m_context.engine().post([](Engine &engine) { engine.resetLinkStatistics(); }); });
    connect(history, &QPushButton::clicked, this, [this] { openTrend(TrendQuery::Source::History); });
    connect(records, &QPushButton::clicked, this, [this] { openTrend(TrendQuery::Source::Records); });
    // The view sends this signal for mouse clicks, so moving through the rows with the arrow keys
    // does not send packChosen.
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex &index) {
        const auto [port, pack] = m_model->packAt(index.row());
        Q_EMIT packChosen(port, pack);
    });

    // The object passed as receiver in the connections below makes Qt run the handler in that
    // object's thread and drop the connection when the object is destroyed.
    Engine &engine = m_context.engine().engine();
    // The time is taken when the values arrive here, not when the pack was polled.
    connect(&engine, &Engine::packValues, this, [this](const DecodedValues &values) {
        m_model->showValues(values, QDateTime::currentDateTime());
    });
    // Only the offline flag is passed on; the model is not told here whether this poll got a reply
    // or how long the streak is.
    connect(&engine, &Engine::packPolled, this,
            [this](const QString &port, const QString &pack, bool, bool offline, int) {
                m_model->showPolled(port, pack, offline);
            });
    connect(&engine, &Engine::linkFiguresChanged, m_model, &OverviewModel::showLinkFigures);
    connect(&engine, &Engine::identityUpdated, this,
            [this](const QString &port, const QString &pack, const IdentityEntry &entry) {
                m_model->showModel(port, pack, entry.Model);
            });
    connect(&engine, &Engine::tickFinished, this, [this] {
        m_model->refreshAges(QDateTime::currentDateTime());
        fitColumns();
    });
    connect(&engine, &Engine::liveValues, this, &OverviewPage::showLiveValues);
    // The rows are the ticked packs of the engine's roster, which the tree shows.
    connect(&engine, &Engine::rosterChanged, this,
            [this](const DeviceRoster &roster, quint64) { m_model->setPacks(roster.checkedDevices()); });
    // The age of the values goes on between polls, and while polling is stopped.
    m_ages.setInterval(1000);
    // A hidden page skips this refresh; the end of a tick and pageShown both bring the ages up to
    // date.
    connect(&m_ages, &QTimer::timeout, this, [this] {
        if (isVisible())
            m_model->refreshAges(QDateTime::currentDateTime());
    });
    m_ages.start();
    // Fills in texts and rows right away. The fitting returns early because the grid is not
    // visible yet, and no chart is drawn because no live values have come.
    pageShown();
}

QString OverviewPage::text(const char *key, const QString &fallback) const
{
    const QString found = m_context.language().text(Section, QLatin1String(key));
    return found.isEmpty() ? fallback : found;
}

void OverviewPage::pageShown()
{
    QStringList titles = OverviewModel::defaultTitles();
    // Keys count from one with two digits: column 0 looks up OVC01 and column 9 looks up OVC10.
    // The temporary byte array lasts until the call to text returns, which is as long as its
    // pointer is used.
    for (int c = 0; c < titles.size(); ++c)
        titles[c] = text(QStringLiteral("OVC%1").arg(c + 1, 2, 10, QLatin1Char('0')).toLatin1().constData(),
                         titles.at(c));
    m_model->setTitles(titles);
    m_model->setBitNames(bitNames(m_context.language(), RegisterMap::AlarmBits),
                         bitNames(m_context.language(), RegisterMap::ProtectionBits));
    m_model->setStateWords(text("StateOnline", QStringLiteral("online")),
                           text("StateOffline", QStringLiteral("offline")));
    m_cellChart->setNames(
        { text("ChartCell", QStringLiteral("Cell")), text("ChartBalancing", QStringLiteral("Balancing *")),
          text("ChartLowest", QStringLiteral("Lowest")), text("ChartHighest", QStringLiteral("Highest")),
          text("ChartBalancingStart", QStringLiteral("Balancing start")) });
    // Takes the rows directly from the ticked devices, so the page need not wait for the next
    // rosterChanged.
    packsChanged();
    m_model->refreshAges(QDateTime::currentDateTime());
    fitColumns();
    drawCellChart();
}

void OverviewPage::fitColumns()
{
    if (!m_grid->isVisible())
        return;
    // Fixed mode stops the user from dragging the columns, not code from sizing them. Starting
    // again from the full widths lets a text column that was cut earlier widen once there is room.
    m_grid->resizeColumnsToContents();
    // Long port paths, states and alarm lists are cut (whole in their tooltips); figures never are.
    int room = m_grid->viewport()->width();
    // These two lists run in parallel: wanted[i] is the full width of column cut[i]. Hidden
    // columns enter neither list and take no room.
    QList<int> wanted;
    QList<int> cut;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_grid->isColumnHidden(c))
            continue;
        if (OverviewModel::isTextColumn(c)) {
            cut << c;
            wanted << m_grid->columnWidth(c);
        } else {
            room -= m_grid->columnWidth(c);
        }
    }
    // The text columns share what the figures leave: a viewport of 1000 with 700 taken by figures
    // gives them 300. If the figures alone overfill it, room is negative and each text column
    // drops to 48, or keeps its own width if that is smaller.
    const QList<int> widths = fittedWidths(wanted, room, 48);
    for (int i = 0; i < cut.size(); ++i) {
        if (widths.at(i) != wanted.at(i))
            m_grid->setColumnWidth(cut.at(i), widths.at(i));
    }
}

QList<int> OverviewPage::defaultHiddenColumns()
{
    // The identity and the finer link figures; the time-outs and CRC errors tell a line's trouble.
    return { OverviewModel::Model, OverviewModel::Polls, OverviewModel::ForeignFrames,
             OverviewModel::MedianMs };
}

QList<int> OverviewPage::hiddenColumns() const
{
    QList<int> hidden;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_grid->isColumnHidden(c))
            hidden << c;
    }
    return hidden;
}

void OverviewPage::setHiddenColumns(const QList<int> &columns)
{
    // The list is the whole state, not an addition: a column missing from it is shown again. Port
    // stays visible even if listed, since the header's menu does not offer it and could not bring
    // it back.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grid->setColumnHidden(c, c != OverviewModel::Port && columns.contains(c));
    fitColumns();
}

void OverviewPage::showColumnMenu(const QPoint &at)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("OverviewColumnMenu"));
    for (int c = OverviewModel::Port + 1; c < m_model->columnCount(); ++c) {
        QAction *action = menu.addAction(
            m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().replace(u'\n', u' '));
        action->setCheckable(true);
        action->setChecked(!m_grid->isColumnHidden(c));
        // Connected after setChecked, so setting the initial tick does not run the handler and
        // refit the columns.
        connect(action, &QAction::toggled, this, [this, c](bool shown) {
            m_grid->setColumnHidden(c, !shown);
            fitColumns();
        });
    }
    // exec returns when the menu has closed, so the menu on the stack and its actions live as long
    // as they are needed.
    menu.exec(m_grid->horizontalHeader()->mapToGlobal(at));
}

void OverviewPage::packsChanged()
{
    m_model->setPacks(m_context.commands().CheckedDevices());
}

void OverviewPage::showLiveValues(const DecodedValues &values)
{
    // Stored even while the chart is out of view, so that pageShown can draw the latest values
    // later.
    m_live = values;
    if (m_cellChart->isVisible())
        drawCellChart();
}

void OverviewPage::drawCellChart()
{
    if (!m_live)
        return;
    const DecodedValues &values = *m_live;
    // The balancing start voltage is known once the parameter page has read it.
    std::optional<double> start;
    if (QWidget *window = m_context.window()) {
        if (auto *field = window->findChild<QLineEdit *>(QStringLiteral("PE108"))) {
            bool ok = false;
            const double volts = field->text().trimmed().toDouble(&ok);
            if (ok && volts > 0)
                start = volts;
        }
    }
    m_cellChart->setBalancingStart(start);
    m_cellChart->showPack(values.originPort() + QStringLiteral(" Pack ") + values.originPack(),
                          PackSummary::compute(values));
}

void OverviewPage::openTrend(TrendQuery::Source source)
{
    Database *database = m_context.database();
    if (!database || !database->isOpen())
        return;
    // Port and pack are joined by an underscore, so port COM3 and pack 5 give "COM3_5", unlike the
    // "-Pack" form of the checked entries. With no current row the address stays empty.
    QString address;
    if (const QModelIndex current = m_grid->currentIndex(); current.isValid()) {
        const auto [port, pack] = m_model->packAt(current.row());
        address = port + u'_' + pack;
    }
    // show does not block, so several trends can be open side by side. Each dialog deletes itself
    // when closed, or goes with this page, its parent, if still open then.
    auto *dialog = new TrendDialog(database->connection(), source, address, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->draw();
}

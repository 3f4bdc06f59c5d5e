/*
 * Builds the history page, a filter row above the grid that TablePage supplies, and turns the
 * filter into queries on WorkTable. Showing the page asks for the table without conditions,
 * whereas the query button sends the ticked ones through filterQuery(). The address box ties the
 * two halves together: fillAddresses() stores an address and station pair behind the station
 * entries, and filterQuery() finds that pair again by the text in the edit line. A change to the
 * entry text or its data has to keep both in step.
 */
#include "ui/records/HistoryPage.h"

#include "storage/Database.h"
#include "storage/HistoryFilter.h"
#include "storage/LazySqlModel.h"
#include "ui/common/AppContext.h"
#include "ui/common/PageKeys.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The parent goes last, after the forwarded arguments, so W needs a constructor of that shape:
// QPushButton gets (text, parent), QDateEdit just (parent). The parent owns the widget and deletes
// it.
template<typename W, typename... Args> W *named(QWidget *parent, const QString &name, Args &&...args)
{
    auto *w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(name);
    return w;
}

// Both ends of the range start on the day the page is built, so ticking the date box without
// touching them asks for that one day.
QDateEdit *dateEdit(QWidget *parent, const QString &name)
{
    auto *edit = named<QDateEdit>(parent, name);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setCalendarPopup(true);
    edit->setDate(QDate::currentDate());
    return edit;
}

} // namespace

HistoryPage::HistoryPage(AppContext &context, QWidget *parent)
    : TablePage(context, TableLayout::Table::WorkTable, QStringLiteral("DBGridEh_His"),
                QStringLiteral("CELLVANEDATA"), parent)
{
    setObjectName(QStringLiteral("cxTabSheet2"));
    auto *column = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    m_cDate = named<QCheckBox>(this, QStringLiteral("CDate"), QStringLiteral("按日期查询"));
    m_historyDate = dateEdit(this, QStringLiteral("HistoryDate"));
    m_endHistoryDate = dateEdit(this, QStringLiteral("EndHistoryDate"));
    m_cAddr = named<QCheckBox>(this, QStringLiteral("CAddr"), QStringLiteral("按地址查询"));
    m_selectEditAddr = named<QComboBox>(this, QStringLiteral("SelectEditAddr"));
    m_selectEditAddr->setEditable(true);
    m_selectEditAddr->setMinimumWidth(120);
    auto *query = named<QPushButton>(this, QStringLiteral("BtnQuery"), QStringLiteral("查询数据"));
    auto *exportButton = named<QPushButton>(this, QStringLiteral("BtnExprot"), QStringLiteral("数据导出"));
    auto *print = named<QPushButton>(this, QStringLiteral("BtnHISPrint"), QStringLiteral("数据打印"));
    auto *clear = named<QPushButton>(this, QStringLiteral("BtnHisClear"), QStringLiteral("数据清空"));
    filters->addWidget(m_cDate);
    filters->addWidget(named<QLabel>(this, QStringLiteral("BBDATE"), QStringLiteral("开始日期")));
    filters->addWidget(m_historyDate);
    filters->addWidget(named<QLabel>(this, QStringLiteral("BEDATE"), QStringLiteral("结束日期")));
    filters->addWidget(m_endHistoryDate);
    filters->addWidget(m_cAddr);
    filters->addWidget(named<QLabel>(this, QStringLiteral("Saddr"), QStringLiteral("选择地址")));
    // The address box takes the row's spare room: port paths are long.
    filters->addWidget(m_selectEditAddr, 1);
    for (QPushButton *b : { query, exportButton, print, clear })
        filters->addWidget(b);
    m_recordState = named<QLabel>(this, QStringLiteral("LabelRecordState"));
    m_recordState->setWordWrap(true);
    m_recordState->hide();
    column->addLayout(filters);
    column->addWidget(m_recordState);
    column->addWidget(grid(), 1);

    connect(query, &QPushButton::clicked, this, &HistoryPage::BtnQueryClick);
    PageKeys::readOnF5(this, query);
    connect(exportButton, &QPushButton::clicked, this, &HistoryPage::BtnExprotClick);
    connect(print, &QPushButton::clicked, this, &HistoryPage::BtnHISPrintClick);
    connect(clear, &QPushButton::clicked, this, &HistoryPage::BtnHisClearClick);
}

// Returns silently without an open database, where pageShown() and the query button go through
// requireDatabase().
void HistoryPage::openFirstRow()
{
    Database *db = m_context.database();
    if (!db || !db->isOpen())
        return;
    model()->setDatabase(db);
    model()->setQuery({ QStringLiteral("WorkTable"), {}, {}, QStringLiteral("Date_Time"), 1 });
    // Opened before the page is first shown: the rows recorded until then join when it is.
    model()->setAdmitting(isVisible());
}

// The address box is emptied before the database check, so no entries of an earlier visit remain
// when there is no database. The query ignores the tick boxes; they count again at the next press
// of the query button.
void HistoryPage::pageShown()
{
    m_selectEditAddr->clear();
    m_selectEditAddr->setEditText({});
    if (!requireDatabase())
        return;
    fillAddresses({});
    openQuery({ QStringLiteral("WorkTable"), {}, {}, QStringLiteral("Date_Time") });
}

// Rebuilds the list from nothing: plain addresses first, without item data, then the station
// entries with theirs. Without a database the list stays empty, but the typed text is still put
// back.
void HistoryPage::fillAddresses(const QString &typed)
{
    m_selectEditAddr->clear();
    if (Database *db = m_context.database()) {
        m_selectEditAddr->addItems(db->historyAddresses());
        // On a central server that several stations write into, each station's packs come again with the
        // station's name: two stations may have ports of the same name.
        const QList<std::pair<QString, QString>> packs = db->historyStationPacks();
        // True when some pack's station differs from the first one's; first() is called inside the
        // lambda, which never runs for an empty list. If stations A and B both stored address X,
        // the list gains "X @ A" and "X @ B"; with A alone the loop below gets an empty list and
        // adds nothing.
        const bool several = std::any_of(packs.cbegin(), packs.cend(), [&packs](const auto &pack) {
            return pack.second != packs.first().second;
        });
        for (const auto &[address, station] : several ? packs : decltype(packs) {})
            m_selectEditAddr->addItem(address + QStringLiteral(" @ ") + station,
                                      QStringList { address, station });
    }
    // Has to follow the filling: adding items to an empty combo box selects the first one and
    // copies it into the edit line.
    m_selectEditAddr->setEditText(typed);
    // Port paths are long: the list shows them whole even where the box is narrower.
    QAbstractItemView *list = m_selectEditAddr->view();
    list->setMinimumWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width()
                          + 2 * list->frameWidth());
}

// currentText() returns a copy, which outlives the clear() in fillAddresses() that empties the
// edit line.
void HistoryPage::firstRowsArrived()
{
    // The list was read before the first rows were stored; what the operator typed stays.
    fillAddresses(m_selectEditAddr->currentText());
}

// Gives the entries as displayed, so a station entry comes as "X @ A" and not as the bare address.
QStringList HistoryPage::knownAddresses() const
{
    QStringList addresses;
    for (int i = 0; i < m_selectEditAddr->count(); ++i)
        addresses.append(m_selectEditAddr->itemText(i));
    return addresses;
}

void HistoryPage::showRecordState(const QString &text, bool storing, const QString &error)
{
    m_recordState->setText(text);
    m_recordState->setToolTip(error);
    // The empty style sheet takes back the red of an earlier failure.
    m_recordState->setStyleSheet(storing ? QString() : QStringLiteral("color: red; font-weight: bold"));
    m_recordState->setVisible(!text.isEmpty());
}

// An unset optional stands for a condition that is not ticked.
TableQuery HistoryPage::filterQuery() const
{
    std::optional<std::pair<QDate, QDate>> days;
    if (m_cDate->isChecked())
        days = std::pair { m_historyDate->date(), m_endHistoryDate->date() };
    std::optional<QString> address;
    std::optional<QString> station;
    if (m_cAddr->isChecked()) {
        address = m_selectEditAddr->currentText();
        // A pack of one station, as the list offered it.
        const int item = m_selectEditAddr->findText(*address);
        // Typed text that is no entry gives item -1, and a plain entry has no data; in both cases
        // the text itself stays the address and the station stays unset. For "X @ A" the stored
        // pair gives address X and station A, so the text never has to be split at its separator.
        if (const QStringList pack = m_selectEditAddr->itemData(item).toStringList();
            item >= 0 && pack.size() == 2) {
            address = pack.at(0);
            station = pack.at(1);
        }
    }
    return HistoryFilter::query(QStringLiteral("WorkTable"), days, address, station);
}

void HistoryPage::BtnQueryClick()
{
    if (!requireDatabase())
        return;
    if (openQuery(filterQuery()))
        showRecordCount();
}

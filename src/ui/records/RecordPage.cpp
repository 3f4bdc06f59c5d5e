/*
 * Downloads the records a pack keeps and shows the WorkTableLog table. A click on the start button
 * checks the device and the record range; StartDownload() then pauses monitoring, posts the job to
 * the engine and stays suspended as a coroutine until the engine reports the end or the program
 * closes. The start button's "tag" property is the run state, 1 while a download is on, and
 * decides whether a click starts or stops. StopDownload() is the common way out for a second
 * click, an empty record and the normal end.
 */
#include "ui/records/RecordPage.h"

#include "base/Completion.h"
#include "base/Language.h"
#include "engine/EngineThread.h"
#include "link/SerialLink.h"
#include "pack/RegisterMap.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "ui/common/AppContext.h"
#include "ui/common/FieldApplier.h"
#include "ui/common/PageKeys.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// W's constructor must take its own arguments first and the parent last; with no extra arguments
// this becomes W(parent).
template<typename W, typename... Args> W *named(QWidget *parent, const QString &name, Args &&...args)
{
    auto *w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(name);
    return w;
}

} // namespace

RecordPage::RecordPage(AppContext &context, QWidget *parent)
    : TablePage(context, TableLayout::Table::WorkTableLog, QStringLiteral("DBGridEh_Log"),
                QStringLiteral("BMSLOCALDATA"), parent)
{
    setObjectName(QStringLiteral("cxTabSheet6"));

    auto *column = new QVBoxLayout(this);
    column->addWidget(grid(), 1);
    auto *panel = new QHBoxLayout;
    m_bbc1 = named<QCheckBox>(this, QStringLiteral("BBC1"), QStringLiteral("按条数读取"));
    m_bbc1->setChecked(true);
    m_first = named<QLineEdit>(this, QStringLiteral("BCOUNTBMS"), QStringLiteral("1"));
    m_last = named<QLineEdit>(this, QStringLiteral("ECOUNTBMS"), QStringLiteral("600"));
    for (QLineEdit *e : { m_first, m_last })
        e->setMaximumWidth(70);
    m_start = named<QPushButton>(this, QStringLiteral("BtnStartBMS"), QStringLiteral("开始读取"));
    m_dela = named<QLabel>(this, QStringLiteral("DELA"), QStringLiteral("0"));
    m_dela->setMinimumWidth(40);
    m_dela->hide();
    // Reading by date is not offered: its group stays hidden.
    m_dateGroup = new QWidget(this);
    m_dateGroup->setObjectName(QStringLiteral("BMSDateGroup"));
    auto *dates = new QHBoxLayout(m_dateGroup);
    dates->setContentsMargins(0, 0, 0, 0);
    m_bbc2 = named<QCheckBox>(m_dateGroup, QStringLiteral("BBC2"), QStringLiteral("按时间读取"));
    dates->addWidget(m_bbc2);
    dates->addWidget(named<QLabel>(m_dateGroup, QStringLiteral("LabelBBMSDate"), QStringLiteral("开始日期")));
    for (const QString &name : { QStringLiteral("BDateBMS"), QStringLiteral("EDateBMS") }) {
        auto *edit = named<QDateEdit>(m_dateGroup, name);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDate(QDate::currentDate());
        dates->addWidget(edit);
        // The end label belongs between the two date edits, so it is added right after the first
        // one.
        if (name == u"BDateBMS")
            dates->addWidget(
                named<QLabel>(m_dateGroup, QStringLiteral("LabelEBMSDate"), QStringLiteral("结束日期")));
    }
    m_dateGroup->hide();
    auto *search = named<QPushButton>(this, QStringLiteral("BtnSearchBMS"), QStringLiteral("查看数据"));
    auto *exportButton = named<QPushButton>(this, QStringLiteral("BtnExprotBMS"), QStringLiteral("数据导出"));
    auto *print = named<QPushButton>(this, QStringLiteral("BtnPrintBMS"), QStringLiteral("数据打印"));
    auto *clear = named<QPushButton>(this, QStringLiteral("BtnClearBMS"), QStringLiteral("数据清空"));
    panel->addWidget(m_bbc1);
    panel->addWidget(named<QLabel>(this, QStringLiteral("BLA"), QStringLiteral("开始条数")));
    panel->addWidget(m_first);
    panel->addWidget(named<QLabel>(this, QStringLiteral("ELA"), QStringLiteral("结束条数")));
    panel->addWidget(m_last);
    panel->addWidget(m_start);
    panel->addWidget(m_dela);
    panel->addWidget(m_dateGroup);
    panel->addStretch(1);
    for (QPushButton *b : { search, exportButton, print, clear })
        panel->addWidget(b);
    column->addLayout(panel);

    // The two boxes exclude each other, and unticking one ticks the other. The signal is clicked,
    // which setChecked() does not emit, so the two handlers cannot set each other off.
    connect(m_bbc1, &QCheckBox::clicked, this, [this](bool on) { m_bbc2->setChecked(!on); });
    connect(m_bbc2, &QCheckBox::clicked, this, [this](bool on) { m_bbc1->setChecked(!on); });
    // The download runs on after the click; a second click stops it.
    connect(m_start, &QPushButton::clicked, this, [this] { (void)BtnStartBMSClick(); });
    connect(search, &QPushButton::clicked, this, &RecordPage::BtnSearchBMSClick);
    PageKeys::readOnF5(this, search);
    connect(exportButton, &QPushButton::clicked, this, &RecordPage::BtnExprotBMSClick);
    connect(print, &QPushButton::clicked, this, &RecordPage::BtnPrintBMSClick);
    connect(clear, &QPushButton::clicked, this, &RecordPage::BtnClearBMSClick);

    Engine &engine = m_context.engine().engine();
    // k goes to the bar unchanged, so it has to lie on the scale StartDownload() set, from the
    // first record number to the last. With a range of 5 to 10, k = 7 fills two fifths of the bar.
    // The completed count goes to the label, which the message below reads back.
    connect(&engine, &Engine::recordStarted, this, [this](int k, int completed) {
        if (QProgressBar *bar = m_context.statusBar().progress())
            bar->setValue(k);
        m_dela->setText(QString::number(completed));
    });
    // The download is stopped before the message appears, so monitoring and the button do not wait
    // for the operator to answer. StopDownload() leaves the count label's text alone, which is why
    // it can still supply the total here.
    connect(&engine, &Engine::emptyRecordReached, this, [this] {
        StopDownload();
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("数据记录无效,停止数据采集！\r 采集数据共计: ") + m_dela->text()
                               + QStringLiteral(" 条!"),
                           QStringLiteral("Data logging is invalid. Stop data collection！\r Total data: ")
                               + m_dela->text() + QStringLiteral(" record!")));
    });
}

// Keeps the run state and the caption together; setting the property elsewhere would leave the
// button with the wrong text. Before the first call the property is unset and reads as 0, so a
// fresh page counts as idle.
void RecordPage::setTag(int tag)
{
    m_start->setProperty("tag", tag);
    m_start->setText(m_context.language().text(QStringLiteral("BMSLOG"),
                                               tag == 1 ? QStringLiteral("BtnStartBMS2")
                                                        : QStringLiteral("BtnStartBMS1")));
}

// Empty text, "1.5" and a number too large for int all fail the conversion. A negative number
// passes here and is refused by the caller's range check.
std::optional<int> RecordPage::recordNumber(QLineEdit *field)
{
    bool ok = false;
    const int value = field->text().trimmed().toInt(&ok);
    if (ok)
        return value;
    m_context.dialogs().InfoBox(m_context.pick(QStringLiteral("输入数据不是有效数据！\r数据不能有小数"),
                                               QStringLiteral("The data is not valid. Please re-enter it")));
    FieldApplier::setFieldRed(field, true);
    return std::nullopt;
}

Task<> RecordPage::BtnStartBMSClick()
{
    // Held in the coroutine's frame until the command returns, which includes the whole awaited
    // download.
    const auto running = m_context.commands().running();
    bool portOpen = false;
    const std::optional<CheckedDevice> device = co_await m_context.commands().OpenCheckedDevice(&portOpen);
    if (!device || !portOpen)
        co_return;
    const std::optional<int> first = recordNumber(m_first);
    if (!first)
        co_return;
    const std::optional<int> last = recordNumber(m_last);
    if (!last)
        co_return;
    // Equal numbers are accepted and ask for a single record, while 10 to 5 stops here. The range
    // check after it catches pairs in the right order but outside the limits, such as 0 to 5.
    if (*last < *first) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("开始条数不能大于结束条数！\r值的范围在1-640之间"),
                           QStringLiteral("The data is not valid End > Begin . Please re-enter it")));
        FieldApplier::setFieldRed(m_last, true);
        co_return;
    }
    if (*first < 1 || *first > RegisterMap::MaxRecords || *last < 1 || *last > RegisterMap::MaxRecords) {
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("输入数据记录范围不对！\r值的范围在1-640之间"),
                           QStringLiteral("The data is not valid 1-640. Please re-enter it")));
        FieldApplier::setFieldRed(m_last, true);
        co_return;
    }
    // StartDownload() builds its target from these members, so they must be set before it is
    // called.
    m_port = device->port;
    m_packId = device->packId;
    m_address = device->address;
    // Without the database the records are still requested, logged and counted; only storing them waits.
    if (m_start->property("tag").toInt() == 1)
        StopDownload();
    else
        co_await StartDownload(*first, *last);
}

// Expects a checked range and the target members already set. StopMonitoring() here is paired with
// the StartMonitoring() in StopDownload(), which runs only while the tag is 1, so setTag(1) must
// not be left out.
Task<> RecordPage::StartDownload(int first, int last)
{
    m_context.StopMonitoring();
    setTag(1);
    if (QProgressBar *bar = m_context.statusBar().progress()) {
        bar->setRange(first, last);
        bar->show();
    }
    m_dela->setText(QStringLiteral("0"));
    m_dela->show();
    // Records are stored whether or not the grid is open; the window stays usable meanwhile.
    // The download's end (or quitting) lets the command go on.
    auto *end = new Completion(this);
    // These two live in the coroutine's frame, which stays in place while the command is
    // suspended, so the lambda below can fill them by reference.
    int read = 0;
    int stored = 0;
    connect(&m_context.engine().engine(), &Engine::downloadFinished, end,
            [end, &read, &stored](const DownloadEnd &ended) {
                read = ended.read;
                stored = ended.stored;
                end->finish();
            });
    // Quitting also ends the wait; both counts are then still 0 unless the engine reported first.
    connect(&m_context, &AppContext::closingSet, end, &Completion::finish);
    m_context.syncEngine();
    // Posted after the connections are made, so even a download that ends at once is noticed.
    // Target and range are copied into the lambda, so the job does not depend on the page's
    // members when it runs.
    m_context.engine().post([target = Engine::Target { m_port, m_packId, m_address }, first,
                             last](Engine &e) { e.startDownload(target, first, last); });
    co_await AwaitFinished<Completion> { *end };
    end->deleteLater();
    m_dela->hide();
    // Needed for a download that ran to its end; after a second click or an empty record the tag
    // is already 0 and monitoring is not started again.
    StopDownload();
    // When the program is closing, the status text and the grid query are skipped.
    if (m_context.closing())
        co_return;
    // What the download brought, and the grid showing it.
    Database *db = m_context.database();
    // The engine's read count is still worth reporting here, but there is no table to query.
    if (!db || !db->isOpen()) {
        m_context.statusBar().setLabelBar(m_context.pick(
            QStringLiteral("读取 %1 条记录，本地数据库没有打开，未保存").arg(read),
            QStringLiteral("Read %1 records, none stored: the local database is not open").arg(read)));
        co_return;
    }
    // The two counts may differ: with 600 read and 580 stored, the text reports 580 as new.
    m_context.statusBar().setLabelBar(
        m_context.pick(QStringLiteral("读取 %1 条记录，新存 %2 条").arg(read).arg(stored),
                       QStringLiteral("Read %1 records, stored %2 new").arg(read).arg(stored)));
    if (requireDatabase())
        openQuery({ QStringLiteral("WorkTableLog"), {}, {}, QStringLiteral("Address,Date_Time") });
}

// May be called repeatedly for one download. After a second click, for instance, the suspended
// StartDownload() wakes up and calls it again: the tag guards the monitoring restart and the
// caption, while ending the progress display and posting the stop happen on each call.
void RecordPage::StopDownload()
{
    // Ends once: the empty record and the end of the loop both come here.
    if (m_start->property("tag").toInt() == 1) {
        m_context.StartMonitoring();
        setTag(0);
    }
    // The bar shares its place with the status texts that come after the download.
    m_context.statusBar().endProgress();
    m_context.engine().post([](Engine &e) { e.stopDownload(); });
}

// Uses the same unfiltered query, ordered by address and then time, as the search button and the
// end of a download; a change to one should be made in all three.
void RecordPage::pageShown()
{
    if (!requireDatabase())
        return;
    openQuery({ QStringLiteral("WorkTableLog"), {}, {}, QStringLiteral("Address,Date_Time") });
}

void RecordPage::BtnSearchBMSClick()
{
    if (!requireDatabase())
        return;
    // The record count is shown only when the query opened, and only for this button; showing the
    // page leaves the count out.
    if (openQuery({ QStringLiteral("WorkTableLog"), {}, {}, QStringLiteral("Address,Date_Time") }))
        showRecordCount();
}

#include "ui/shell/TForm_Main.h"

#include "base/IniFile.h"
#include "fleet/MqttBridge.h"
#include "link/PortList.h"
#include "pack/DeviceAddress.h"
#include "pack/PackFields.h"
#include "platform/HeapTuning.h"
#include "present/LogTexts.h"
#include "present/RecordingTexts.h"
#include "present/RequestTexts.h"
#include "present/StatusTexts.h"
#include "storage/Database.h"
#include "storage/HistoryRecorder.h"
#include "ui/commlog/CommLogPage.h"
#include "ui/common/ElidingLabel.h"
#include "ui/common/FieldApplier.h"
#include "ui/common/LanguageApplier.h"
#include "ui/common/StatusPanel.h"
#include "ui/common/WindowStyle.h"
#include "ui/control/ControlPage.h"
#include "ui/devices/DeviceTree.h"
#include "ui/devices/PackSearch.h"
#include "ui/monitor/LivePage.h"
#include "ui/monitor/Monitor.h"
#include "ui/overview/OverviewPage.h"
#include "ui/params/ParameterPage.h"
#include "ui/records/HistoryPage.h"
#include "ui/records/RecordPage.h"
#include "ui/settings/SettingsPage.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

TForm_Main::TForm_Main(const QString &programDir, QWidget *parent)
    : QMainWindow(parent)
    , m_programDir(programDir)
    , m_language(programDir)
    , m_engine(programDir)
    , m_context(m_engine, m_language, m_settings)
    , m_fieldApplier(this)
{
    setObjectName(QStringLiteral("Form_Main"));
    setWindowTitle(QStringLiteral("CELLVANE_15-16S V 2.2.0"));
    m_context.setProgramDir(programDir);
    m_context.setWindow(this);
    m_baseFont = QFont(QStringLiteral("宋体"));
    m_baseFont.setPixelSize(12);
    setFont(m_baseFont);
    // A single border: no maximise button, and the size is fixed when shown.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    WindowStyle::apply(this);
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(500);
    connect(&m_timer1, &QTimer::timeout, this, &TForm_Main::Timer1Timer);
    buildWindow();
    takeLiveChoice();
    resize(1165, DesignHeight);
    connectEngine();
}

void TForm_Main::connectEngine()
{
    Engine &engine = m_engine.engine();
    StatusBar &bar = m_context.statusBar();
    connect(&engine, &Engine::portStateChanged, &bar, [&bar](const QString &port, PortState state) {
        bar.setPortState(StatusTexts::portState(port, state));
    });
    connect(&engine, &Engine::replyTaken, &bar,
            [&bar](const QString &, quint8 address, bool write, int registers) {
                bar.setPanel3(StatusTexts::replyTaken(address, write, registers));
            });
    connect(&engine, &Engine::recordAsked, &bar, [&bar](int retries, int startRegister) {
        bar.setPanel3(StatusTexts::recordAsked(retries, startRegister));
    });
    connect(&engine, &Engine::recordGivenUp, &bar,
            [&bar](int requests) { bar.setPanel3(StatusTexts::recordGivenUp(requests)); });
    connect(&engine, &Engine::nothingTicked, &m_context,
            [this] { m_context.statusBar().setPanel3(QStringLiteral("no select deveice!")); });
    // A request's end in the status bar, a time-out also in the log.
    connect(&engine, &Engine::requestEnded, this,
            [this](const ExchangeRequest &request, const ExchangeResult &result) {
                const std::optional<RequestTexts> texts
                    = RequestTexts::of(request, result, m_context.language().isChinese());
                if (!texts)
                    return;
                if (!texts->redLog.isEmpty())
                    m_context.log(texts->redLog, LogColor::Red);
                m_context.statusBar().setLabelBar(texts->label);
                m_context.statusBar().setPanel3(texts->panel);
            });
    const auto logLine = [this](const QString &text, LogColor color) {
        if (color == LogColor::None)
            m_commLogPage->appendPlain(text);
        else
            m_commLogPage->LogLine(text, color);
    };
    connect(&engine, &Engine::incident, this, [logLine](const Incident &incident) {
        const LogTexts::Line line = LogTexts::incident(incident);
        logLine(line.text, line.color);
    });
    connect(&engine, &Engine::recordRead, this, [logLine](const StoredRecord &record) {
        for (const LogTexts::Line &line : LogTexts::record(record))
            logLine(line.text, line.color);
    });
    connect(&engine, &Engine::frameLogged, this, [logLine](const QString &port, const LineFrame &frame) {
        for (const LogTexts::Line &line : LogTexts::frame(port, frame))
            logLine(line.text, line.color);
    });
    connect(&m_context, &AppContext::logLine, this, logLine);
    connect(&engine, &Engine::settingsRead, this, [this](const SettingsReading &reading) {
        // Applied in register order.
        const FieldUpdates updates = PackFields::of(reading);
        if (updates.isEmpty())
            return;
        m_fieldApplier.apply(updates);
        m_controlPage->fieldsApplied(updates);
    });
    connect(&engine, &Engine::identityUpdated, this,
            [this](const QString &port, const QString &pack, const IdentityEntry &entry) {
                m_context.identities().update(port, pack, entry.Model, entry.Version, entry.SerialNo);
            });
    connect(&engine, &Engine::liveValues, this, [this](const DecodedValues &values) {
        m_context.setLiveValues(values);
        m_livePage->RefreshLiveView();
    });
    connect(&engine, &Engine::balancingDecoded, m_livePage, &LivePage::ShowBalancing);
    connect(&engine, &Engine::tickStarted, m_livePage, &LivePage::tickStarted);
    connect(&engine, &Engine::tickFinished, m_livePage, &LivePage::tickFinished);
    // A pack clicked in the tree is the pack the live page shows.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (!item->parent() || item->parent()->parent())
            return;
        const QString port = item->parent()->text(0);
        const QString pack = DeviceAddress::PackOfDevice(DeviceAddress::checkedEntry(port, item->text(0)));
        const std::optional<quint8> address = DeviceAddress::busAddress(pack);
        if (!address)
            return;
        m_livePage->showPack(port, QString::number(*address));
        // Choosing the port selects its node; the operator's click stays the selection.
        m_tree->setCurrentItem(item);
    });
    connectPages();
}

void TForm_Main::connectPages()
{
    // What the pages ask of each other and of the monitoring goes through here; none knows another.
    connect(&m_context, &AppContext::monitoringWanted, m_monitor,
            [this](bool run) { run ? m_monitor->StartMonitoring() : m_monitor->StopMonitoring(); });
    connect(m_livePage, &LivePage::startClicked, m_monitor, &Monitor::BtnStartClick);
    connect(m_monitor, &Monitor::stateChanged, m_livePage, &LivePage::showMonitoringState);
    connect(m_monitor, &Monitor::packOnline, m_livePage,
            [this](const QString &port, const QString &pack, bool online) {
                if (port == m_livePage->displayedPort() && pack == m_livePage->displayedPack())
                    m_livePage->showOnline(online);
            });
    connect(&m_engine.engine(), &Engine::linkFiguresChanged, m_livePage,
            [this](const QString &port, const QString &pack, const LinkFigures &figures) {
                if (port == m_livePage->displayedPort() && pack == m_livePage->displayedPack())
                    m_livePage->showPollOutcome(figures.last);
            });
    connect(m_livePage, &LivePage::portNodeWanted, m_tree,
            [this](const QString &port) { m_livePage->choosePackId(m_tree->selectPortNode(port)); });
    connect(m_parameterPage, &ParameterPage::showOnLivePage, m_livePage, &LivePage::showPack);
    connect(m_settingsPage, &SettingsPage::referencesChanged, m_livePage, &LivePage::ResetReferenceFonts);
}

void TForm_Main::takeLiveChoice()
{
    // The engine is handed the live page's choice from the settings, which the page keeps up to date.
    m_settings.port = m_livePage->displayedPort();
    m_settings.baudRate = m_livePage->baudRateText();
    m_settings.packId = m_livePage->displayedPack();
}

TForm_Main::~TForm_Main()
{
    m_timer1.stop();
    // Hidden while the members live: QWidget's own close asks the pages for texts too late.
    hide();
    // The tree and the pages go after the engine: what they say while they are taken down reaches nobody.
    m_tree->blockSignals(true);
    m_tree->disconnect(this);
    m_pages->disconnect(this);
}

void TForm_Main::buildWindow()
{
    auto *central = new QWidget(this);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    auto *left = new QWidget(central);
    left->setObjectName(QStringLiteral("PanelLeft"));
    left->setFixedWidth(130);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    m_btnSearDevice = new QPushButton(QStringLiteral("查找设备"), left);
    m_btnSearDevice->setObjectName(QStringLiteral("BtnSearDevice"));
    m_btnSearDevice->setToolTip(QStringLiteral("如有设备更新，请通过查找设备来更新列表"));
    m_btnSearDevice->setMinimumHeight(36);
    connect(m_btnSearDevice, &QPushButton::clicked, this, [this] { (void)BtnSearDeviceClick(); });
    m_panelInfo = new QLabel(left);
    m_panelInfo->setObjectName(QStringLiteral("PanelInfo"));
    m_panelInfo->setFixedHeight(18);
    m_panelInfo->setAlignment(Qt::AlignCenter);
    m_panelInfo->hide();
    m_tree = new DeviceTree(m_context, m_engine, left);
    leftColumn->addWidget(m_btnSearDevice);
    leftColumn->addWidget(m_panelInfo);
    leftColumn->addWidget(m_tree, 1);
    row->addWidget(left);

    m_monitor = new Monitor(m_context, m_engine, this);

    m_pages = new QTabWidget(central);
    m_pages->setObjectName(QStringLiteral("cxPageControl1"));
    m_livePage = new LivePage(m_context, m_pages);
    m_parameterPage = new ParameterPage(m_context, m_pages);
    m_controlPage = new ControlPage(m_context, m_pages);
    m_recordPage = new RecordPage(m_context, m_pages);
    m_historyPage = new HistoryPage(m_context, m_pages);
    m_commLogPage = new CommLogPage(m_programDir, m_pages);
    m_settingsPage = new SettingsPage(m_context, m_pages);
    m_pages->addTab(m_livePage, QStringLiteral("  BMS实时监控  "));
    m_pages->addTab(m_parameterPage, QStringLiteral("  BMS参数设置  "));
    m_pages->addTab(m_controlPage, QStringLiteral(" BMS管理控制 "));
    m_pages->addTab(m_recordPage, QStringLiteral(" BMS数据记录 "));
    m_pages->addTab(m_historyPage, QStringLiteral(" 监控历史记录 "));
    m_pages->addTab(m_commLogPage, QStringLiteral(" 实时数据接收 "));
    m_pages->addTab(m_settingsPage, QStringLiteral("  软件系统参数  "));
    // The page after the seven; a row clicked shows its pack on the live page, as a click in the tree does.
    m_overviewPage = new OverviewPage(m_context, m_pages);
    m_pages->addTab(m_overviewPage, QStringLiteral(" 电池组总览 "));
    connect(m_overviewPage, &OverviewPage::packChosen, this,
            [this](const QString &port, const QString &pack) {
                m_livePage->showPack(port, pack);
                m_pages->setCurrentWidget(m_livePage);
            });
    connect(m_pages, &QTabWidget::currentChanged, this, &TForm_Main::cxPageControl1Change);
    connect(m_commLogPage, &CommLogPage::infoRequested, &m_context.dialogs(), &Dialogs::plainBox);
    connect(m_commLogPage, &CommLogPage::errorRequested, &m_context.dialogs(), &Dialogs::InfoBox);
    row->addWidget(m_pages, 1);
    setCentralWidget(central);

    buildStatusBar();
    m_editSetTime = findChild<QLineEdit *>(QStringLiteral("EditSetTime"));
}

void TForm_Main::buildStatusBar()
{
    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("BarInfo"));
    bar->setSizeGripEnabled(false);
    const char *const texts[] = { "Com states", "Data info", "", "", "System Time" };
    for (int i = 0; i < 5; ++i) {
        // Panel 2 holds the status text and the progress bar; the clock's panel is as wide as the clock.
        const QString text = QString::fromLatin1(texts[i]);
        m_panels[i] = i == 2 || i == 4 ? new QLabel(text, bar) : new ElidingLabel(text, bar);
        m_panels[i]->setObjectName(QStringLiteral("BarInfoPanel%1").arg(i));
        m_panels[i]->setFrameShape(QFrame::StyledPanel);
    }
    m_panels[4]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *stack = new QStackedLayout(m_panels[2]);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    m_labelBar = new ElidingLabel(QStringLiteral("Read  Data Error......"), m_panels[2]);
    m_labelBar->setObjectName(QStringLiteral("LabelBar"));
    m_labelBar->setAlignment(Qt::AlignCenter);
    m_progressBar = new QProgressBar(m_panels[2]);
    m_progressBar->setObjectName(QStringLiteral("cxProgressBar1"));
    m_progressBar->setToolTip(QStringLiteral("失败"));
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    stack->addWidget(m_progressBar);
    stack->addWidget(m_labelBar);
    // Panel 1 takes the room the others leave, never more: its text does not widen the bar.
    m_panels[1]->setSizePolicy(QSizePolicy::Ignored, m_panels[1]->sizePolicy().verticalPolicy());
    for (int i = 0; i < 4; ++i)
        bar->addWidget(m_panels[i], i == 1 ? 1 : 0);
    bar->addPermanentWidget(m_panels[4]);
    setStatusBar(bar);
    fitStatusPanels();
    m_context.statusBar().setWidgets(m_labelBar, m_panels[0], m_panels[3], m_progressBar);
}

void TForm_Main::fitStatusPanels()
{
    if (!m_panels[0])
        return;
    int height = 0;
    for (QLabel *panel : m_panels)
        height = qMax(height, StatusPanel::rowHeight(panel));
    // Panel 1 takes the room the others leave; the clock's panel holds the clock in either language.
    const QFontMetrics metrics = m_panels[4]->fontMetrics();
    const int clock = 2 * (m_panels[4]->frameWidth() + m_panels[4]->margin()) + 8
        + qMax(metrics.horizontalAdvance(QStringLiteral(" 当前系统时间: 0000-00-00 00:00:00")),
               metrics.horizontalAdvance(QStringLiteral(" System DateTime: 0000-00-00 00:00:00")));
    const int widths[] = { 130, 0, 300, 200, qMax(100, clock) };
    for (int i = 0; i < 5; ++i) {
        if (widths[i] > 0)
            StatusPanel::fix(m_panels[i], widths[i], height);
    }
}

void TForm_Main::loadSettings()
{
    const IniFile ini(m_context.programIni());
    m_settings = ProgramSettings::load(ini);
    m_language.setName(m_settings.languageName);
    applyTimingSettings();
    m_livePage->applyMonitorSettings(m_settings);
    // A saved choice that is not in the page's lists leaves the page's own.
    takeLiveChoice();
}

void TForm_Main::applyTimingSettings()
{
    m_engine.post([timing = m_settings.timing](Engine &engine) { engine.setTiming(timing); });
}

void TForm_Main::saveSettings()
{
    IniFile ini(m_context.programIni());
    takeLiveChoice();
    m_settings.lastPage = m_pages->currentIndex();
    // Written once the technician has changed them, also back to the first start's choice.
    const QList<int> hidden = m_overviewPage->hiddenColumns();
    if (m_settings.overviewHiddenColumns || hidden != OverviewPage::defaultHiddenColumns())
        m_settings.overviewHiddenColumns = hidden;
    m_settings.save(ini);
    QString error;
    if (!ini.save(&error))
        m_context.dialogs().InfoBox(m_context
                                        .pick(QStringLiteral("无法保存设置文件 \"%1\"：%2"),
                                              QStringLiteral("Cannot save the settings file \"%1\": %2"))
                                        .arg(QDir::toNativeSeparators(ini.path()), error));
}

Task<> TForm_Main::FormCreate()
{
    // 1: port list of the live page.
    m_livePage->fillPortList(PortList::systemPorts(m_settings.extraPorts));
    // 2: the date and time formats are fixed in every text the program writes.
    // 3: layouts keep the design proportions.
    // 4:
    loadSettings();
    // 5, 7: the shared lists and counters start empty.
    // 6: the date fields of the two history pages start at today.
    for (const QString &name : { QStringLiteral("HistoryDate"), QStringLiteral("EndHistoryDate"),
                                 QStringLiteral("BDateBMS"), QStringLiteral("EDateBMS") }) {
        if (auto *edit = findChild<QDateEdit *>(name))
            edit->setDate(QDate::currentDate());
    }
    // 8: the local database; from here on every answered poll is recorded.
    Engine &engine = m_engine.engine();
    connect(&engine, &Engine::recordingTrouble, &m_context, [this](const QString &error) {
        m_context.log(error, LogColor::Red);
        m_context.statusBar().setPanel3(error);
    });
    connect(&engine, &Engine::recordingState, this, &TForm_Main::showRecordState);
    // Queued: the box waits its turn instead of opening inside a polling tick.
    connect(
        &engine, &Engine::recordingFailed, &m_context,
        [this](const QString &error) {
            m_context.log(error, LogColor::Red);
            m_context.dialogs().warningBox(m_context.pick(RecordingTexts::failure(error)),
                                           m_context.pick(QStringLiteral("警告"), QStringLiteral("Warning")));
        },
        Qt::QueuedConnection);
    // The engine records on a connection of its own; the pages browse on this one.
    // [DATABASE] names the local file or a central server; both connections open the same one.
    const DatabaseSettings databaseSettings = DatabaseSettings::load(IniFile(m_context.programIni()));
    m_context.statusBar().setPanel3(
        StatusTexts::databaseOpening(m_engine.call([&databaseSettings](Engine &engine) {
            engine.setDatabaseSettings(databaseSettings);
            return engine.openDatabase();
        })));
    auto *database = new Database(this);
    database->openConfigured(m_programDir, databaseSettings);
    m_context.setDatabase(database);
    // A burst of small allocations (some 2 MB at once, freed over the ten minutes after) would otherwise stay
    // with the heap that held it: what the heaps hold freed goes back to the system once a minute.
    auto *heapRelease = new QTimer(this);
    heapRelease->setInterval(60000);
    connect(heapRelease, &QTimer::timeout, this, [] { HeapTuning::release(); });
    heapRelease->start();
    connect(&engine, &Engine::rowAppended, database, &Database::rowAppended);
    // Live states over MQTT when the settings ask for it; the bridge lives and ends with the engine.
    if (const MqttSettings mqtt = MqttSettings::load(IniFile(m_context.programIni())); mqtt.enabled) {
        MqttBridge *bridge = m_engine.call([&mqtt](Engine &e) { return new MqttBridge(mqtt, e); });
        connect(bridge, &MqttBridge::message, &m_context, [this](const QString &text, bool trouble) {
            m_context.log(text, trouble ? LogColor::Red : LogColor::None);
        });
        m_engine.post([bridge](Engine &) { bridge->start(); });
    }
    // 9:
    m_timer1.start();
    // 10:
    co_await m_context.commands().delay(500);
    // 11: start-up search, or the saved tree.
    if (m_settings.searchAtStart) {
        co_await PackSearch(m_context, *m_tree, *m_livePage, m_panelInfo).SearchDevices();
    } else {
        m_tree->loadFromFile(m_programDir + QStringLiteral("COMLIST.INI"));
        m_tree->expandAll();
    }
}

void TForm_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TForm_Main::showRecordState(const HistoryRecorder::Summary &state, const QString &error)
{
    const bool storing = !state.failing;
    // The recorder got the database back: the pages' connection follows.
    if (Database *database = m_context.database(); storing && database && !database->isOpen())
        database->reopen();
    // Panel 1 is free for it: the message panel is overwritten by every poll.
    const QString text = m_context.pick(RecordingTexts::state(state));
    if (auto *panel = qobject_cast<ElidingLabel *>(m_panels[1]))
        panel->setFullText(text.isEmpty() ? QStringLiteral("Data info") : text, storing ? QString() : error);
    m_panels[1]->setStyleSheet(storing ? QString() : QStringLiteral("color: red"));
    m_historyPage->showRecordState(text, storing, storing ? QString() : error);
}

void TForm_Main::FormShow()
{
    // Not sizeable by the operator; a window manager that forces another size still gets
    // proportional fonts (FormResize).
    setFixedSize(DesignWidth, DesignHeight);
    if (const QScreen *screen = this->screen()) {
        // The frame as far as the platform knows it yet; the position moved is the frame's.
        const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
        QRect centred(QPoint(), size().grownBy(frame));
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }
    m_labelBar->hide();
    m_pages->setCurrentIndex(0);
    m_livePage->ClearLiveView();
    m_livePage->ResetIndicators();
    m_context.applyLanguage();
    // 8: the history grid on its first row; polls are recorded whether or not it is open.
    m_historyPage->openFirstRow();
    // Back where the technician was at the last close.
    if (m_settings.lastPage > 0 && m_settings.lastPage < m_pages->count())
        m_pages->setCurrentIndex(m_settings.lastPage);
    if (m_settings.overviewHiddenColumns)
        m_overviewPage->setHiddenColumns(*m_settings.overviewHiddenColumns);
}

void TForm_Main::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm_Main::FormResize()
{
    // Fonts follow the window's size, within 8 to 48 pixels.
    const double scale = qMin(double(width()) / DesignWidth, double(height()) / DesignHeight);
    const int pixels = qBound(8, int(12 * scale + 0.5), 48);
    if (font().pixelSize() != pixels) {
        QFont scaled = m_baseFont;
        scaled.setPixelSize(pixels);
        setFont(scaled);
        fitStatusPanels();
    }
}

void TForm_Main::Timer1Timer()
{
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    StatusPanel::show(m_panels[4],
                      m_context.pick(QStringLiteral(" 当前系统时间: "), QStringLiteral(" System DateTime: "))
                          + now);
    if (!m_editSetTime)
        m_editSetTime = findChild<QLineEdit *>(QStringLiteral("EditSetTime"));
    if (m_editSetTime)
        m_editSetTime->setText(now);
}

Task<> TForm_Main::BtnSearDeviceClick()
{
    m_btnSearDevice->setEnabled(false);
    co_await PackSearch(m_context, *m_tree, *m_livePage, m_panelInfo).SearchDevices();
    m_btnSearDevice->setEnabled(true);
}

void TForm_Main::cxPageControl1Change(int index)
{
    if (index == 0 && m_btnSearDevice->isEnabled())
        m_context.StartMonitoring();
    if (index == 5)
        m_commLogPage->pageShown();
    QWidget *page = m_pages->widget(index);
    // The history grid keeps up with the polls while it is in view.
    m_engine.post([following = page == m_historyPage](Engine &engine) { engine.setFollowing(following); });
    // Pages that refresh themselves when shown offer a pageShown() slot.
    if (page && index != 5 && page->metaObject()->indexOfSlot("pageShown()") >= 0)
        QMetaObject::invokeMethod(page, "pageShown", Qt::DirectConnection);
}

void TForm_Main::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    QString text = m_context.pick(QStringLiteral("您确认退出本系统吗?"),
                                  QStringLiteral("Are you sure you want to quit this system?"));
    // Rows that quitting would not put into the database are named before the operator says yes.
    const HistoryRecorder::Summary rows
        = m_engine.call([](Engine &engine) { return engine.recordingSummary(); });
    if (!rows.storing && rows.journaled > 0)
        text += m_context
                    .pick(QStringLiteral("\r%1 条监控记录尚未写入数据库：保存在日志文件中，下次启动时写入。"),
                          QStringLiteral("\r%1 history rows are not in the database yet: they wait in the "
                                         "journal and go in at the next start."))
                    .arg(rows.journaled);
    if (rows.memoryOnly > 0)
        text += m_context
                    .pick(QStringLiteral("\r%1 条监控记录无法写入日志文件，退出后将丢失。"),
                          QStringLiteral("\r%1 history rows could not be written to the journal and are "
                                         "lost when the program quits."))
                    .arg(rows.memoryOnly);
    if (!m_context.dialogs().question(text, QStringLiteral("Infomation"))) {
        event->ignore();
        return;
    }
    shutDown();
    event->accept();
}

void TForm_Main::quitConfirmed()
{
    if (m_closing)
        return;
    shutDown();
    close();
}

void TForm_Main::shutDown()
{
    m_closing = true;
    saveSettings();
    m_context.setClosing();
    m_timer1.stop();
    m_monitor->StopMonitoring();
    // Waits end at once, every row is committed; the links close.
    m_engine.call([](Engine &engine) { engine.shutdown(); });
    const QString treeFile = m_programDir + QStringLiteral("COMLIST.INI");
    QString treeError;
    if (!m_tree->saveToFile(treeFile, &treeError))
        m_context.dialogs().InfoBox(m_context
                                        .pick(QStringLiteral("无法保存设备列表文件 \"%1\"：%2"),
                                              QStringLiteral("Cannot save the device list file \"%1\": %2"))
                                        .arg(QDir::toNativeSeparators(treeFile), treeError));
    Q_EMIT quitRequested();
}

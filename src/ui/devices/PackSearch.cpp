#include "ui/devices/PackSearch.h"

#include "base/Completion.h"
#include "base/Language.h"
#include "engine/EngineThread.h"
#include "link/PortAddress.h"
#include "link/PortList.h"
#include "present/OutcomeTexts.h"
#include "settings/ProgramSettings.h"
#include "ui/common/AppContext.h"
#include "ui/common/TWait_Form.h"
#include "ui/devices/DeviceTree.h"
#include "ui/monitor/LivePage.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <memory>

namespace {
constexpr int LastAddress = 16;
}

PackSearch::PackSearch(AppContext &context, DeviceTree &tree, LivePage &page, QLabel *panelInfo)
    : m_context(context)
    , m_tree(tree)
    , m_page(page)
    , m_panelInfo(panelInfo)
{
}

QStringList PackSearch::ports() const
{
    if (m_ports)
        return *m_ports;
    // The system lists no network line: those the operator added to the tree are searched as well.
    QStringList ports = PortList::systemPorts(m_context.settings().extraPorts);
    for (const QString &name : m_tree.portNames()) {
        if (PortAddress::isNetworkName(name) && !ports.contains(name))
            ports << name;
    }
    return ports;
}

Task<int> PackSearch::SearchDevices() const
{
    return search(*this);
}

Task<int> PackSearch::search(PackSearch self)
{
    AppContext &ctx = self.m_context;
    DeviceTree &tree = self.m_tree;
    LivePage &page = self.m_page;
    const auto running = ctx.commands().running();
    QProgressBar *statusBar = ctx.statusBar().progress();

    // The operator's tree edits wait until the search has filled the tree.
    tree.setSearching(true);
    const auto unlock = qScopeGuard([&tree] { tree.setSearching(false); });

    ctx.StopMonitoring();
    co_await ctx.commands().delay(1000);
    if (ctx.closing())
        co_return 0;

    // Taken before the tree is cleared: it names the network lines to search.
    const QStringList portNames = self.ports();
    tree.clearAll();
    if (statusBar)
        statusBar->show();
    if (ctx.statusBar().labelBar())
        ctx.statusBar().labelBar()->hide();
    ctx.identities().clear();
    page.fillPortList({});

    auto wait = std::make_unique<TWait_Form>(ctx.programDir(), ctx.language().isChinese(), ctx.window());
    wait->setWindowTitle(QStringLiteral("Wait Form "));
    wait->setMessage(QStringLiteral("Read Com Data Please Waiting......"));
    wait->showAndPaint();
    wait->progressBar()->setRange(0, LastAddress);
    if (statusBar)
        statusBar->setRange(0, LastAddress);

    int found = 0;
    Engine &engine = ctx.engine().engine();
    // The search's end (or quitting) lets the command go on.
    auto *end = new Completion(&ctx);
    // Messages per port as the engine probes them; the ports are probed side by side.
    QObject::connect(&engine, &Engine::searchProbing, end, [&](const QString &port, int n) {
        if (n == 1) {
            page.addPort(port);
            wait->setMessage(QStringLiteral("Open ") + port + QStringLiteral(" Data Please Waiting......"));
        }
        wait->setMessage(QStringLiteral("Read ") + port + QStringLiteral(" Pack ") + QString::number(n)
                         + QStringLiteral(" Data Please Waiting......"));
        wait->progressBar()->setValue(n);
        wait->repaint();
        if (statusBar)
            statusBar->setValue(n);
    });
    // The tree shows the packs as the engine's roster gains them.
    QObject::connect(&engine, &Engine::packFound, end, [&found] { ++found; });
    SearchSummary summary;
    QObject::connect(&engine, &Engine::searchSummarised, end,
                     [&summary](const SearchSummary &told) { summary = told; });
    QObject::connect(&engine, &Engine::searchFinished, end, &Completion::finish);
    QObject::connect(&ctx, &AppContext::closingSet, end, &Completion::finish);
    ctx.syncEngine();
    ctx.engine().post([portNames](Engine &e) { e.search(portNames, 1, LastAddress); });
    co_await AwaitFinished<Completion> { *end };
    end->deleteLater();

    wait.reset();
    if (statusBar)
        statusBar->hide();
    if (ctx.statusBar().labelBar())
        ctx.statusBar().labelBar()->show();
    if (ctx.closing())
        co_return found;

    // What each port gave, in the log; the whole in a line of the status bar.
    QStringList troubleLines;
    for (const SearchSummary::Port &port : std::as_const(summary.ports)) {
        const QString line = ctx.pick(OutcomeTexts::searchPort(port));
        const bool trouble = !port.troubled.isEmpty() || !port.portError.isEmpty();
        ctx.log(line, trouble ? LogColor::Red : LogColor::None);
        // Packs that answered badly are the likely reason nothing was found: the box names them too.
        if (!port.troubled.isEmpty())
            troubleLines << line;
    }
    if (!summary.ports.isEmpty())
        ctx.statusBar().setPanel3(ctx.pick(OutcomeTexts::searchShort(summary)));

    if (found == 0) {
        if (self.m_panelInfo) {
            self.m_panelInfo->setText(QStringLiteral("No find Device"));
            self.m_panelInfo->show();
        }
        ctx.statusBar().setLabelBar(QStringLiteral("Com Data Read Error!"));
        ctx.dialogs().InfoBox(
            ctx.pick(
                QStringLiteral("没有可用串口或设备\r解决方案\r1 检查设备管理器是否有串口\r2 "
                               "检查串口线路是否完好\r3 硬件设备是否正常工作\r4 调整初始化延时参数\r5 "
                               "调整波特率"),
                QStringLiteral(
                    "No serial port or device is available\rSolution\r1 Check if device manager has serial "
                    "port\r2 Check if the serial port is in good condition\r3 Is the hardware device working "
                    "properly?\r4 Adjust initialization delay parameters\r5 Adjust baud rate"))
            + (troubleLines.isEmpty() ? QString()
                                      : QStringLiteral("\r\r") + troubleLines.join(QStringLiteral("\r"))));
        page.selectFirstPort();
        co_return 0;
    }

    if (self.m_panelInfo)
        self.m_panelInfo->hide();
    // The engine's roster, every pack ticked, is in the tree by now: it came before the end of the search.
    ctx.statusBar().setLabelBar(QStringLiteral("Com Read ") + QString::number(found)
                                + QStringLiteral(" Device Data"));
    tree.expandAll();
    if (QTreeWidgetItem *first = tree.topLevelItem(0); first && first->childCount() > 0)
        tree.setCurrentItem(first->child(0));
    ctx.StartMonitoring();
    page.fillPortList(tree.portNames());
    page.selectFirstPort();
    page.SelectPortNode(page.displayedPort());
    co_return found;
}

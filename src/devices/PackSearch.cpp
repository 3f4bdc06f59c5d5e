/*
 * Rebuilds the device tree by sending an identity read to each address on each port and adding a
 * pack node for each reply. Monitoring is stopped first, then the tree and the stored identities
 * are cleared, and the ports are opened and probed one after another. Events run during the
 * search, so it tests closing() at several points and keeps the tree's edit menu locked until it
 * returns. If packs were found, they are ticked and monitoring starts again; otherwise the
 * operator gets a message with hints.
 */
#include "devices/PackSearch.h"

#include "app/AppContext.h"
#include "app/Language.h"
#include "app/ProgramSettings.h"
#include "app/TWait_Form.h"
#include "devices/DeviceAddress.h"
#include "devices/DeviceTree.h"
#include "link/ModbusFrame.h"
#include "link/PortList.h"
#include "link/SerialLink.h"
#include "link/Transactions.h"
#include "monitor/LivePage.h"
#include "monitor/RegisterMap.h"
#include "monitor/ReplyDecoder.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <memory>

namespace {
// The highest address probed and also the end of both progress ranges, so the bars move one step
// per address.
constexpr int LastAddress = 16;
}

PackSearch::PackSearch(AppContext &context, QLabel *panelInfo)
    : m_context(context)
    , m_panelInfo(panelInfo)
{
}

QStringList PackSearch::ports() const
{
    // An empty list given to setPorts still counts as set: no port is probed then, and the
    // system's list is not used.
    return m_ports ? *m_ports : PortList::systemPorts(m_context.settings().extraPorts);
}

int PackSearch::SearchDevices()
{
    AppContext &ctx = m_context;
    DeviceTree *tree = ctx.deviceTree();
    LivePage *page = ctx.livePage();
    SerialLink &link = ctx.link();
    ReplyDecoder &decoder = ctx.decoder();
    QProgressBar *statusBar = ctx.statusProgress();
    if (!tree)
        return 0;

    // The operator's tree edits wait until the search has filled the tree.
    tree->setSearching(true);
    // Unlocks on every way out, including the early returns when the program is closing.
    const auto unlock = qScopeGuard([tree] { tree->setSearching(false); });

    ctx.StopMonitoring();
    ctx.PumpingDelay(1000);
    // The delay may have seen the program start to close; leaving here keeps the old tree.
    if (ctx.closing())
        return 0;

    tree->clear();
    if (statusBar)
        statusBar->show();
    if (ctx.labelBar())
        ctx.labelBar()->hide();
    decoder.identities().clear();
    if (page)
        page->fillPortList({});

    auto wait = std::make_unique<TWait_Form>(ctx.programDir(), ctx.language().isChinese(), ctx.window());
    wait->setWindowTitle(QStringLiteral("Wait Form "));
    wait->setMessage(QStringLiteral("Read Com Data Please Waiting......"));
    wait->showAndPaint();
    wait->progressBar()->setRange(0, LastAddress);
    if (statusBar)
        statusBar->setRange(0, LastAddress);

    int found = 0;
    // Read once, so a port plugged in during the search is not probed.
    const QStringList portNames = ports();
    for (const QString &port : portNames) {
        if (ctx.closing())
            break;
        // Listed before it is opened, so a port that fails to open shows up too. After a
        // successful search the list is replaced by the ports that have packs.
        if (page)
            page->addPort(port);
        wait->setMessage(QStringLiteral("Open ") + port + QStringLiteral(" Data Please Waiting......"));
        wait->progressBar()->setValue(0);
        // Paints at once instead of waiting for the event loop, so the new text is visible before
        // the port is opened.
        wait->repaint();
        if (!link.openDevicePort(port, ctx.currentBaudRate())) {
            // Without this line a user who lacks the rights to the port never learns why nothing is found.
            if (link.openError() == QSerialPort::PermissionError)
                ctx.log(port + QStringLiteral(":Open refused: ") + link.openErrorText()
                            + QStringLiteral(
                                " (no access rights: add the user to the port's group, often dialout)"),
                        LogColor::Red);
            continue;
        }
        for (int n = 1; n <= LastAddress && !ctx.closing(); ++n) {
            // Each address starts with a clear flag and empty accumulators, so a reply from the
            // previous pack is not taken for this one.
            link.clearReplyReceived();
            decoder.clearAccumulators();
            const QString number = QString::number(n);
            wait->setMessage(QStringLiteral("Read ") + port + QStringLiteral(" Pack ") + number
                             + QStringLiteral(" Data Please Waiting......"));
            wait->progressBar()->setValue(n);
            wait->repaint();
            // Lets a close request come in between two addresses; the loop condition then ends the
            // probing.
            QCoreApplication::processEvents();
            if (statusBar)
                statusBar->setValue(n);

            // The length is set before the request goes out, so it is already in place when the
            // reply arrives.
            link.setExpectedLength(RegisterMap::readReplyLength(RegisterMap::IdentityCount));
            link.sendReadRequest(ModbusFrame::ReadHolding, RegisterMap::IdentityStart,
                                 RegisterMap::IdentityCount, quint8(n));
            // Cleared again after sending, so that the flag tested after the wait was set after
            // this point.
            link.clearReplyReceived();
            const Transactions::WaitTexts texts { QStringLiteral("Read Data OK"),
                                                  port + QStringLiteral(":Receive<<    ")
                                                      + QStringLiteral(" Pack ") + number
                                                      + QStringLiteral(":State_Query_Overtime"),
                                                  QStringLiteral("Read Data OverTime"),
                                                  QStringLiteral("Read Data OverTime") };
            ctx.transactions().WaitForReply(ctx.settings().timing.initTimeout, texts);
            // The wait's outcome is read from the flag. Silence at one address is normal and only
            // moves on to the next.
            if (!link.replyReceived() || ctx.closing())
                continue;

            // Looked up afresh after every wait: events ran meanwhile, and no node may be held across them.
            QTreeWidgetItem *portNode = tree->portNode(port);
            // The port node is created with its first answering pack, so a port where nothing
            // answers gets no node.
            if (!portNode)
                portNode = tree->addPortNode(port);
            tree->addPackNode(portNode, DeviceAddress::packNodeText(n));
            decoder.identities().update(port, number, decoder.modelText(), decoder.versionText(),
                                        decoder.serialText());
            // Counts packs, not ports: three on one port and one on another make 4.
            ++found;
        }
    }

    wait.reset();
    if (statusBar)
        statusBar->hide();
    if (ctx.labelBar())
        ctx.labelBar()->show();
    // While closing, the ticks, the message and the restart of monitoring are all skipped.
    if (ctx.closing())
        return found;

    if (found == 0) {
        // The QPointer turns null if the label is destroyed, so this test also covers a panel that
        // is gone.
        if (m_panelInfo) {
            m_panelInfo->setText(QStringLiteral("No find Device"));
            m_panelInfo->show();
        }
        ctx.setLabelBar(QStringLiteral("Com Data Read Error!"));
        ctx.InfoBox(ctx.pick(
            QStringLiteral("没有可用串口或设备\r解决方案\r1 检查设备管理器是否有串口\r2 "
                           "检查串口线路是否完好\r3 硬件设备是否正常工作\r4 调整初始化延时参数\r5 "
                           "调整波特率"),
            QStringLiteral(
                "No serial port or device is available\rSolution\r1 Check if device manager has serial "
                "port\r2 Check if the serial port is in good condition\r3 Is the hardware device working "
                "properly?\r4 Adjust initialization delay parameters\r5 Adjust baud rate")));
        if (page)
            page->selectFirstPort();
        return 0;
    }

    if (m_panelInfo)
        m_panelInfo->hide();
    // Pack nodes are added unticked and a tick means polled, so this has to come before
    // StartMonitoring.
    tree->checkAll();
    ctx.setLabelBar(QStringLiteral("Com Read ") + QString::number(found) + QStringLiteral(" Device Data"));
    tree->expandAll();
    if (QTreeWidgetItem *first = tree->topLevelItem(0); first && first->childCount() > 0)
        tree->setCurrentItem(first->child(0));
    ctx.StartMonitoring();
    if (page) {
        // Takes the names from the rebuilt tree, which drops the probed ports without a pack. The
        // port is selected afterwards, because the list has just been refilled.
        page->fillPortList(tree->portNames());
        page->selectFirstPort();
        page->SelectPortNode(page->displayedPort());
    }
    return found;
}

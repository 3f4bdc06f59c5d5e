/*
 * Polls the checked devices over one shared serial link. A timer tick walks the device list, and
 * for an entry it opens the port, reads the live values and, on some ticks, the identity as well,
 * waiting for one reply before sending the next request. Button presses and further timeouts can
 * come in during those waits, so a flag marks a running tick and the tag says whether monitoring
 * is wanted. The end of a tick looks at the tag to decide whether the timer goes on.
 */
#include "monitor/Monitor.h"

#include "app/AppContext.h"
#include "app/Language.h"
#include "app/ProgramSettings.h"
#include "devices/DeviceAddress.h"
#include "link/ModbusFrame.h"
#include "link/SerialLink.h"
#include "link/Transactions.h"
#include "monitor/LivePage.h"
#include "monitor/RegisterMap.h"
#include "monitor/ReplyDecoder.h"

#include <QProgressBar>
#include <QScopedValueRollback>

Monitor::Monitor(AppContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    // The 2000 ms hold only until BtnStartClick() puts the configured poll cycle in their place;
    // StartMonitoring() uses whichever interval is set.
    m_timer.setObjectName(QStringLiteral("TimerSearch"));
    m_timer.setInterval(2000);
    connect(&m_timer, &QTimer::timeout, this, &Monitor::TimerSearchTimer);
}

void Monitor::setTag(int tag)
{
    // Stored before the page is looked up, so the state is right even when there is no page to
    // show it.
    m_tag = tag;
    const QString caption = m_context.language().text(
        QStringLiteral("MAIN"), tag == 1 ? QStringLiteral("BtnStart2") : QStringLiteral("BtnStart1"));
    if (LivePage *page = m_context.livePage())
        page->showMonitoringState(tag, caption);
}

void Monitor::StartMonitoring()
{
    if (m_timer.isActive())
        return;
    setTag(1);
    m_timer.start();
}

void Monitor::StopMonitoring()
{
    if (!m_timer.isActive())
        return;
    setTag(0);
    m_timer.stop();
}

void Monitor::BtnStartClick()
{
    if (m_context.CheckedDevices().isEmpty()) {
        m_context.InfoBox(m_context.pick(
            QStringLiteral(
                "没有选择设备！\r解决方案\r1 请在左侧在线设备列表中选择\r2 请点击“查找设备”来获取设备列表"),
            QStringLiteral(
                "no Select Device！\rSolution\r1 Please select from the online device list on the left\r2 "
                "Please click the Searchdevice to get the list of devices")));
        m_context.setPanel3(QStringLiteral("no select deveice!"));
        return;
    }
    // The tag decides here because the timer is off during a tick. Clearing the tag in the middle
    // of a tick makes the tick's end leave the timer stopped.
    if (m_tag == 1) {
        setTag(0);
        m_timer.stop();
        return;
    }
    m_timer.stop();
    setTag(1);
    // Read again at each start, so a changed poll cycle takes effect with the next press.
    m_timer.setInterval(m_context.settings().timing.pollCycle);
    // Pressed twice during a tick: the tick itself restarts the timer at its end.
    if (!m_inTick)
        m_timer.start();
}

bool Monitor::isDisplayed(const QString &port, const QString &pack) const
{
    return port == m_context.displayedPort() && pack == m_context.displayedPack();
}

void Monitor::TimerSearchTimer()
{
    // A timeout that comes in while a tick waits for a reply is dropped, not queued.
    if (m_inTick)
        return;
    // A copy for the whole tick: devices checked or unchecked meanwhile count from the next tick
    // on.
    const QStringList devices = m_context.CheckedDevices();
    if (devices.isEmpty()) {
        m_context.setPanel3(QStringLiteral("no select deveice!"));
        // Has to run while the timer is still active, since StopMonitoring() does nothing
        // otherwise and the tag would stay 1.
        StopMonitoring();
        Q_EMIT tickFinished();
        return;
    }
    const QScopedValueRollback guard(m_inTick, true);
    m_timer.stop();
    QProgressBar *progress = m_context.statusProgress();
    if (progress) {
        progress->setRange(0, 100);
        progress->show();
    }
    // Counted before the polls, because pollEntry() asks the schedule whether this tick reads
    // identities.
    m_schedule.beginTick();
    const int baudRate = m_context.currentBaudRate();
    for (const QString &entry : devices) {
        if (m_context.closing())
            break;
        pollEntry(entry, baudRate);
    }
    if (progress)
        progress->hide();
    // Tick 15 ends with the count going back to 0, so tick 16 counts as 1 and reads the identities
    // again.
    m_schedule.endTick();
    if (!m_context.closing()) {
        m_timer.start();
        // The tag may have been cleared during the tick, or the tick was run without monitoring
        // being on; either way no further tick follows.
        if (m_tag == 0)
            m_timer.stop();
    }
    // The in-tick flag is still set here, so a directly connected slot that calls
    // TimerSearchTimer() returns at once.
    Q_EMIT tickFinished();
}

void Monitor::pollEntry(const QString &entry, int baudRate)
{
    SerialLink &link = m_context.link();
    Transactions &transactions = m_context.transactions();
    const QString port = DeviceAddress::PortOfDevice(entry);
    const QString pack = DeviceAddress::PackOfDevice(entry);
    const bool open = link.openDevicePort(port, baudRate);
    if (QProgressBar *progress = m_context.statusProgress()) {
        progress->setValue(0);
        progress->setValue(100);
    }
    // A pack id that is no bus address (hand-edited tree file) cannot be polled.
    const std::optional<quint8> address = DeviceAddress::busAddress(pack);
    // A skipped entry leaves the time-out streak as it is: only a request that was sent can count
    // as unanswered.
    if (!open || !address)
        return;
    const int timeout = m_context.settings().timing.stateQueryTimeout;
    const QString overtimeLog
        = port + QStringLiteral(":Receive<<    ") + pack + QStringLiteral(":State_Query_Overtime");

    m_context.decoder().clearValues();
    link.setExpectedLength(RegisterMap::readReplyLength(RegisterMap::LivePollCount));
    link.sendReadRequest(ModbusFrame::ReadHolding, RegisterMap::LivePollStart, RegisterMap::LivePollCount,
                         *address);
    link.clearReplyReceived();
    // The streak grows only after the wait, hence the + 1: with two time-outs so far the text says
    // 3, the value liveTimedOut() then stores.
    const Transactions::WaitTexts liveTexts { QStringLiteral("Read Data OK"), overtimeLog,
                                              QStringLiteral("Read Data OverTime"),
                                              QStringLiteral("Read Data OverTime Count ")
                                                  + QString::number(m_schedule.timeoutStreak() + 1) };
    const bool replied = transactions.WaitForReply(timeout, liveTexts);
    if (m_context.closing())
        return;
    LivePage *page = m_context.livePage();
    if (replied) {
        m_schedule.liveReplied();
        if (page && isDisplayed(port, pack))
            page->showOnline(true);
    } else {
        // Counted before offline() is asked, so the fourth time-out in a row already shows the
        // displayed pack as offline. Time-outs of other packs count towards it too.
        m_schedule.liveTimedOut();
        if (page && isDisplayed(port, pack) && m_schedule.offline())
            page->showOnline(false);
    }

    if (!m_schedule.identityTick())
        return;
    link.setExpectedLength(RegisterMap::readReplyLength(RegisterMap::IdentityCount));
    link.sendReadRequest(ModbusFrame::ReadHolding, RegisterMap::IdentityStart, RegisterMap::IdentityCount,
                         *address);
    link.clearReplyReceived();
    const Transactions::WaitTexts identityTexts { QStringLiteral("Read Data OK"), overtimeLog,
                                                  QStringLiteral("Read Data OverTime"),
                                                  QStringLiteral("Read Data OverTime") };
    // The outcome is not used: a missing identity reply neither lengthens nor resets the streak.
    transactions.WaitForReply(timeout, identityTexts);
}

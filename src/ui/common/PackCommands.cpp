#include "ui/common/PackCommands.h"

#include "base/Completion.h"
#include "engine/EngineThread.h"
#include "engine/ExchangeReply.h"
#include "pack/DeviceAddress.h"
#include "settings/ProgramSettings.h"
#include "ui/common/AppContext.h"

#include <QTimer>

PackCommands::PackCommands(AppContext &context)
    : QObject(&context)
    , m_context(context)
{
    connect(&m_context, &AppContext::closingSet, this, &PackCommands::cancelAll);
}

void PackCommands::cancelAll()
{
    for (ExchangeReply *reply : findChildren<ExchangeReply *>(Qt::FindDirectChildrenOnly))
        reply->cancel();
}

QStringList PackCommands::CheckedDevices() const
{
    // The tree's edits wait for the engine, so its roster is the one the operator sees.
    return m_context.engine().call([](Engine &engine) { return engine.roster().checkedDevices(); });
}

void PackCommands::tellNoDevice()
{
    m_context.statusBar().setPanel3(QStringLiteral("no select deveice!"));
    m_context.dialogs().InfoBox(m_context.pick(
        QStringLiteral(
            "没有选择设备！\r解决方案\r1 请在左侧在线设备列表中选择\r2 请点击“查找设备”来获取设备列表"),
        QStringLiteral(
            "no Select Device！\rSolution\r1 Please select from the online device list on the left\r2 "
            "Please click the Searchdevice to get the list of devices")));
}

std::optional<CheckedDevice> PackCommands::CheckDevice()
{
    const QStringList checked = CheckedDevices();
    const DeviceCheck::Result result = DeviceCheck::check(checked);
    switch (result.outcome) {
    case DeviceCheck::Outcome::Passed:
        return result.device;
    case DeviceCheck::Outcome::NoDevice:
        tellNoDevice();
        break;
    case DeviceCheck::Outcome::SeveralDevices: {
        m_context.statusBar().setPanel3(QStringLiteral("Please select one deveice!"));
        // After a search every pack is ticked: the pack on the live page (or the first ticked one) is
        // offered for this one command; the ticks, and so the monitoring, stay as they are.
        const QString shown = m_context.settings().port.trimmed() + QLatin1Char('-')
            + DeviceAddress::packNodeText(m_context.settings().packId.trimmed().toInt());
        const DeviceCheck::Result offered
            = DeviceCheck::check({ checked.contains(shown) ? shown : checked.constFirst() });
        if (offered.outcome != DeviceCheck::Outcome::Passed) {
            m_context.dialogs().InfoBox(
                m_context.pick(QStringLiteral("请在左侧在线设备列表中选择唯一一个指定设备！"),
                               QStringLiteral("Please select one deveice!")));
            break;
        }
        if (m_context.dialogs().question(m_context.pick(
                QStringLiteral("请在左侧在线设备列表中选择唯一一个指定设备！\r只对 %1 执行这一次操作吗？")
                    .arg(offered.device.entry),
                QStringLiteral("Please select one deveice!\rDo it for %1 only, this once?")
                    .arg(offered.device.entry))))
            return offered.device;
        break;
    }
    case DeviceCheck::Outcome::InvalidAddress:
        m_context.dialogs().InfoBox(
            m_context.pick(QStringLiteral("设备地址无效：") + result.device.entry,
                           QStringLiteral("Invalid device address: ") + result.device.entry));
        break;
    }
    return std::nullopt;
}

std::optional<CheckedDevice> PackCommands::SingleDeviceCheck()
{
    m_context.StopMonitoring();
    return CheckDevice();
}

Task<std::optional<CheckedDevice>> PackCommands::OpenCheckedDevice(bool *portOpen)
{
    if (portOpen)
        *portOpen = false;
    const std::optional<CheckedDevice> device = SingleDeviceCheck();
    if (!device)
        co_return std::nullopt;
    const bool open = co_await openDevicePort(*device);
    if (portOpen)
        *portOpen = open;
    co_return device;
}

Task<ExchangeResult> PackCommands::exchange(ExchangeRequest request)
{
    if (m_context.closing())
        co_return ExchangeResult {};
    m_context.syncEngine();
    co_return co_await ExchangeReply::send(m_context.engine().engine(), request, this);
}

Task<bool> PackCommands::openDevicePort(CheckedDevice device)
{
    co_return (co_await exchange(ExchangeRequest::open(device.port))).portOpen;
}

Task<bool> PackCommands::ReadAndWait(CheckedDevice device, quint16 startRegister, quint16 count)
{
    co_return (co_await exchange(ExchangeRequest::read(device.port, device.address, startRegister, count,
                                                       m_context.settings().timing.stateQueryTimeout,
                                                       device.packId)))
        .replied;
}

Task<bool> PackCommands::WriteAndWait(CheckedDevice device, quint16 reg, quint16 value)
{
    co_return (co_await exchange(ExchangeRequest::write(device.port, device.address, reg, value,
                                                        m_context.settings().timing.setParametersTimeout,
                                                        device.packId)))
        .replied;
}

Task<> PackCommands::SetFrame(CheckedDevice device, quint16 startRegister, QByteArray payload)
{
    co_await exchange(ExchangeRequest::set(device.port, device.address, startRegister, payload));
}

Task<> PackCommands::delay(int ms)
{
    if (ms <= 0 || m_context.closing())
        co_return;
    // Quitting ends it at once.
    auto *pause = new Completion(this);
    QTimer::singleShot(ms, Qt::PreciseTimer, pause, &Completion::finish);
    connect(&m_context, &AppContext::closingSet, pause, &Completion::finish);
    co_await AwaitFinished<Completion> { *pause };
    pause->deleteLater();
}

PackCommands::Running::Running(PackCommands &commands)
    : m_commands(&commands)
{
    ++commands.m_running;
}

PackCommands::Running::~Running()
{
    if (m_commands)
        --m_commands->m_running;
}

#include "ui/common/AppContext.h"

#include "base/AppPaths.h"
#include "base/Completion.h"
#include "base/Language.h"
#include "engine/EngineThread.h"
#include "engine/ExchangeReply.h"
#include "link/SerialLink.h"
#include "pack/DeviceAddress.h"
#include "settings/ProgramSettings.h"
#include "ui/common/LanguageApplier.h"
#include "ui/common/StatusPanel.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

AppContext::AppContext(EngineThread &engine, Language &language, ProgramSettings &settings, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_language(language)
    , m_settings(settings)
{
}

void AppContext::applyLanguage()
{
    m_qtTexts.apply(m_language.isChinese());
    if (m_window)
        ::applyLanguage(m_window, m_language);
}

QString AppContext::lastFolder(const QString &use) const
{
    const auto found = m_settings.lastFolders.find(use);
    if (found != m_settings.lastFolders.end() && QFileInfo(found->second).isDir())
        return found->second;
    return m_programDir;
}

void AppContext::rememberFolder(const QString &use, const QString &chosenFile)
{
    if (!chosenFile.isEmpty())
        m_settings.lastFolders[use] = QFileInfo(chosenFile).absolutePath();
}

QString AppContext::programIni() const
{
    const QString base = AppPaths::baseOf(QCoreApplication::applicationFilePath());
    return m_programDir + base.section(QLatin1Char('/'), -1) + QStringLiteral(".INI");
}

void AppContext::log(const QString &text, LogColor color)
{
    Q_EMIT logLine(text, color);
}

void AppContext::setStatusWidgets(QLabel *labelBar, QLabel *panel0, QLabel *panel3, QProgressBar *progress)
{
    m_labelBar = labelBar;
    m_panel0 = panel0;
    m_panel3 = panel3;
    m_progress = progress;
}

QString AppContext::pick(const MessagePair &pair) const
{
    return m_language.pick(pair);
}

QMessageBox::StandardButton AppContext::showBox(QMessageBox::Icon icon, const QString &caption,
                                                const QString &text, QMessageBox::StandardButtons buttons)
{
    if (m_responder)
        return m_responder(text, icon, buttons);
    QMessageBox box(icon, caption, withLineBreaks(text), buttons, m_window);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return QMessageBox::StandardButton(box.exec());
}

void AppContext::InfoBox(const QString &text)
{
    showBox(QMessageBox::Information, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

void AppContext::plainBox(const QString &text)
{
    showBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

void AppContext::warningBox(const QString &text, const QString &caption)
{
    showBox(QMessageBox::Warning, caption, text, QMessageBox::Ok);
}

bool AppContext::question(const QString &text, const QString &caption)
{
    return showBox(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void AppContext::setLabelBar(const QString &text)
{
    StatusPanel::show(m_labelBar, text);
}

void AppContext::endStatusProgress()
{
    if (m_progress)
        m_progress->hide();
    if (m_labelBar)
        m_labelBar->show();
}

void AppContext::setPanel3(const QString &text)
{
    StatusPanel::show(m_panel3, text);
}

QString AppContext::panel3Text() const
{
    return m_panel3 ? m_panel3->text() : QString();
}

void AppContext::setPortState(const QString &text)
{
    StatusPanel::show(m_panel0, text);
}

Task<> AppContext::delay(int ms)
{
    if (ms <= 0 || closing())
        co_return;
    // Quitting ends it at once.
    auto *pause = new Completion(this);
    QTimer::singleShot(ms, Qt::PreciseTimer, pause, &Completion::finish);
    connect(this, &AppContext::closingSet, pause, &Completion::finish);
    co_await AwaitFinished<Completion> { *pause };
    pause->deleteLater();
}

AppContext::Running::Running(AppContext &context)
    : m_context(&context)
{
    ++context.m_running;
}

AppContext::Running::~Running()
{
    if (m_context && --m_context->m_running == 0)
        Q_EMIT m_context->idle();
}

void AppContext::syncEngine()
{
    m_engine.post([baud = SerialLink::baudFromText(m_settings.baudRate), port = m_settings.port.trimmed(),
                   pack = m_settings.packId.trimmed(), timing = m_settings.timing,
                   language = m_language.name(), detailed = m_settings.readMode != u"3"](Engine &engine) {
        engine.setLanguageName(language);
        engine.setDetailedRecords(detailed);
        engine.setBaudRate(baud);
        engine.setDisplayed(port, pack);
        engine.setTiming(timing);
    });
}

QStringList AppContext::CheckedDevices() const
{
    // The tree's edits wait for the engine, so its roster is the one the operator sees.
    return m_engine.call([](Engine &engine) { return engine.roster().checkedDevices(); });
}

void AppContext::setClosing()
{
    m_closing = true;
    // The commands waiting for a reply go on at once, without one, and end.
    for (ExchangeReply *reply : findChildren<ExchangeReply *>(Qt::FindDirectChildrenOnly))
        reply->cancel();
    Q_EMIT closingSet();
}

void AppContext::tellNoDevice()
{
    setPanel3(QStringLiteral("no select deveice!"));
    InfoBox(
        pick(QStringLiteral(
                 "没有选择设备！\r解决方案\r1 请在左侧在线设备列表中选择\r2 请点击“查找设备”来获取设备列表"),
             QStringLiteral(
                 "no Select Device！\rSolution\r1 Please select from the online device list on the left\r2 "
                 "Please click the Searchdevice to get the list of devices")));
}

std::optional<CheckedDevice> AppContext::CheckDevice()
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
        setPanel3(QStringLiteral("Please select one deveice!"));
        // After a search every pack is ticked: the pack on the live page (or the first ticked one) is
        // offered for this one command; the ticks, and so the monitoring, stay as they are.
        const QString shown = m_settings.port.trimmed() + QLatin1Char('-')
            + DeviceAddress::packNodeText(m_settings.packId.trimmed().toInt());
        const DeviceCheck::Result offered
            = DeviceCheck::check({ checked.contains(shown) ? shown : checked.constFirst() });
        if (offered.outcome != DeviceCheck::Outcome::Passed) {
            InfoBox(pick(QStringLiteral("请在左侧在线设备列表中选择唯一一个指定设备！"),
                         QStringLiteral("Please select one deveice!")));
            break;
        }
        if (question(pick(
                QStringLiteral("请在左侧在线设备列表中选择唯一一个指定设备！\r只对 %1 执行这一次操作吗？")
                    .arg(offered.device.entry),
                QStringLiteral("Please select one deveice!\rDo it for %1 only, this once?")
                    .arg(offered.device.entry))))
            return offered.device;
        break;
    }
    case DeviceCheck::Outcome::InvalidAddress:
        InfoBox(pick(QStringLiteral("设备地址无效：") + result.device.entry,
                     QStringLiteral("Invalid device address: ") + result.device.entry));
        break;
    }
    return std::nullopt;
}

std::optional<CheckedDevice> AppContext::SingleDeviceCheck()
{
    StopMonitoring();
    return CheckDevice();
}

Task<std::optional<CheckedDevice>> AppContext::OpenCheckedDevice(bool *portOpen)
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

Task<ExchangeResult> AppContext::exchange(ExchangeRequest request)
{
    if (closing())
        co_return ExchangeResult {};
    syncEngine();
    co_return co_await ExchangeReply::send(m_engine.engine(), request, this);
}

Task<bool> AppContext::openDevicePort(CheckedDevice device)
{
    co_return (co_await exchange(ExchangeRequest::open(device.port))).portOpen;
}

Task<bool> AppContext::ReadAndWait(CheckedDevice device, quint16 startRegister, quint16 count)
{
    co_return (co_await exchange(ExchangeRequest::read(device.port, device.address, startRegister, count,
                                                       m_settings.timing.stateQueryTimeout, device.packId)))
        .replied;
}

Task<bool> AppContext::WriteAndWait(CheckedDevice device, quint16 reg, quint16 value)
{
    co_return (
        co_await exchange(ExchangeRequest::write(device.port, device.address, reg, value,
                                                 m_settings.timing.setParametersTimeout, device.packId)))
        .replied;
}

Task<> AppContext::SetFrame(CheckedDevice device, quint16 startRegister, QByteArray payload)
{
    co_await exchange(ExchangeRequest::set(device.port, device.address, startRegister, payload));
}

/*
 * Keeps the start button's tag in step with the engine. A click or a direct call changes the tag
 * at once and then posts the matching request to the engine. Signals coming back update the pack's
 * count of unanswered polls, report it online or offline, and return the tag to 0 when the engine
 * stops by itself.
 */
#include "ui/monitor/Monitor.h"

#include "base/Language.h"
#include "engine/EngineThread.h"
#include "pack/DeviceAddress.h"
#include "ui/common/AppContext.h"

Monitor::Monitor(AppContext &context, EngineThread &engine, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_engine(engine)
{
    Engine &e = engine.engine();
    connect(&e, &Engine::packPolled, this, &Monitor::packPolled);
    connect(&e, &Engine::tickFinished, this, &Monitor::tickFinished);
    // The engine stops by itself when no pack is ticked any more.
    connect(&e, &Engine::monitoringChanged, this, [this](bool running) {
        if (!running && m_tag == 1)
            setTag(0);
    });
}

void Monitor::setTag(int tag)
{
    m_tag = tag;
    const QString caption = m_context.language().text(
        QStringLiteral("MAIN"), tag == 1 ? QStringLiteral("BtnStart2") : QStringLiteral("BtnStart1"));
    Q_EMIT stateChanged(tag, caption);
}

void Monitor::StartMonitoring()
{
    if (m_tag == 1)
        return;
    setTag(1);
    m_context.syncEngine();
    m_engine.post([](Engine &engine) { engine.startMonitoring(); });
}

void Monitor::StopMonitoring()
{
    if (m_tag == 0)
        return;
    // The tag is 0 before the engine is asked to stop, so its later report of having stopped fails
    // the m_tag == 1 test in the constructor and stateChanged is not sent twice.
    setTag(0);
    m_engine.post([](Engine &engine) { engine.stopMonitoring(); });
}

void Monitor::BtnStartClick()
{
    if (m_context.commands().CheckedDevices().isEmpty()) {
        m_context.commands().tellNoDevice();
        return;
    }
    if (m_tag == 1)
        StopMonitoring();
    else
        StartMonitoring();
}

int Monitor::timeoutStreak(const QString &port, const QString &pack) const
{
    return m_streaks.value(DeviceAddress::checkedEntry(port, DeviceAddress::packNodeText(pack.toInt())));
}

void Monitor::packPolled(const QString &port, const QString &pack, bool replied, bool offline, int streak)
{
    m_streaks.insert(DeviceAddress::checkedEntry(port, DeviceAddress::packNodeText(pack.toInt())), streak);
    // An unanswered poll that does not yet count as offline sends no signal; just the streak has
    // moved.
    if (replied)
        Q_EMIT packOnline(port, pack, true);
    else if (offline)
        Q_EMIT packOnline(port, pack, false);
}

#include "monitor/Monitor.h"

#include "app/AppContext.h"

Monitor::Monitor(AppContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    m_timer.setObjectName(QStringLiteral("TimerSearch"));
    m_timer.setInterval(2000);
}

void Monitor::StartMonitoring()
{
    if (m_timer.isActive())
        return;
    m_tag = 1;
    m_timer.start();
}

void Monitor::StopMonitoring()
{
    if (!m_timer.isActive())
        return;
    m_tag = 0;
    m_timer.stop();
}

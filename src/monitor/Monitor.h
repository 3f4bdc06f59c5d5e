#pragma once

#include "monitor/PollSchedule.h"

#include <QObject>
#include <QTimer>

class AppContext;

// The monitoring cycle: polls every ticked pack at the configured period, refreshes identities now and
// then and tells whether the displayed pack is online. The button's tag, not the timer, is the state:
// the timer is off during each of its own ticks.
class Monitor : public QObject
{
    Q_OBJECT
public:
    explicit Monitor(AppContext &context, QObject *parent = nullptr);

    void StartMonitoring();
    void StopMonitoring();
    bool isRunning() const { return m_tag == 1; }
    int tag() const { return m_tag; }
    int pollTickCount() const { return m_schedule.tickCount(); }
    int timeoutStreak() const { return m_schedule.timeoutStreak(); }
    const QTimer &timer() const { return m_timer; }

public Q_SLOTS:
    void BtnStartClick();
    void TimerSearchTimer();

Q_SIGNALS:
    // One polling tick ended (also when it stopped early).
    void tickFinished();

private:
    void setTag(int tag);
    void pollEntry(const QString &entry, int baudRate);
    bool isDisplayed(const QString &port, const QString &pack) const;

    AppContext &m_context;
    QTimer m_timer;
    PollSchedule m_schedule;
    int m_tag = 0;
    bool m_inTick = false;
};

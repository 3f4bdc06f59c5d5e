#pragma once

#include <QHash>
#include <QObject>

class AppContext;
class EngineThread;

// The window's side of the monitoring cycle: the start button's state, the online state of the packs. The
// engine polls; this follows it. The button's tag is the state the operator chose.
class Monitor : public QObject
{
    Q_OBJECT
public:
    Monitor(AppContext &context, EngineThread &engine, QObject *parent = nullptr);

    void StartMonitoring();
    void StopMonitoring();
    bool isRunning() const { return m_tag == 1; }
    int tag() const { return m_tag; }
    // Live polls of this pack left unanswered in a row, as of the latest poll.
    int timeoutStreak(const QString &port, const QString &pack) const;

public Q_SLOTS:
    void BtnStartClick();

Q_SIGNALS:
    // One polling tick ended (also when it stopped early).
    void tickFinished();
    // The monitoring button's tag and caption for the live page.
    void stateChanged(int tag, const QString &caption);
    // A live poll of this pack answered (true) or left it offline (false).
    void packOnline(const QString &port, const QString &pack, bool online);

private:
    void setTag(int tag);
    void packPolled(const QString &port, const QString &pack, bool replied, bool offline, int streak);

    AppContext &m_context;
    EngineThread &m_engine;
    QHash<QString, int> m_streaks;
    int m_tag = 0;
};

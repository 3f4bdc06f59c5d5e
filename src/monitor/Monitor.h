#pragma once

#include <QObject>
#include <QTimer>

class AppContext;

// The monitoring cycle: polls every ticked pack at the configured period.
class Monitor : public QObject
{
    Q_OBJECT
public:
    explicit Monitor(AppContext &context, QObject *parent = nullptr);

    void StartMonitoring();
    void StopMonitoring();
    bool isRunning() const { return m_tag == 1; }

private:
    AppContext &m_context;
    QTimer m_timer;
    int m_tag = 0;
};

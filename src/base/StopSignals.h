#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM (on Windows: Ctrl+C, Ctrl+Break and the console closed) as a Qt signal, handed over
// to the event loop so that no handler runs inside the interrupted code. Made before any thread is
// started: the threads inherit the blocked signals.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void readSignal();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

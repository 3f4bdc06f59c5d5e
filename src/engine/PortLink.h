#pragma once

#include "engine/ExchangeRequest.h"
#include "link/LogColor.h"
#include "link/SerialLink.h"
#include "link/Transactions.h"

#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
#include <map>

// One serial port with its request in flight: the only place a request is sent and its reply awaited.
// Lives in a thread of its own, so ports work in parallel and a busy window never delays a reply.
class PortLink : public QObject
{
    Q_OBJECT
public:
    explicit PortLink(const QString &port, QObject *parent = nullptr);

    QString port() const { return m_port; }
    // Any thread; used from the next exchange on.
    void setBaudRate(qint32 baud) { m_baud = baud; }

    // In the link's thread. Opens the port when needed, sends, and for reads and writes waits for the reply
    // or the time-out, logging and reporting as every request does.
    ExchangeResult exchange(const ExchangeRequest &request);
    // In the link's thread: the port open at the chosen rate; false when it cannot be opened.
    bool ensureOpen();
    void close();
    // Any thread: every wait ends at once and no request is sent any more.
    void setClosing();
    // Any thread: runs the job in the link's thread after the jobs posted before it, never inside one of
    // them (a wait for a reply handles events, and a request must not start in the middle of another).
    void post(std::function<void()> job);

Q_SIGNALS:
    void logLine(const QString &text, LogColor color);
    void portStateChanged(const QString &text);
    void statusMessage(const QString &text);
    void status(const QString &labelBar, const QString &panel3);
    // A reply to the request last sent that came after its wait had ended.
    void lateReplyReceived(const QByteArray &reply, const PendingRequest &request, const QString &port);

private:
    // After a pack's request timed out, its reply may still come. Before that pack's next request the line
    // must have been quiet for a moment and a whole time-out must have passed since, so that a late reply
    // is taken as the late reply it is and never as the answer to the new request.
    void settleAfterTimeout(quint8 address, int timeoutMs);
    // A gap in the bytes this long ends a frame in transit on any line we drive.
    static constexpr int QuietGapMs = 20;

    QString m_port;
    SerialLink m_link;
    Transactions m_transactions;
    std::atomic<qint32> m_baud { 9600 };
    qint32 m_openBaud = 0;
    // The result of the exchange in progress, filled from the link's signals; none between exchanges.
    ExchangeResult *m_result = nullptr;
    // Packs whose last request timed out, and since when.
    std::map<quint8, QElapsedTimer> m_timedOut;
    std::deque<std::function<void()>> m_jobs;
    bool m_runningJobs = false;
};

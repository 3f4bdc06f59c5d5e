/*
 * Carries out requests on one port and gathers what the link signals during a wait into a single
 * ExchangeResult. An exchange opens the port if needed, lets the line settle after an earlier
 * time-out of the same pack, points m_result at its local result, then sends and waits while the
 * constructor's lambdas fill that result. Outside an exchange m_result is null, and a read reply
 * goes out as lateReplyReceived instead. Jobs handed to post() run one after another, which keeps
 * exchanges from nesting; m_timedOut and m_openBaud carry state from one exchange to the next.
 */
#include "engine/PortLink.h"

#include "link/ModbusFrame.h"

#include <QScopedValueRollback>

PortLink::PortLink(const QString &port, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_link(this)
    , m_transactions(m_link, this)
{
    connect(&m_link, &SerialLink::logLine, this, &PortLink::logLine);
    connect(&m_link, &SerialLink::portStateChanged, this, [this](const QString &text) {
        if (!m_link.isOpen())
            m_openBaud = 0;
        Q_EMIT portStateChanged(text);
    });
    connect(&m_link, &SerialLink::statusMessage, this, &PortLink::statusMessage);
    // What the link reports goes into the result of the exchange in progress; a reply with none in progress
    // came late.
    connect(&m_link, &SerialLink::readReplyReceived, this,
            [this](const QByteArray &reply, const PendingRequest &request, const QString &port) {
                if (m_result)
                    m_result->reply = reply;
                else
                    Q_EMIT lateReplyReceived(reply, request, port);
            });
    connect(&m_link, &SerialLink::writeReplyReceived, this, [this](const QByteArray &reply) {
        if (m_result)
            m_result->reply = reply;
    });
    connect(&m_link, &SerialLink::foreignFrameDropped, this, [this] {
        if (m_result)
            ++m_result->foreignFrames;
    });
    connect(&m_link, &SerialLink::spoiledReplyDropped, this, [this] {
        if (m_result)
            m_result->corruptReply = true;
    });
    connect(&m_link, &SerialLink::malformedReplyDropped, this, [this] {
        if (m_result)
            m_result->malformedReply = true;
    });
    connect(&m_link, &SerialLink::exceptionReceived, this, [this](quint8 code) {
        if (m_result)
            m_result->exceptionCode = code;
    });
    connect(&m_transactions, &Transactions::status, this, &PortLink::status);
}

bool PortLink::ensureOpen()
{
    // Read once, since setBaudRate may change m_baud from another thread: the rate compared,
    // opened with and remembered must be the same one.
    const qint32 baud = m_baud;
    m_link.takeUpConnectionState();
    // A network line has no baud rate: a change of it keeps the connection.
    if (m_link.isOpen() && (m_openBaud == baud || m_link.isNetwork()))
        return true;
    if (!m_link.openDevicePort(m_port, baud))
        return false;
    m_openBaud = baud;
    return true;
}

void PortLink::close()
{
    m_link.close();
    m_openBaud = 0;
}

void PortLink::setClosing()
{
    m_transactions.setClosing();
}

void PortLink::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(
        this,
        [this, job = std::move(job)]() mutable {
            // A job's wait handles events, so this lambda can run again inside next(). The nested
            // call only queues its job and returns; the outer loop picks it up once the current
            // job is done, which keeps the posting order.
            m_jobs.push_back(std::move(job));
            if (m_runningJobs)
                return;
            const QScopedValueRollback running(m_runningJobs, true);
            while (!m_jobs.empty()) {
                const std::function<void()> next = std::move(m_jobs.front());
                m_jobs.pop_front();
                next();
            }
        },
        Qt::QueuedConnection);
}

void PortLink::settleAfterTimeout(quint8 address, int timeoutMs)
{
    const auto found = m_timedOut.find(address);
    if (found == m_timedOut.end())
        return;
    // Copied before the erase destroys the entry. Each time-out is settled once, even if the wait
    // below is cut short.
    const QElapsedTimer since = found->second;
    m_timedOut.erase(found);
    // A line that never falls quiet (another master on it) holds the request back no longer than this.
    QElapsedTimer bound;
    bound.start();
    for (;;) {
        // The longer of two waits counts. With a 500 ms time-out, 490 ms elapsed and the last
        // bytes 5 ms ago, 10 ms and 15 ms remain, so left is 15; the bound ends the loop after
        // 1000 ms at the latest.
        const qint64 left
            = std::max<qint64>(timeoutMs - since.elapsed(), QuietGapMs - m_link.msSinceLastBytes());
        if (left <= 0 || bound.elapsed() >= 2 * qint64(timeoutMs))
            return;
        if (!m_transactions.Pause(int(std::min<qint64>(left, 2 * qint64(timeoutMs) - bound.elapsed()))))
            return;
    }
}

ExchangeResult PortLink::exchange(const ExchangeRequest &request)
{
    ExchangeResult result;
    if (m_transactions.closing())
        return result;
    if (!ensureOpen()) {
        result.portError = m_link.openErrorText();
        result.accessDenied = m_link.openError() == QSerialPort::PermissionError;
        return result;
    }
    result.portOpen = true;
    const bool awaitsReply
        = request.kind == ExchangeRequest::Kind::Read || request.kind == ExchangeRequest::Kind::Write;
    if (awaitsReply)
        settleAfterTimeout(request.address, request.timeoutMs);
    // Closing may have been set while the line settled, so it is asked again before anything is
    // sent.
    if (m_transactions.closing())
        return result;
    // The lambdas write through this pointer into a local variable; the rollback takes it back on
    // every way out, so no later signal reaches a result that is gone.
    const QScopedValueRollback inExchange(m_result, &result);
    QElapsedTimer clock;
    clock.start();
    switch (request.kind) {
    case ExchangeRequest::Kind::Read:
        // Address, function, byte count and two CRC bytes make 5, plus two bytes per register: 10
        // registers give 25.
        m_link.setExpectedLength(5 + 2 * request.count);
        m_link.sendReadRequest(ModbusFrame::ReadHolding, request.start, request.count, request.address);
        m_link.clearReplyReceived();
        result.replied = m_transactions.WaitForReply(request.timeoutMs, request.texts);
        break;
    case ExchangeRequest::Kind::Write:
        m_link.setExpectedLength(8);
        m_link.sendWriteRequest(ModbusFrame::WriteMultiple, request.start, 1, request.address, request.value);
        m_link.clearReplyReceived();
        result.replied = m_transactions.WaitForReply(request.timeoutMs, request.texts);
        break;
    case ExchangeRequest::Kind::Set:
        m_link.sendSetFrame(request.address, request.start, request.payload);
        break;
    case ExchangeRequest::Kind::Open:
        break;
    }
    // The clock started after the settling, so that delay is not part of the reply time. Without a
    // reply this is just the time spent waiting.
    result.replyUs = clock.nsecsElapsed() / 1000;
    result.request = m_link.pending();
    // Nothing at all came back: the reply may yet come, and is kept apart from this pack's next request.
    if (awaitsReply && !result.replied && !m_transactions.closing() && !m_link.numbersTransactions()
        && result.exceptionCode == 0 && !result.corruptReply && !result.malformedReply)
        m_timedOut[request.address].start();
    // A spoiled reply followed by a good one is a reply.
    if (result.replied) {
        result.corruptReply = false;
        result.malformedReply = false;
    } else
        result.reply.clear();
    return result;
}

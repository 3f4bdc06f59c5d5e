#include "engine/PortLink.h"

#include "link/ModbusFrame.h"

#include <QScopedValueRollback>
#include <QThread>

PortLink::PortLink(const QString &port, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_link(this)
{
    // A coarse timer may fire early; a time-out's time must have passed in full.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PortLink::timerFired);
    connect(&m_link, &SerialLink::incident, this, &PortLink::incident);
    connect(&m_link, &SerialLink::frameLogged, this, &PortLink::frameLogged);
    connect(&m_link, &SerialLink::portStateChanged, this, [this](PortState state) {
        if (!m_link.isOpen())
            m_openBaud = 0;
        Q_EMIT portStateChanged(state);
    });
    connect(&m_link, &SerialLink::replyTaken, this, &PortLink::replyTaken);
    // What the link reports goes into the result of the request awaited; a reply with none awaited came
    // late.
    const auto awaiting = [this] { return m_phase == Phase::Awaiting; };
    connect(&m_link, &SerialLink::readReplyReceived, this,
            [this, awaiting](const QByteArray &reply, const PendingRequest &request, const QString &port) {
                if (awaiting())
                    m_result.reply = reply;
                else
                    Q_EMIT lateReplyReceived(reply, request, port);
            });
    connect(&m_link, &SerialLink::writeReplyReceived, this, [this, awaiting](const QByteArray &reply) {
        if (awaiting())
            m_result.reply = reply;
    });
    connect(&m_link, &SerialLink::foreignFrameDropped, this, [this, awaiting] {
        if (awaiting())
            ++m_result.foreignFrames;
    });
    connect(&m_link, &SerialLink::spoiledReplyDropped, this, [this, awaiting] {
        if (awaiting())
            m_result.corruptReply = true;
    });
    connect(&m_link, &SerialLink::malformedReplyDropped, this, [this, awaiting] {
        if (awaiting())
            m_result.malformedReply = true;
    });
    connect(&m_link, &SerialLink::exceptionReceived, this, [this, awaiting](quint8 code) {
        if (awaiting())
            m_result.exceptionCode = code;
    });
    connect(&m_link, &SerialLink::replyHandled, this, &PortLink::replyHandled);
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

template<typename Fn> void PortLink::inOrder(Fn &&fn, bool mayRunNow)
{
    if (mayRunNow && m_posted.load() == 0 && QThread::currentThread() == thread()) {
        fn();
        return;
    }
    ++m_posted;
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::forward<Fn>(fn)]() mutable {
            --m_posted;
            fn();
        },
        Qt::QueuedConnection);
}

void PortLink::exchange(const ExchangeRequest &request, Done done)
{
    inOrder(
        [this, job = Job { request, std::move(done) }]() mutable {
            m_queue.push_back(std::move(job));
            startNext();
        },
        true);
}

void PortLink::queueRound(std::vector<ExchangeRequest> requests, RoundDone done)
{
    inOrder(
        [this, requests = std::move(requests), done = std::move(done)]() mutable {
            for (qsizetype i = 0; i < qsizetype(requests.size()); ++i)
                m_round.push_back(Job { std::move(requests[size_t(i)]),
                                        [done, i](const ExchangeResult &result) { done(i, result); }, true });
            startNext();
        },
        true);
}

void PortLink::dropRound()
{
    inOrder([this] { endRoundUnsent(); }, false);
}

void PortLink::endRoundUnsent()
{
    std::deque<Job> unsent;
    unsent.swap(m_round);
    ExchangeResult result;
    result.dropped = true;
    for (const Job &job : unsent) {
        if (job.done)
            job.done(result);
    }
}

void PortLink::setClosing()
{
    m_closing = true;
    inOrder([this] { abort(); }, false);
}

void PortLink::abort()
{
    if (!m_closing)
        return;
    // A reply taken in full just now still counts; the time-out texts are not told.
    if (m_current)
        finish(m_phase == Phase::Awaiting && m_link.replyReceived());
    startNext();
}

void PortLink::startNext()
{
    // A request that ends at once (a port that cannot be opened, a frame sent without an echo) lets the
    // next one begin in this loop, not inside its own end.
    if (m_starting)
        return;
    const QScopedValueRollback starting(m_starting, true);
    while (!m_current && (!m_queue.empty() || !m_round.empty())) {
        std::deque<Job> &queue = m_queue.empty() ? m_round : m_queue;
        m_current = std::move(queue.front());
        queue.pop_front();
        begin();
    }
}

void PortLink::begin()
{
    m_result = {};
    m_phase = Phase::Idle;
    if (m_closing) {
        // Never sent: a round's request says so (a command still gets its end).
        m_result.dropped = m_current->inRound;
        finish(false);
        return;
    }
    if (!ensureOpen()) {
        m_result.portError = m_link.openErrorText();
        m_result.accessDenied = m_link.openError() == QSerialPort::PermissionError;
        // One attempt a round: the rest of its packs are offline with it.
        const bool inRound = m_current->inRound;
        finish(false);
        if (inRound)
            endRoundUnsent();
        return;
    }
    m_result.portOpen = true;
    const ExchangeRequest &request = m_current->request;
    if (!request.awaitsReply()) {
        send();
        return;
    }
    const auto found = m_timedOut.find(request.address);
    if (found == m_timedOut.end()) {
        send();
        return;
    }
    m_silentSince = found->second;
    m_timedOut.erase(found);
    m_settling.start();
    m_phase = Phase::Settling;
    settle();
}

void PortLink::settle()
{
    const qint64 timeoutMs = m_current->request.timeoutMs;
    const qint64 left
        = std::max<qint64>(timeoutMs - m_silentSince.elapsed(), QuietGapMs - m_link.msSinceLastBytes());
    // A line that never falls quiet (another master on it) holds the request back no longer than this.
    const qint64 bound = 2 * timeoutMs - m_settling.elapsed();
    if (left <= 0 || bound <= 0) {
        send();
        return;
    }
    m_timer.start(int(std::min(left, bound)));
}

void PortLink::send()
{
    const ExchangeRequest &request = m_current->request;
    m_sent.start();
    switch (request.kind) {
    case ExchangeRequest::Kind::Read:
        m_link.setExpectedLength(5 + 2 * request.count);
        m_link.sendReadRequest(ModbusFrame::ReadHolding, request.start, request.count, request.address);
        break;
    case ExchangeRequest::Kind::Write:
        m_link.setExpectedLength(8);
        m_link.sendWriteRequest(ModbusFrame::WriteMultiple, request.start, 1, request.address, request.value);
        break;
    case ExchangeRequest::Kind::Set:
        m_link.sendSetFrame(request.address, request.start, request.payload);
        finish(false);
        return;
    case ExchangeRequest::Kind::Open:
        finish(false);
        return;
    }
    m_link.clearReplyReceived();
    m_phase = Phase::Awaiting;
    m_timer.start(qMax(0, request.timeoutMs + 1));
}

void PortLink::timerFired()
{
    if (m_phase == Phase::Settling) {
        settle();
        return;
    }
    if (m_phase != Phase::Awaiting)
        return;
    m_result.timedOut = true;
    finish(false);
}

void PortLink::replyHandled()
{
    if (m_phase != Phase::Awaiting)
        return;
    m_timer.stop();
    finish(true);
}

void PortLink::finish(bool replied)
{
    m_timer.stop();
    const ExchangeRequest &request = m_current->request;
    const bool awaitedReply = m_phase == Phase::Awaiting;
    m_phase = Phase::Idle;
    ExchangeResult result = std::move(m_result);
    m_result = {};
    result.replied = replied;
    if (m_sent.isValid())
        result.replyUs = m_sent.nsecsElapsed() / 1000;
    m_sent.invalidate();
    result.request = m_link.pending();
    // Nothing at all came back: the reply may yet come, and is kept apart from this pack's next request.
    if (awaitedReply && !replied && !m_closing && !m_link.numbersTransactions() && result.exceptionCode == 0
        && !result.corruptReply && !result.malformedReply)
        m_timedOut[request.address].start();
    // A spoiled reply followed by a good one is a reply.
    if (replied) {
        result.corruptReply = false;
        result.malformedReply = false;
    } else
        result.reply.clear();
    const Job job = std::move(*m_current);
    m_current.reset();
    if (job.done)
        job.done(result);
    startNext();
}

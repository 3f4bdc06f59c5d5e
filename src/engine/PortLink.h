#pragma once

#include "engine/ExchangeRequest.h"
#include "link/SerialLink.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// One serial port with its request in flight: the only place a request is sent and its reply awaited.
// Lives in a thread of its own, so ports work in parallel and a busy window never delays a reply. Its
// requests queue up and run one at a time; each ends on the line's signals or on one timer, never in a
// wait of its own.
class PortLink : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const ExchangeResult &)>;
    // The index of the round's request that ended, and its outcome.
    using RoundDone = std::function<void(qsizetype index, const ExchangeResult &)>;

    explicit PortLink(const QString &port, QObject *parent = nullptr);

    QString port() const { return m_port; }
    // Any thread; used from the next exchange on.
    void setBaudRate(qint32 baud) { m_baud = baud; }

    // Any thread: queues the request behind the ones before it. The link opens the port when needed,
    // sends, and for reads and writes awaits the reply or the time-out; then `done` runs in the link's
    // thread with the outcome. Called in the link's thread, the request may start, and when it ends at once
    // (a port that cannot be opened, a frame that awaits no reply, a link closing) `done` may run, before the
    // call returns.
    void exchange(const ExchangeRequest &request, Done done);
    // Any thread: a monitoring round's requests, sent one after the other as each ends, so that the next
    // poll leaves the moment a reply is taken. Requests queued by exchange() go before the round's
    // remaining ones: a command waits for one poll at most. Once the port cannot be opened, the rest of the
    // round ends unsent (`dropped`), as after dropRound(). Called in the link's thread, as exchange().
    void queueRound(std::vector<ExchangeRequest> requests, RoundDone done);
    // Any thread: the round's requests not yet sent end unsent.
    void dropRound();
    // Any thread: the request in flight ends at once (without a time-out line), the queued ones end unsent,
    // and no request is sent any more.
    void setClosing();
    // In the link's thread: what setClosing posts; also run when the thread ends.
    void abort();

Q_SIGNALS:
    void incident(const Incident &incident);
    void frameLogged(const LineFrame &frame);
    void portStateChanged(PortState state);
    void replyTaken(quint8 address, bool write, int registers);
    // A reply to the request last sent that came after its wait had ended.
    void lateReplyReceived(const QByteArray &reply, const PendingRequest &request, const QString &port);

private:
    struct Job
    {
        ExchangeRequest request;
        Done done;
        bool inRound = false;
    };
    enum class Phase {
        Idle, // no request in flight
        Settling, // the line must calm down before the request goes out
        Awaiting, // sent, the reply awaited
    };

    // Runs fn in the link's thread after every call posted here before it. With `mayRunNow`, called in the
    // link's thread and nothing posted still waiting, it runs at once: a round started by the thread's own
    // timer then costs no wake-up of the thread.
    template<typename Fn> void inOrder(Fn &&fn, bool mayRunNow);
    // The port open at the chosen rate; false when it cannot be opened.
    bool ensureOpen();
    // Takes up the queued requests one after the other while none is in flight.
    void startNext();
    // Ends the round's requests not yet sent, without sending them.
    void endRoundUnsent();
    void begin();
    // After a pack's request timed out, its reply may still come. Before that pack's next request the line
    // must have been quiet for a moment and a whole time-out must have passed since, so that a late reply
    // is taken as the late reply it is and never as the answer to the new request.
    void settle();
    void send();
    void timerFired();
    void replyHandled();
    void finish(bool replied);

    // A gap in the bytes this long ends a frame in transit on any line we drive.
    static constexpr int QuietGapMs = 20;

    QString m_port;
    SerialLink m_link;
    QTimer m_timer { this };
    std::atomic<qint32> m_baud { 9600 };
    std::atomic<bool> m_closing { false };
    // Calls posted by inOrder() and not yet run.
    std::atomic<int> m_posted { 0 };
    qint32 m_openBaud = 0;
    std::deque<Job> m_queue;
    std::deque<Job> m_round; // after m_queue
    // The request in flight and what the link has reported of it so far.
    std::optional<Job> m_current;
    ExchangeResult m_result;
    Phase m_phase = Phase::Idle;
    bool m_starting = false;
    QElapsedTimer m_sent;
    // Settling: since when the pack has been silent, and how long the settling has lasted.
    QElapsedTimer m_silentSince;
    QElapsedTimer m_settling;
    // Packs whose last request timed out, and since when.
    std::map<quint8, QElapsedTimer> m_timedOut;
};

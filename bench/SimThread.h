#pragma once

#include "sim/PackSimulator.h"

#include <QMutex>
#include <QThread>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

// The pack simulator in a thread of its own: whatever holds the bench's main thread (a modal box, a busy
// window, a child process being waited for) never delays a request or a reply, and the simulator's
// processor time can be told apart from the program's.
class SimThread
{
public:
    SimThread();
    ~SimThread();
    SimThread(const SimThread &) = delete;
    SimThread &operator=(const SimThread &) = delete;

    // A port pacing requests and replies at this rate, with packs at these addresses; returns its path.
    // listen: "tcp" or "mbtcp" for a gateway on a free port of 127.0.0.1 (the path is then its URL).
    QString addPort(const QList<int> &addresses, int baud, const QString &listen = {});

    // The pack never answers (port counted from 0, in the order added).
    void setSilent(int port, int address);
    // Records the pack keeps in its memory.
    void setRecordCount(int port, int address, int count);

    // When the pack acted on each of its requests (BenchClock::nowNs), in order.
    std::vector<qint64> requestTimes(int port, int address) const;
    int requestCount() const;
    // Per port, from each reply's last byte handed to the line to the first bytes of the master's next
    // request (BenchClock ns): how long the master takes to react.
    std::vector<qint64> replyToRequestNs() const;
    void clearRequests();

    // Processor time of the simulator's thread so far.
    double cpuMs() const;

private:
    template<typename Fn> void run(Fn &&fn);

    QThread m_thread;
    QObject *m_context = nullptr; // lives in m_thread; parent of nothing, deleted there
    std::unique_ptr<PackSimulator> m_sim;
    clockid_t m_cpuClock {};
    mutable QMutex m_mutex;
    std::map<std::pair<int, int>, std::vector<qint64>> m_requests;
    std::map<int, qint64> m_replyEnds; // port: when its last reply ended, 0 once a request followed
    std::vector<qint64> m_reactions;
};

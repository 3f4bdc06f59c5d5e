/*
 * Runs a PackSimulator in its own thread and timestamps the traffic it sees. Setup and changes go
 * through run(), which executes them in that thread and waits; the simulator's signals are handled
 * there too and fill the request and reaction lists. The bench's thread reads those lists
 * directly, so m_mutex guards them on both sides.
 */
#include "SimThread.h"

#include "BenchClock.h"

#include <pthread.h>

// Blocks until fn has run in the simulator's thread, so lambdas may capture the caller's locals by
// reference. Called from that thread itself it would deadlock.
template<typename Fn> void SimThread::run(Fn &&fn)
{
    QMetaObject::invokeMethod(m_context, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

SimThread::SimThread()
{
    m_thread.setObjectName(QStringLiteral("simulator"));
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    // Done inside the thread so that the simulator's objects belong to it, and so that
    // pthread_self() names the thread cpuMs() has to measure.
    run([this] {
        pthread_getcpuclockid(pthread_self(), &m_cpuClock);
        m_sim = std::make_unique<PackSimulator>();
        m_sim->setAdvanceInterval(0);
        QObject::connect(m_sim.get(), &PackSimulator::requestReceived, m_context,
                         [this](int port, int address, const QByteArray &) {
                             const QMutexLocker lock(&m_mutex);
                             m_requests[{ port, address }].push_back(BenchClock::nowNs());
                         });
    });
}

SimThread::~SimThread()
{
    // Torn down where its objects live, while the event loop that run() needs is still turning.
    run([this] {
        m_sim.reset();
        delete m_context;
    });
    m_thread.quit();
    m_thread.wait();
}

QString SimThread::addPort(const QList<int> &addresses, int baud, const QString &listen)
{
    QString path;
    run([&] {
        SimPort::Options options;
        options.baud = baud;
        if (!listen.isEmpty())
            options.listen = listen + QStringLiteral("://127.0.0.1:0");
        SimPort &port = m_sim->addPort(addresses, options);
        const int index = m_sim->portCount() - 1;
        QObject::connect(&port, &SimPort::replyWritten, m_context, [this, index] {
            const QMutexLocker lock(&m_mutex);
            m_replyEnds[index] = BenchClock::nowNs();
        });
        QObject::connect(&port, &SimPort::bytesReceived, m_context, [this, index] {
            // Taken before the lock, so waiting for it does not lengthen the reaction.
            const qint64 now = BenchClock::nowNs();
            const QMutexLocker lock(&m_mutex);
            qint64 &end = m_replyEnds[index];
            if (end > 0)
                m_reactions.push_back(now - end);
            // A request may arrive in several pieces; zero makes only the first count. A reply
            // ending at 5 000 000 ns, then bytes at 5 300 000 and 5 400 000, give one entry of 300
            // 000.
            end = 0;
        });
        for (int address : addresses)
            port.pack(address)->setLiveFrozen(true);
        path = port.isOpen() ? port.path() : QString();
    });
    return path;
}

void SimThread::setSilent(int port, int address)
{
    run([&] { m_sim->pack(port, address).faults().silent = true; });
}

void SimThread::setRecordCount(int port, int address, int count)
{
    run([&] { m_sim->pack(port, address).setRecordCount(count); });
}

std::vector<qint64> SimThread::requestTimes(int port, int address) const
{
    const QMutexLocker lock(&m_mutex);
    const auto found = m_requests.find({ port, address });
    return found == m_requests.end() ? std::vector<qint64>() : found->second;
}

int SimThread::requestCount() const
{
    const QMutexLocker lock(&m_mutex);
    int count = 0;
    for (const auto &[key, times] : m_requests)
        count += int(times.size());
    return count;
}

std::vector<qint64> SimThread::replyToRequestNs() const
{
    const QMutexLocker lock(&m_mutex);
    return m_reactions;
}

void SimThread::clearRequests()
{
    // The reply ends go too, or the idle time between two runs would count as a reaction.
    const QMutexLocker lock(&m_mutex);
    m_requests.clear();
    m_reactions.clear();
    m_replyEnds.clear();
}

double SimThread::cpuMs() const
{
    return BenchClock::clockMs(m_cpuClock);
}

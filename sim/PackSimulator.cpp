/*
 * Owns the simulated ports and moves their packs on with one timer: each timeout hands its
 * interval to advance(), which passes it to every pack of every port. The requests of all ports
 * leave through one signal that carries the port's index, the same index that pack() and
 * findPack() take.
 */
#include "PackSimulator.h"

PackSimulator::PackSimulator(QObject *parent)
    : QObject(parent)
{
    connect(&m_advanceTimer, &QTimer::timeout, this, [this] { advance(m_advanceTimer.interval()); });
    m_advanceTimer.start(DefaultAdvanceMs);
}

PackSimulator::~PackSimulator() = default;

SimPort &PackSimulator::addPort(const QList<int> &addresses, const SimPort::Options &options)
{
    // Taken before the port is appended, so it is the port's place in m_ports. Ports are not
    // removed again, so the captured number stays right.
    const int index = portCount();
    auto port = std::make_unique<SimPort>(addresses, options);
    connect(port.get(), &SimPort::requestReceived, this,
            [this, index](int address, const QByteArray &request) {
                emit requestReceived(index, address, request);
            });
    m_ports.push_back(std::move(port));
    return *m_ports.back();
}

SimPack &PackSimulator::pack(int portIndex, int address)
{
    SimPack *found = findPack(portIndex, address);
    Q_ASSERT_X(found, "PackSimulator::pack", "no such pack");
    return *found;
}

SimPack *PackSimulator::findPack(int portIndex, int address)
{
    if (portIndex < 0 || portIndex >= portCount())
        return nullptr;
    return port(portIndex).pack(address);
}

void PackSimulator::setAdvanceInterval(int msecs)
{
    if (msecs <= 0)
        m_advanceTimer.stop();
    else
        m_advanceTimer.start(msecs);
}

void PackSimulator::advance(int msecs)
{
    for (const auto &port : m_ports) {
        for (int address : port->addresses())
            port->pack(address)->advance(msecs);
    }
}

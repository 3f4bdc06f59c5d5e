#pragma once

#include "SimPort.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

// Several simulated ports with their packs and the clock that moves their live blocks on.
// Runs in-process in tests and inside the cellvane-sim tool.
class PackSimulator : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultAdvanceMs = 500;

    explicit PackSimulator(QObject *parent = nullptr);
    ~PackSimulator() override;

    // Check isOpen() on the result: a port that could not be opened stays in the list, closed.
    SimPort &addPort(const QList<int> &addresses, const SimPort::Options &options = {});
    int portCount() const { return int(m_ports.size()); }
    SimPort &port(int index) { return *m_ports.at(size_t(index)); }
    // The pack must exist; findPack() for a lookup that may fail.
    SimPack &pack(int portIndex, int address);
    SimPack *findPack(int portIndex, int address);

    // 0 stops the live blocks; tests that want fixed values may also freeze single packs.
    void setAdvanceInterval(int msecs);
    void advance(int msecs);

signals:
    void requestReceived(int portIndex, int address, const QByteArray &request);

private:
    std::vector<std::unique_ptr<SimPort>> m_ports;
    QTimer m_advanceTimer;
};

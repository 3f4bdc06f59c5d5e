#pragma once

#include "SimPack.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>

class QSocketNotifier;

struct SimPortOptions
{
    int cells = 16;
    int records = 120;
    // Pseudo-terminal: replies are held back by their wire time at this rate (0: no pacing).
    // Device: the line speed (9600 when 0).
    int baud = 0;
    QString device; // a real serial device instead of a pseudo-terminal
    QString linkPath; // a symbolic link to the slave path, removed again on destruction
};

// One simulated bus: a pseudo-terminal (or a real serial device) with packs at chosen addresses.
// The simulator works on the master side; the program opens slavePath().
class SimPort : public QObject
{
    Q_OBJECT
public:
    using Options = SimPortOptions;

    explicit SimPort(const QList<int> &addresses, const Options &options = {}, QObject *parent = nullptr);
    ~SimPort() override;

    bool isOpen() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }
    QString slavePath() const { return m_slavePath; }
    QString linkPath() const { return m_linkPath; }
    // What the program should open: the link when there is one.
    QString path() const { return m_linkPath.isEmpty() ? m_slavePath : m_linkPath; }

    QList<int> addresses() const;
    SimPack *pack(int address);
    SimPack &addPack(int address);
    void removePack(int address);

    int baudRate() const { return m_options.baud; }
    void setBaudRate(int baud) { m_options.baud = baud; }

    // How often the master side woke us up; stays put while the line is quiet.
    int readWakeups() const { return m_wakeups; }

signals:
    void requestReceived(int address, const QByteArray &request);
    // Every byte the master side wrote, whatever it is addressed to (broadcasts included).
    void bytesReceived(const QByteArray &bytes);

private:
    struct Chunk
    {
        QByteArray bytes;
        int delayMs = 0;
    };

    bool openPty();
    bool openDevice();
    void makeLink();
    void onReadable();
    void parse(bool dropIncomplete);
    void dispatch(const QByteArray &request);
    void queueReply(const QByteArray &reply, const SimFaults &faults);
    void sendNext(bool headDue);
    void writeOut(const QByteArray &bytes);
    int wireMs(qsizetype bytes) const;

    Options m_options;
    int m_fd = -1; // the side we read and write
    int m_slaveHold = -1; // keeps the slave alive while the program closes and reopens it
    QString m_slavePath;
    QString m_linkPath;
    QString m_error;
    std::map<int, std::unique_ptr<SimPack>> m_packs;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_in;
    QTimer m_gapTimer;
    QTimer m_sendTimer;
    std::deque<Chunk> m_out;
    int m_wakeups = 0;
};

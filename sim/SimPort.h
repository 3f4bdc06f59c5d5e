#pragma once

#include "SimPack.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>

class QSocketNotifier;
class SimListener;

struct SimPortOptions
{
    int cells = 16;
    int records = 120;
    // Pseudo-terminal: a request is acted on once its bytes could have arrived at this rate, and a reply
    // is held back by its wire time (0: no pacing). Device: the line speed (9600 when 0).
    int baud = 0;
    QString device; // a real serial device instead of a pseudo-terminal
    // tcp://HOST:PORT or mbtcp://HOST:PORT: listen as a gateway on the network instead (port 0: any free one)
    QString listen;
    QString linkPath; // a symbolic link to the slave path, removed again on destruction
};

// One simulated bus: a pseudo-terminal (or a real serial device, or a network gateway) with packs at chosen
// addresses. The simulator works on the master side; the program opens path().
class SimPort : public QObject
{
    Q_OBJECT
public:
    using Options = SimPortOptions;

    explicit SimPort(const QList<int> &addresses, const Options &options = {}, QObject *parent = nullptr);
    ~SimPort() override;

    bool isOpen() const { return m_fd >= 0 || m_listener; }
    QString errorString() const { return m_error; }
    QString slavePath() const { return m_slavePath; }
    QString linkPath() const { return m_linkPath; }
    // What the program should open: the link when there is one, the URL of a network port.
    QString path() const { return m_linkPath.isEmpty() ? m_slavePath : m_linkPath; }
    // The gateway of a network port; null on a pseudo-terminal or device.
    SimListener *listener() const { return m_listener; }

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
    // The last byte of a reply was handed to the line.
    void replyWritten();

private:
    // Silence after which a half-received frame is taken for noise.
    static constexpr int FrameGapMs = 30;

    struct Chunk
    {
        QByteArray bytes;
        qint64 dueNs = 0; // on the port's clock
        bool last = true; // a reply's final piece
    };

    // The system's part (SimPort_posix.cpp, SimPort_win.cpp): the line's descriptor.
    bool openPty();
    bool openDevice();
    void watchLine();
    void closeLine();
    void writeToLine(const QByteArray &bytes);
    bool openListener();
    void makeLink();
    void onReadable();
    // Bytes from the master side; a Modbus TCP request comes whole, with its transaction id.
    void takeIn(const QByteArray &bytes, qint64 now, int transactionId = -1);
    void parse(bool dropIncomplete);
    void dropIn(qsizetype count);
    void dispatch(const QByteArray &request, qint64 arrivedNs);
    void queueReply(const QByteArray &reply, const SimFaults &faults, qint64 fromNs, int transactionId);
    void sendNext();
    void writeOut(const QByteArray &bytes, bool last);
    // Time the bytes take on the line at the paced rate; 0 when not paced.
    qint64 wireNs(qsizetype bytes) const;
    // Starts the timer so that it fires no earlier than dueNs.
    void startAt(QTimer &timer, qint64 dueNs, int extraMs = 0);

    Options m_options;
    int m_fd = -1; // the side we read and write
    int m_slaveHold = -1; // keeps the slave alive while the program closes and reopens it
    QString m_slavePath;
    QString m_linkPath;
    QString m_error;
    std::map<int, std::unique_ptr<SimPack>> m_packs;
    QSocketNotifier *m_notifier = nullptr;
    SimListener *m_listener = nullptr;
    // Modbus TCP: the transaction id of each request waiting in m_in, in order.
    std::deque<int> m_transactions;
    QElapsedTimer m_clock;
    QByteArray m_in;
    // When each byte of m_in has fully arrived on the modelled line, and when that line is free again.
    std::deque<qint64> m_inArrivedNs;
    qint64 m_lineFreeNs = 0;
    QTimer m_gapTimer;
    QTimer m_requestTimer;
    QTimer m_sendTimer;
    std::deque<Chunk> m_out;
    int m_wakeups = 0;
};

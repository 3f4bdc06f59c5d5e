#pragma once

#include "base/Incident.h"
#include "link/LineFrame.h"
#include "link/PendingRequest.h"
#include "link/PortAddress.h"
#include "link/PortState.h"
#include "link/ReplyAssembler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTcpSocket>

// One port (ComPort1), the request in flight and the reply assembly. The port is a serial device or a
// network line (tcp:// carries the RTU frames as they are, mbtcp:// wraps them in Modbus TCP); above the
// bytes everything is the same. Sends frames, collects bytes, recognises the reply to the request in
// flight and dispatches it.
class SerialLink : public QObject
{
    Q_OBJECT
public:
    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    // The baud-rate list of the live page, in order.
    static const QStringList &baudRates();
    // A text that is not in the list runs the port at 9600.
    static qint32 baudFromText(const QString &text);

    // A network line's connect gives up after this long; refused or unreachable ends it sooner.
    static constexpr int ConnectTimeoutMs = 3000;
    // After a failed connect the next one waits 1 s, doubling up to 30 s; a good connection resets it.
    static constexpr int FirstBackoffMs = 1000;
    static constexpr int MaxBackoffMs = 30000;

    // Closes the port, sets name and rate, opens it; true when it is open afterwards. A network line
    // connects (the rate does not apply), unless its back-off time has not passed yet.
    bool openDevicePort(const QString &name, qint32 baudRate);
    void close();
    bool isOpen() const;
    bool isNetwork() const { return m_address.isNetwork(); }
    // Modbus TCP numbers its transactions, so a late reply can never be taken for the next one's.
    bool numbersTransactions() const { return m_address.kind == PortAddress::Kind::ModbusTcp; }
    // Milliseconds since bytes last came in on the line; very large when none came since it opened.
    qint64 msSinceLastBytes() const
    {
        return m_lastBytes.isValid() ? m_lastBytes.elapsed() : (qint64(1) << 40);
    }
    // A network line: takes in what the peer sent meanwhile, so that a connection the gateway has just
    // closed is seen as closed before a request goes out on it (and is lost).
    void takeUpConnectionState();
    // Why the last openDevicePort failed; NoError after a success.
    QSerialPort::SerialPortError openError() const { return m_openError; }
    QString openErrorText() const { return m_openErrorText; }
    QString portName() const { return m_portName; }

    void sendReadRequest(quint8 functionCode, quint16 startRegister, quint16 count, quint8 address);
    void sendWriteRequest(quint8 functionCode, quint16 reg, quint16 count, quint8 address, quint16 value);
    // Multi-register write; leaves the received bytes as they are and does not wait for the echo.
    void sendSetFrame(quint8 address, quint16 startRegister, const QByteArray &payload);

    PendingRequest &pending() { return m_pending; }
    const PendingRequest &pending() const { return m_pending; }
    void setExpectedLength(int length);

    bool replyReceived() const { return m_replyReceived; }
    void clearReplyReceived() { m_replyReceived = false; }

    // Looks for a complete reply; runs when bytes arrive and on every reply-timer tick.
    void checkReply();

    // For tests and the live bytes view: what is waiting in RxByteList.
    const ReplyAssembler &assembler() const { return m_assembler; }

Q_SIGNALS:
    void incident(const Incident &incident);
    // Every frame sent and every piece received, for the communication log.
    void frameLogged(const LineFrame &frame);
    void portStateChanged(PortState state);
    // A reply was taken: the pack's address, whether it answered a write, and how many registers it
    // carried (a read) or acknowledged (a write).
    void replyTaken(quint8 address, bool write, int registers);
    void readReplyReceived(const QByteArray &reply, const PendingRequest &request, const QString &port);
    void writeReplyReceived(const QByteArray &reply);
    // The pack answered the request in flight with an exception reply.
    void exceptionReceived(quint8 code);
    // ReplyReceived was raised.
    void replyHandled();
    // For the link figures: a CRC-valid frame dropped as not the reply awaited, and a frame of the reply's
    // shape dropped for its bad CRC.
    void foreignFrameDropped();
    void spoiledReplyDropped();
    // A CRC-valid frame of the pack and function awaited, of another length than the one asked for.
    void malformedReplyDropped();

private:
    void ComPort1RxChar();
    void ComPort1Error(QSerialPort::SerialPortError error);
    bool openNetwork();
    void socketReadyRead();
    void socketError(QAbstractSocket::SocketError error);
    // A network line failed (connect or connection): the back-off grows and the cause is told once an outage.
    void networkFailed(const QString &reason);
    void received(const QByteArray &bytes, const QByteArray &mbapHeader = {});
    void setPending(quint8 functionCode, quint16 startRegister, quint16 count, quint8 address);
    // Sends the frame and tells it to the log (with its MBAP header on a Modbus TCP line).
    void writeFrame(LineFrame::Kind kind, const QByteArray &frame);
    void enableRs485();

    // A child, so that it moves along when the link is handed to a thread of its own.
    QSerialPort m_port { this };
    QTcpSocket m_socket { this };
    PortAddress m_address;
    QString m_portName;
    // Network lines: bytes of a Modbus TCP frame not yet whole, the transaction in flight, the back-off.
    QByteArray m_netIn;
    quint16 m_transactionId = 0;
    bool m_connecting = false;
    int m_repliesOnConnection = 0;
    int m_backoffMs = 0;
    QElapsedTimer m_sinceFailure;
    QString m_networkError;
    bool m_outageTold = false;
    QElapsedTimer m_lastBytes;
    ReplyAssembler m_assembler;
    PendingRequest m_pending;
    bool m_replyReceived = false;
    QSerialPort::SerialPortError m_openError = QSerialPort::NoError;
    QString m_openErrorText;
};

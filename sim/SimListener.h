#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A simulated gateway on the network: listens on TCP and serves one client at a time, as most serial
// device servers and Modbus TCP gateways do (a second client is accepted and closed at once). Raw
// framing passes the RTU bytes through; Modbus TCP framing hands each ADU on as an RTU frame with its
// transaction id and wraps the reply again. Network faults: refuse connections, drop the connection after
// a number of replies, hold every reply back.
class SimListener : public QObject
{
    Q_OBJECT
public:
    enum class Framing { Rtu, Mbap };

    explicit SimListener(Framing framing, QObject *parent = nullptr);

    // host may be a name or an address; port 0 takes a free one (see port()).
    bool listen(const QString &host, quint16 port);
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    // The name the program opens: tcp://HOST:PORT or mbtcp://HOST:PORT.
    QString url() const;
    Framing framing() const { return m_framing; }
    bool hasClient() const { return m_client != nullptr; }

    // Refusing: the listening socket is closed (connects are refused) and the client dropped.
    void setRefusing(bool refusing);
    // After this many replies more the connection is dropped (0: never).
    void setDropAfter(int replies) { m_dropAfter = replies; }
    void setDelayMs(int ms) { m_delayMs = ms; }
    int delayMs() const { return m_delayMs; }

    // The bytes of a reply, already framed (see frameReply); last marks a reply's final piece.
    void send(const QByteArray &bytes, bool last);
    // Mbap: the reply wrapped for the transaction; empty when its CRC is bad (a gateway drops it).
    // Rtu: the reply as it is.
    QByteArray frameReply(const QByteArray &rtu, int transactionId) const;

signals:
    // Rtu: bytes as they came (transactionId -1). Mbap: one whole request as an RTU frame.
    void received(const QByteArray &bytes, int transactionId);

private:
    void accept();
    void readClient();

    Framing m_framing;
    QTcpServer m_server { this };
    QPointer<QTcpSocket> m_client;
    QString m_host;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_in;
    int m_dropAfter = 0;
    int m_delayMs = 0;
    int m_repliesSent = 0;
};

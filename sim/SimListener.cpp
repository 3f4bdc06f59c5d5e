/*
 * Serves one TCP client and turns its bytes into requests: accept() takes the socket, and
 * readClient() passes raw bytes on or cuts whole frames out of m_in, then emits received(). The
 * answer goes through frameReply() with the transaction id from that signal and then to send(),
 * which counts finished replies for the connection drop. A successful listen() keeps the host and
 * port with which setRefusing() opens the server again.
 */
#include "SimListener.h"

#include "link/MbapFrame.h"
#include "link/ModbusFrame.h"
#include "link/PortAddress.h"

#include <QHostInfo>

SimListener::SimListener(Framing framing, QObject *parent)
    : QObject(parent)
    , m_framing(framing)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimListener::accept);
}

bool SimListener::listen(const QString &host, quint16 port)
{
    QHostAddress address(host);
    // Null means the text is no literal address, so it is looked up as a name. The lookup blocks,
    // and the first address found is used.
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.addresses().isEmpty()) {
            m_error = QStringLiteral("host %1 not found").arg(host);
            return false;
        }
        address = info.addresses().constFirst();
    }
    if (!m_server.listen(address, port)) {
        m_error
            = QStringLiteral("cannot listen on %1:%2: %3").arg(host).arg(port).arg(m_server.errorString());
        return false;
    }
    m_host = host;
    // With port 0 the system picks a free one. The real number is kept for url() and so that a
    // reopened server gets the same port.
    m_port = m_server.serverPort();
    return true;
}

QString SimListener::url() const
{
    return PortAddress::networkName(
        m_framing == Framing::Mbap ? PortAddress::Kind::ModbusTcp : PortAddress::Kind::Tcp, m_host, m_port);
}

void SimListener::setRefusing(bool refusing)
{
    if (refusing) {
        m_server.close();
        if (m_client)
            m_client->abort();
    } else if (!m_server.isListening()) {
        m_server.listen(QHostAddress(m_host), m_port);
    }
}

void SimListener::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        if (m_client) {
            // One client at a time: the second is let in and shut out again.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_client = socket;
        // Half a frame left by the previous client must not be joined to the new one's bytes, and
        // replies are counted per connection.
        m_in.clear();
        m_repliesSent = 0;
        connect(socket, &QTcpSocket::readyRead, this, &SimListener::readClient);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_client == socket)
                m_client = nullptr;
            socket->deleteLater();
        });
    }
}

void SimListener::readClient()
{
    if (!m_client)
        return;
    const QByteArray bytes = m_client->readAll();
    if (m_framing == Framing::Rtu) {
        emit received(bytes, -1);
        return;
    }
    // TCP may split a request or join several, so bytes gather here and the loop takes out whole
    // frames until none is left.
    m_in.append(bytes);
    for (;;) {
        const MbapFrame::Taken taken = MbapFrame::take(m_in);
        if (taken.outcome != MbapFrame::Taken::Outcome::Frame)
            return;
        const QByteArray &rtu = taken.rtu;
        // The 9 in the check is address, function, start, count, byte count and CRC: a write of
        // two registers has byte count 4 and 13 bytes.
        const quint8 unit = quint8(rtu.at(0));
        // A write whose byte count disagrees with its length, or a unit no pack can have, is no request.
        const bool badWrite = quint8(rtu.at(1)) == ModbusFrame::WriteMultiple
            && (rtu.size() < 9 || rtu.size() != 9 + quint8(rtu.at(6)));
        if (unit == 0 || unit > 247 || badWrite)
            continue;
        emit received(rtu, taken.transactionId);
    }
}

QByteArray SimListener::frameReply(const QByteArray &rtu, int transactionId) const
{
    if (m_framing == Framing::Rtu)
        return rtu;
    // Modbus TCP carries no CRC, so a spoiled one could not reach the client; the reply is left
    // out instead.
    if (!ModbusFrame::crcMatches(rtu))
        return {};
    return MbapFrame::fromRtu(rtu, quint16(transactionId));
}

void SimListener::send(const QByteArray &bytes, bool last)
{
    if (!m_client)
        return;
    m_client->write(bytes);
    m_client->flush();
    // Only final pieces count, so a reply sent in parts is one reply. disconnectFromHost() still
    // sends what was written before it closes.
    if (last && m_dropAfter > 0 && ++m_repliesSent >= m_dropAfter)
        m_client->disconnectFromHost();
}

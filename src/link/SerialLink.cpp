#include "link/SerialLink.h"

#include "link/MbapFrame.h"
#include "link/ModbusFrame.h"
#include "platform/SerialControl.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLink, "cellvane.link")

SerialLink::SerialLink(QObject *parent)
    : QObject(parent)
{
    m_port.setObjectName(QStringLiteral("ComPort1"));
    // A name for messages before the first openDevicePort, which replaces it.
    m_portName = QStringLiteral("COM1");
    // Caps the unread bytes the port holds; ComPort1RxChar empties it on readyRead.
    m_port.setReadBufferSize(65534);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::ComPort1RxChar);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::ComPort1Error);
    connect(&m_socket, &QTcpSocket::readyRead, this, &SerialLink::socketReadyRead);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &SerialLink::socketError);
}

SerialLink::~SerialLink()
{
    // No signals into a half-destroyed owner.
    m_port.disconnect(this);
    m_socket.disconnect(this);
}

bool SerialLink::isOpen() const
{
    // A socket still connecting or closing counts as closed, so writeFrame sends nothing on it and
    // close leaves it alone; openNetwork aborts it before a new try.
    return m_address.isNetwork() ? m_socket.state() == QAbstractSocket::ConnectedState : m_port.isOpen();
}

const QStringList &SerialLink::baudRates()
{
    // Static, so the returned reference stays valid after the call.
    static const QStringList rates {
        QStringLiteral("110"),    QStringLiteral("300"),    QStringLiteral("600"),   QStringLiteral("1200"),
        QStringLiteral("2400"),   QStringLiteral("4800"),   QStringLiteral("9600"),  QStringLiteral("14400"),
        QStringLiteral("19200"),  QStringLiteral("38400"),  QStringLiteral("56000"), QStringLiteral("57600"),
        QStringLiteral("115200"), QStringLiteral("128000"), QStringLiteral("256000")
    };
    return rates;
}

qint32 SerialLink::baudFromText(const QString &text)
{
    // " 19200 " gives 19200; "19201", though a number, is not listed and gives 9600.
    const QString trimmed = text.trimmed();
    return baudRates().contains(trimmed) ? trimmed.toInt() : 9600;
}

void SerialLink::close()
{
    if (!isOpen())
        return;
    if (m_address.isNetwork())
        m_socket.abort();
    else
        m_port.close();
    Q_EMIT portStateChanged(PortState::Closed);
}

bool SerialLink::openDevicePort(const QString &name, qint32 baudRate)
{
    close();
    if (name != m_portName) {
        m_backoffMs = 0;
        m_outageTold = false;
    }
    m_portName = name;
    m_openError = QSerialPort::NoError;
    m_openErrorText.clear();
    const std::optional<PortAddress> address = PortAddress::parse(name);
    if (!address) {
        m_address = {};
        m_openError = QSerialPort::DeviceNotFoundError;
        m_openErrorText = PortAddress::problem(name);
        // A mistyped network name would otherwise fail without a word in the window.
        if (!m_outageTold) {
            m_outageTold = true;
            Q_EMIT incident({ Incident::Kind::PortNameInvalid, name, m_openErrorText });
        }
        return false;
    }
    m_address = *address;
    if (m_address.isNetwork())
        return openNetwork();
    m_port.setPortName(name);
    m_port.setBaudRate(baudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_openError = m_port.error();
        m_openErrorText = m_port.errorString();
        qCDebug(lcLink) << "cannot open" << name << m_openErrorText;
        return false;
    }
    // Bytes left from before the port was closed belong to no request of ours.
    m_port.clear();
    m_port.setDataTerminalReady(false);
    enableRs485();
    Q_EMIT portStateChanged(PortState::Open);
    return true;
}

// socketReadyRead and socketError can run inside this call, so the line may be closed on return;
// ask isOpen again before sending.
void SerialLink::takeUpConnectionState()
{
    // A zero wait reads what is there without blocking; its time-out is no error of the line.
    if (m_address.isNetwork() && isOpen())
        m_socket.waitForReadyRead(0);
}

bool SerialLink::openNetwork()
{
    // Within the back-off the line stays down without a new try; the outage has been told already.
    if (m_backoffMs > 0 && m_sinceFailure.isValid() && m_sinceFailure.elapsed() < m_backoffMs) {
        m_openError = QSerialPort::OpenError;
        m_openErrorText = m_networkError;
        return false;
    }
    m_netIn.clear();
    m_socket.abort();
    m_connecting = true;
    // Runs in the link's own thread: a host name is looked up here, never in the window's.
    m_socket.connectToHost(m_address.host, m_address.port);
    const bool connected = m_socket.waitForConnected(ConnectTimeoutMs);
    m_connecting = false;
    if (!connected) {
        QString reason;
        switch (m_socket.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            reason = QStringLiteral("connection refused (is the gateway's port right, or does another client "
                                    "hold the gateway?)");
            break;
        case QAbstractSocket::HostNotFoundError:
            reason = QStringLiteral("host %1 not found").arg(m_address.host);
            break;
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::UnknownSocketError:
            reason = QStringLiteral("no connection within %1 s").arg(ConnectTimeoutMs / 1000);
            break;
        default:
            reason = m_socket.errorString();
            break;
        }
        m_socket.abort();
        networkFailed(reason);
        m_openError = QSerialPort::OpenError;
        m_openErrorText = m_networkError;
        return false;
    }
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A gateway that dies without a word is noticed even on a quiet line.
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_repliesOnConnection = 0;
    if (m_outageTold) {
        m_outageTold = false;
        Q_EMIT incident({ Incident::Kind::NetworkBack, m_portName });
    }
    Q_EMIT portStateChanged(PortState::Open);
    return true;
}

void SerialLink::networkFailed(const QString &reason)
{
    m_backoffMs = m_backoffMs == 0 ? FirstBackoffMs : qMin(2 * m_backoffMs, MaxBackoffMs);
    m_sinceFailure.start();
    m_networkError = reason;
    if (!m_outageTold) {
        m_outageTold = true;
        Q_EMIT incident({ Incident::Kind::NetworkDown, m_portName, reason });
    }
}

void SerialLink::socketError(QAbstractSocket::SocketError error)
{
    // The connect reports its own failure.
    if (m_connecting || error == QAbstractSocket::SocketTimeoutError)
        return;
    const bool closedByPeer = error == QAbstractSocket::RemoteHostClosedError;
    const bool beforeAnyReply = m_repliesOnConnection == 0;
    QString reason = closedByPeer ? QStringLiteral("the gateway closed the connection")
                                  : QStringLiteral("connection lost: ") + m_socket.errorString();
    // A gateway that serves one client often accepts a second and closes (or resets) it at once.
    if (beforeAnyReply)
        reason += QStringLiteral(" before any reply (does another client hold the gateway?)");
    qCWarning(lcLink) << "network error on" << m_portName << m_socket.errorString();
    m_socket.abort();
    // A connection that worked is tried again at once; one that never answered waits its back-off.
    if (!beforeAnyReply)
        m_backoffMs = 0;
    networkFailed(reason);
    if (!beforeAnyReply)
        m_sinceFailure.invalidate();
    Q_EMIT portStateChanged(PortState::Failed);
}

void SerialLink::socketReadyRead()
{
    const QByteArray bytes = m_socket.readAll();
    if (bytes.isEmpty())
        return;
    if (m_address.kind == PortAddress::Kind::Tcp) {
        received(bytes);
        return;
    }
    m_netIn.append(bytes);
    for (;;) {
        const MbapFrame::Taken taken = MbapFrame::take(m_netIn);
        switch (taken.outcome) {
        case MbapFrame::Taken::Outcome::Incomplete:
            return;
        case MbapFrame::Taken::Outcome::Broken:
            Q_EMIT frameLogged({ LineFrame::Kind::DroppedNotModbusTcp, bytes, {} });
            Q_EMIT foreignFrameDropped();
            return;
        case MbapFrame::Taken::Outcome::Frame:
            break;
        }
        // A reply to an earlier transaction came after its wait had ended: never the reply to this one.
        if (taken.transactionId != m_transactionId) {
            Q_EMIT frameLogged({ LineFrame::Kind::DroppedEarlierReply, taken.rtu, taken.header });
            Q_EMIT foreignFrameDropped();
            continue;
        }
        received(taken.rtu, taken.header);
    }
}

// A port without RS-485 mode is no failure: it stays open, and openDevicePort still returns true.
void SerialLink::enableRs485()
{
    if (!SerialControl::enableRs485(qintptr(m_port.handle())))
        qCDebug(lcLink) << "RS-485 mode not available on" << m_portName;
}

// Call it before the send, which may bring the reply at any time after. For WriteMultiple,
// setPending overrides the value.
void SerialLink::setExpectedLength(int length)
{
    m_pending.expectedLength = length;
}

void SerialLink::writeFrame(LineFrame::Kind kind, const QByteArray &frame)
{
    LineFrame logged { kind, frame, {} };
    if (!isOpen()) {
        Q_EMIT frameLogged(logged);
        return;
    }
    switch (m_address.kind) {
    case PortAddress::Kind::Serial: {
        // Straight to the driver when nothing waits before it: Qt's own write watches the port for
        // writability once more after each frame. What the driver did not take goes the usual way.
        const qint64 taken
            = m_port.bytesToWrite() == 0 ? SerialControl::writeNow(qintptr(m_port.handle()), frame) : 0;
        if (taken < frame.size()) {
            m_port.write(frame.sliced(taken));
            m_port.flush();
        }
        break;
    }
    case PortAddress::Kind::Tcp:
        m_socket.write(frame);
        m_socket.flush();
        break;
    case PortAddress::Kind::ModbusTcp: {
        const QByteArray adu = MbapFrame::fromRtu(frame, ++m_transactionId);
        m_socket.write(adu);
        m_socket.flush();
        logged.mbapHeader = adu.left(MbapFrame::HeaderLength);
        break;
    }
    }
    Q_EMIT frameLogged(logged);
}

// Must run before the frame is written, since checkReply judges whatever arrives against these
// fields.
void SerialLink::setPending(quint8 functionCode, quint16 startRegister, quint16 count, quint8 address)
{
    m_pending.functionCode = functionCode;
    m_pending.startRegister = startRegister;
    m_pending.registerCount = count;
    m_pending.slaveAddress = address;
    // A write awaits its echo, whatever length the request before it awaited.
    if (functionCode == ModbusFrame::WriteMultiple)
        m_pending.expectedLength = ModbusFrame::WriteReplyLength;
}

void SerialLink::sendReadRequest(quint8 functionCode, quint16 startRegister, quint16 count, quint8 address)
{
    m_assembler.clear();
    setPending(functionCode, startRegister, count, address);
    writeFrame(LineFrame::Kind::ReadSent, ModbusFrame::readRequest(address, startRegister, count));
}

void SerialLink::sendWriteRequest(quint8 functionCode, quint16 reg, quint16 count, quint8 address,
                                  quint16 value)
{
    m_assembler.clear();
    setPending(functionCode, reg, count, address);
    writeFrame(LineFrame::Kind::WriteSent, ModbusFrame::writeRequest(address, reg, value));
}

void SerialLink::sendSetFrame(quint8 address, quint16 startRegister, const QByteArray &payload)
{
    setPending(ModbusFrame::WriteMultiple, startRegister, quint16(payload.size() / 2), address);
    writeFrame(LineFrame::Kind::SetSent, ModbusFrame::setFrame(address, startRegister, payload));
}

void SerialLink::ComPort1RxChar()
{
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty())
        return;
    received(bytes);
}

void SerialLink::received(const QByteArray &bytes, const QByteArray &mbapHeader)
{
    m_lastBytes.start();
    m_assembler.append(bytes);
    Q_EMIT frameLogged({ LineFrame::Kind::Received, bytes, mbapHeader });
    checkReply();
}

void SerialLink::ComPort1Error(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    // Open failures are reported by openDevicePort's result.
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
    case QSerialPort::NotOpenError:
        return;
    // A line control the device does not have (DTR on a pseudo-terminal): the port still works.
    case QSerialPort::UnsupportedOperationError:
        m_port.clearError();
        return;
    default:
        break;
    }
    qCWarning(lcLink) << "port error on" << m_portName << m_port.errorString();
    // A dead port that stays open floods errors; close it, the next open tries again.
    if (m_port.isOpen()) {
        m_port.close();
    }
    m_port.clearError();
    Q_EMIT portStateChanged(PortState::Failed);
}

void SerialLink::checkReply()
{
    for (;;) {
        const ReplyAssembler::Result result = m_assembler.take(m_pending);
        switch (result.outcome) {
        case ReplyAssembler::Outcome::Incomplete:
        case ReplyAssembler::Outcome::Stray:
            return;
        case ReplyAssembler::Outcome::Foreign:
            Q_EMIT frameLogged({ LineFrame::Kind::DroppedForeign, result.frame, {} });
            if (result.frame.size() > 2 && quint8(result.frame.at(0)) == m_pending.slaveAddress
                && quint8(result.frame.at(1)) == m_pending.functionCode)
                Q_EMIT malformedReplyDropped();
            else
                Q_EMIT foreignFrameDropped();
            continue;
        case ReplyAssembler::Outcome::Spoiled:
            Q_EMIT spoiledReplyDropped();
            continue;
        case ReplyAssembler::Outcome::Exception:
            Q_EMIT frameLogged({ LineFrame::Kind::ExceptionReply, result.frame, {} });
            ++m_repliesOnConnection;
            Q_EMIT exceptionReceived(result.exceptionCode);
            return;
        case ReplyAssembler::Outcome::Reply:
            break;
        }
        const QByteArray &reply = result.frame;
        const quint8 function = quint8(reply.at(1));
        m_replyReceived = true;
        // A connection that answers ends the outage: the next one starts its back-off from the beginning.
        if (++m_repliesOnConnection == 1)
            m_backoffMs = 0;
        if (function == ModbusFrame::ReadHolding) {
            Q_EMIT replyTaken(quint8(reply.at(0)), false, quint8(reply.at(2)) / 2);
            Q_EMIT readReplyReceived(reply, m_pending, m_portName);
        } else {
            Q_EMIT replyTaken(quint8(reply.at(0)), true, ModbusFrame::word(reply, 4));
            Q_EMIT writeReplyReceived(reply);
        }
        Q_EMIT replyHandled();
        return;
    }
}

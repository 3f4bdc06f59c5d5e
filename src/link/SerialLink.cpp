#include "link/SerialLink.h"

#include "link/ModbusFrame.h"

#include <QLoggingCategory>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

Q_LOGGING_CATEGORY(lcLink, "cellvane.link")

SerialLink::SerialLink(QObject *parent)
    : QObject(parent)
{
    m_port.setObjectName(QStringLiteral("ComPort1"));
    m_portName = QStringLiteral("COM1");
    m_port.setReadBufferSize(65534);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::ComPort1RxChar);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::ComPort1Error);
}

SerialLink::~SerialLink()
{
    // No signals into a half-destroyed owner.
    m_port.disconnect(this);
}

const QStringList &SerialLink::baudRates()
{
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
    const QString trimmed = text.trimmed();
    return baudRates().contains(trimmed) ? trimmed.toInt() : 9600;
}

void SerialLink::close()
{
    if (!m_port.isOpen())
        return;
    m_port.close();
    Q_EMIT portStateChanged(m_portName + QStringLiteral(":Close!"));
}

bool SerialLink::openDevicePort(const QString &name, qint32 baudRate)
{
    close();
    m_portName = name;
    m_port.setPortName(name);
    m_port.setBaudRate(baudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_openError = QSerialPort::NoError;
    m_openErrorText.clear();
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
    Q_EMIT portStateChanged(m_portName + QStringLiteral(":Open!"));
    return true;
}

void SerialLink::enableRs485()
{
#ifdef Q_OS_LINUX
    // RTS raised only while sending; adapters that switch by themselves and pseudo-terminals refuse this.
    serial_rs485 rs485 {};
    if (::ioctl(int(m_port.handle()), TIOCGRS485, &rs485) == 0) {
        rs485.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs485.flags &= ~SER_RS485_RTS_AFTER_SEND;
        if (::ioctl(int(m_port.handle()), TIOCSRS485, &rs485) != 0)
            qCDebug(lcLink) << "RS-485 mode not available on" << m_portName;
    }
#endif
}

void SerialLink::setExpectedLength(int length)
{
    m_pending.expectedLength = length;
}

void SerialLink::writeFrame(const QByteArray &frame)
{
    if (!m_port.isOpen())
        return;
    m_port.write(frame);
    m_port.flush();
}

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
    const QByteArray frame = ModbusFrame::readRequest(address, startRegister, count);
    writeFrame(frame);
    Q_EMIT logLine(m_portName + QStringLiteral(" Send : ") + ModbusFrame::frameHexText(frame),
                   LogColor::Blue);
}

void SerialLink::sendWriteRequest(quint8 functionCode, quint16 reg, quint16 count, quint8 address,
                                  quint16 value)
{
    m_assembler.clear();
    setPending(functionCode, reg, count, address);
    const QByteArray frame = ModbusFrame::writeRequest(address, reg, value);
    writeFrame(frame);
    Q_EMIT logLine(m_portName + QStringLiteral(" Send Write: ") + ModbusFrame::frameHexText(frame),
                   LogColor::Red);
}

void SerialLink::sendSetFrame(quint8 address, quint16 startRegister, const QByteArray &payload)
{
    setPending(ModbusFrame::WriteMultiple, startRegister, quint16(payload.size() / 2), address);
    const QByteArray frame = ModbusFrame::setFrame(address, startRegister, payload);
    writeFrame(frame);
    Q_EMIT logLine(m_portName + QStringLiteral(":Set>>"), LogColor::None);
    Q_EMIT logLine(ModbusFrame::frameHexText(frame), LogColor::None);
}

void SerialLink::ComPort1RxChar()
{
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty())
        return;
    m_assembler.append(bytes);
    Q_EMIT logLine(m_portName + QStringLiteral(":Receive<<") + ModbusFrame::frameHexText(bytes),
                   LogColor::Green);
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
    Q_EMIT portStateChanged(m_portName + QStringLiteral(":Error!"));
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
            Q_EMIT logLine(m_portName + QStringLiteral(":Dropped, not the reply awaited: ")
                               + ModbusFrame::frameHexText(result.frame),
                           LogColor::Red);
            Q_EMIT foreignFrameDropped();
            continue;
        case ReplyAssembler::Outcome::Spoiled:
            Q_EMIT spoiledReplyDropped();
            continue;
        case ReplyAssembler::Outcome::Exception:
            Q_EMIT logLine(m_portName
                               + QStringLiteral(":Exception reply of pack %1: %2")
                                     .arg(quint8(result.frame.at(0)))
                                     .arg(ReplyAssembler::exceptionText(result.exceptionCode)),
                           LogColor::Red);
            Q_EMIT exceptionReceived(result.exceptionCode);
            return;
        case ReplyAssembler::Outcome::Reply:
            break;
        }
        const QByteArray &reply = result.frame;
        const quint8 function = quint8(reply.at(1));
        m_replyReceived = true;
        if (function == ModbusFrame::ReadHolding) {
            Q_EMIT statusMessage(QStringLiteral("Read Pack %1 Data %2 count ")
                                     .arg(quint8(reply.at(0)))
                                     .arg(quint8(reply.at(2)) / 2));
            Q_EMIT readReplyReceived(reply, m_pending, m_portName);
        } else {
            Q_EMIT statusMessage(QStringLiteral("Write Pack %1 Data %2 count ")
                                     .arg(quint8(reply.at(0)))
                                     .arg(ModbusFrame::word(reply, 4)));
            Q_EMIT writeReplyReceived(reply);
        }
        Q_EMIT replyHandled();
        return;
    }
}

#pragma once

#include "link/LogColor.h"
#include "link/PendingRequest.h"
#include "link/ReplyAssembler.h"

#include <QObject>
#include <QSerialPort>

// The one serial port of the program (ComPort1), the request in flight and the reply assembly.
// Sends frames, collects bytes, recognises the reply to the request in flight and dispatches it.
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

    // Closes the port, sets name and rate, opens it; true when it is open afterwards.
    bool openDevicePort(const QString &name, qint32 baudRate);
    void close();
    bool isOpen() const { return m_port.isOpen(); }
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
    void logLine(const QString &text, LogColor color);
    void portStateChanged(const QString &text);
    void statusMessage(const QString &text);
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

private:
    void ComPort1RxChar();
    void ComPort1Error(QSerialPort::SerialPortError error);
    void setPending(quint8 functionCode, quint16 startRegister, quint16 count, quint8 address);
    void writeFrame(const QByteArray &frame);
    void enableRs485();

    // A child, so that it moves along when the link is handed to a thread of its own.
    QSerialPort m_port { this };
    QString m_portName;
    ReplyAssembler m_assembler;
    PendingRequest m_pending;
    bool m_replyReceived = false;
    QSerialPort::SerialPortError m_openError = QSerialPort::NoError;
    QString m_openErrorText;
};

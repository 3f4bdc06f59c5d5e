#pragma once

#include <QObject>
#include <QString>
#include <atomic>

class SerialLink;

// Request transactions: send, then wait for the reply with the window still handling events.
class Transactions : public QObject
{
    Q_OBJECT
public:
    struct WaitTexts
    {
        QString success; // LabelBar and status panel 3
        QString timeoutLog; // red log line
        QString timeoutLabel; // LabelBar
        QString timeoutPanel; // status panel 3
    };

    explicit Transactions(SerialLink &link, QObject *parent = nullptr);

    void setReadTimeout(int ms) { m_readTimeout = ms; }
    void setWriteTimeout(int ms) { m_writeTimeout = ms; }
    int readTimeout() const { return m_readTimeout; }
    int writeTimeout() const { return m_writeTimeout; }

    // Entered right after a request was sent and ReplyReceived cleared. Ends on the reply, the time-out or
    // Closing. Returns whether the reply arrived.
    bool WaitForReply(int timeoutMs, const WaitTexts &texts);
    // port/packId name the ticked pack in the time-out texts.
    bool ReadAndWait(quint16 startRegister, quint16 count, int expectedLength, quint8 address,
                     const QString &port, const QString &packId);
    bool WriteAndWait(quint16 reg, quint8 address, quint16 value, const QString &port, const QString &packId);

    // Lets the line's events run for this long (replies that come meanwhile are handled as late ones).
    // Returns false when Closing ended it.
    bool Pause(int ms);

    static WaitTexts readTexts(const QString &port, const QString &packId);
    static WaitTexts writeTexts(const QString &port, const QString &packId);

    // The operator confirmed quitting: every wait ends at once. Any thread.
    void setClosing();
    bool closing() const { return m_closing; }
    bool waiting() const { return m_depth > 0; }

Q_SIGNALS:
    void status(const QString &labelBar, const QString &panel3);
    void closingSet();

private:
    // A nested event loop for ms, ended early by Closing and, with untilReply, by the reply.
    void idle(int ms, bool untilReply);

    SerialLink &m_link;
    int m_readTimeout = 500;
    int m_writeTimeout = 500;
    int m_depth = 0;
    std::atomic<bool> m_closing { false };
};

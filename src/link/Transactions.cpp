/*
 * Turns the event-driven link into calls that return once the reply is in or the time is up.
 * ReadAndWait and WriteAndWait send through SerialLink, clear its reply flag and enter
 * WaitForReply, which runs a nested event loop in idle; the link raises the flag and ends that
 * loop through replyHandled. Other handlers run there too, so a caller's state may have changed
 * when a wait returns.
 */
#include "link/Transactions.h"

#include "link/ModbusFrame.h"
#include "link/SerialLink.h"

#include <QEventLoop>
#include <QTimer>

Transactions::Transactions(SerialLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
}

void Transactions::setClosing()
{
    // Set before the signal, so a wait woken by closingSet finds it true.
    m_closing = true;
    Q_EMIT closingSet();
}

void Transactions::idle(int ms, bool untilReply)
{
    // The processor idles here; the deadline, Closing (and the reply, when awaited) end the wait, and
    // other handlers may still run nested inside it.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may fire early; the time must have passed in full.
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (untilReply)
        connect(&m_link, &SerialLink::replyHandled, &loop, &QEventLoop::quit);
    connect(this, &Transactions::closingSet, &loop, &QEventLoop::quit);
    deadline.start(qMax(0, ms));
    // A depth, not a flag: a handler run inside exec may start another wait, and waiting() must
    // hold until the outermost ends.
    ++m_depth;
    loop.exec();
    --m_depth;
}

bool Transactions::WaitForReply(int timeoutMs, const WaitTexts &texts)
{
    // A reply already flagged needs no loop. The extra millisecond puts the end past the limit:
    // 500 waits 501.
    if (!m_link.replyReceived() && !m_closing)
        idle(timeoutMs + 1, true);
    // On closing no status or time-out text goes out, but the result still tells whether the reply
    // came.
    if (m_closing)
        return m_link.replyReceived();
    if (m_link.replyReceived()) {
        Q_EMIT status(texts.success, texts.success);
        return true;
    }
    Q_EMIT m_link.logLine(texts.timeoutLog, LogColor::Red);
    Q_EMIT status(texts.timeoutLabel, texts.timeoutPanel);
    return false;
}

bool Transactions::Pause(int ms)
{
    if (m_closing)
        return false;
    idle(ms, false);
    return !m_closing;
}

Transactions::WaitTexts Transactions::readTexts(const QString &port, const QString &packId)
{
    return { QStringLiteral("Read Data OK"),
             port + QStringLiteral(":Receive<<    ") + packId + QStringLiteral(":State_Query_Overtime"),
             QStringLiteral("Read Data OverTime"), packId + QStringLiteral("Read Data OverTime") };
}

Transactions::WaitTexts Transactions::writeTexts(const QString &port, const QString &packId)
{
    return { QStringLiteral("Write Data OK"),
             port + QStringLiteral(":Receive<<    ") + packId + QStringLiteral(":Write_Data_Overtime"),
             QStringLiteral(" Write Data OverTime"), packId + QStringLiteral(" Write Data OverTime") };
}

bool Transactions::ReadAndWait(quint16 startRegister, quint16 count, int expectedLength, quint8 address,
                               const QString &port, const QString &packId)
{
    m_link.setExpectedLength(expectedLength);
    m_link.sendReadRequest(ModbusFrame::ReadHolding, startRegister, count, address);
    // A flag left from an earlier reply would end the wait at once as a success.
    m_link.clearReplyReceived();
    return WaitForReply(m_readTimeout, readTexts(port, packId));
}

bool Transactions::WriteAndWait(quint16 reg, quint8 address, quint16 value, const QString &port,
                                const QString &packId)
{
    // setPending replaces this with ModbusFrame::WriteReplyLength, because the function is
    // WriteMultiple.
    m_link.setExpectedLength(8);
    m_link.sendWriteRequest(ModbusFrame::WriteMultiple, reg, 1, address, value);
    m_link.clearReplyReceived();
    return WaitForReply(m_writeTimeout, writeTexts(port, packId));
}

#pragma once

#include "link/PendingRequest.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One request to one pack on one port, with what it is for (so that a front end can tell its end as it
// wishes).
struct ExchangeRequest
{
    enum class Purpose {
        Command, // a single-pack command of the operator's
        LivePoll, // the live values of a monitoring round
        Identity, // the identity read of a monitoring round
        Probe, // a search's probe of an address
        Record, // one stored record of a download
    };

    enum class Kind {
        Read, // function 3, waits for the reply
        Write, // function 16 of one register, waits for the echo
        Set, // function 16 of several registers, sent without waiting
        Open, // nothing sent: the port opened at the chosen rate
    };

    Kind kind = Kind::Read;
    QString port;
    quint8 address = 0;
    quint16 start = 0;
    quint16 count = 0; // registers read
    quint16 value = 0; // the register written
    QByteArray payload; // two bytes per register set
    int timeoutMs = 500;
    Purpose purpose = Purpose::Command;
    QString packId; // the pack as the operator names it ("3")
    // Live polls: this poll's number in a row of time-outs (1 after an answer); records: the retries so far.
    int attempt = 0;

    static ExchangeRequest read(const QString &port, quint8 address, quint16 start, quint16 count,
                                int timeoutMs, const QString &packId, Purpose purpose = Purpose::Command,
                                int attempt = 0)
    {
        return { Kind::Read, port, address, start, count, 0, {}, timeoutMs, purpose, packId, attempt };
    }
    static ExchangeRequest write(const QString &port, quint8 address, quint16 reg, quint16 value,
                                 int timeoutMs, const QString &packId)
    {
        return { Kind::Write, port, address, reg, 1, value, {}, timeoutMs, Purpose::Command, packId, 0 };
    }
    static ExchangeRequest open(const QString &port)
    {
        return { Kind::Open, port, 0, 0, 0, 0, {}, 0, Purpose::Command, {}, 0 };
    }
    static ExchangeRequest set(const QString &port, quint8 address, quint16 start, const QByteArray &payload)
    {
        return { Kind::Set,        port, address, start, quint16(payload.size() / 2), 0, payload, 0,
                 Purpose::Command, {},   0 };
    }
    // A read or a write: a request whose reply is awaited.
    bool awaitsReply() const { return kind == Kind::Read || kind == Kind::Write; }
};

struct ExchangeResult
{
    bool portOpen = false;
    QString portError; // why the port could not be opened
    bool accessDenied = false; // ... because the user lacks the rights to it
    bool replied = false;
    // The wait for the reply ran its whole time (not ended by quitting).
    bool timedOut = false;
    QByteArray reply; // the whole reply frame when replied
    quint8 exceptionCode
        = 0; // the pack refused the request with this MODBUS exception (the wait still ran out)
    PendingRequest request;
    // For the link figures: request sent to reply taken, the awaited reply seen with a spoiled CRC, and
    // CRC-valid frames of another address or function dropped during the wait.
    qint64 replyUs = 0;
    bool corruptReply = false;
    // A CRC-valid frame of the pack and function awaited whose byte count was not the one asked for.
    bool malformedReply = false;
    int foreignFrames = 0;
    // Never sent: the monitoring round it belonged to was called off, or its port could not be opened.
    bool dropped = false;
};

Q_DECLARE_METATYPE(ExchangeRequest)
Q_DECLARE_METATYPE(ExchangeResult)

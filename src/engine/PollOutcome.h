#pragma once

#include <QMetaType>
#include <QtGlobal>

struct ExchangeResult;

// How one request to a pack ended, by its cause: what the operator is told when a pack is in trouble.
struct PollOutcome
{
    enum class Kind {
        Replied,
        NoAnswer, // nothing usable came in time
        BadCrc, // the reply came spoiled
        Exception, // the pack refused the request (exceptionCode)
        Malformed, // a reply of another byte count than asked for
        ForeignReply, // only frames of another address or function came
        PortUnavailable, // never sent: the port could not be opened
    };

    Kind kind = Kind::Replied;
    quint8 exceptionCode = 0;

    static PollOutcome of(const ExchangeResult &result);
    bool failed() const { return kind != Kind::Replied; }

    friend bool operator==(const PollOutcome &, const PollOutcome &) = default;
};

Q_DECLARE_METATYPE(PollOutcome)

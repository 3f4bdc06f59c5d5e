#pragma once

#include "link/PendingRequest.h"

#include <QByteArray>
#include <QString>

// Collects received bytes (RxByteList) and finds the reply to the request in flight.
// Fed with bytes, independent of any port, so split, joined and noisy input can be tested directly.
class ReplyAssembler
{
public:
    enum class Outcome {
        Incomplete, // nothing usable yet
        Reply, // `frame` is the reply to the request in flight
        Foreign, // a CRC-valid frame of another address or function was dropped; look again
        Exception, // an exception reply to the request in flight was taken out
        Stray, // bytes with no request in flight were dropped
    };
    struct Result
    {
        Outcome outcome = Outcome::Incomplete;
        QByteArray frame;
        quint8 exceptionCode = 0;
    };

    ReplyAssembler();

    void clear() { m_bytes.clear(); }
    void append(const QByteArray &bytes) { m_bytes.append(bytes); }
    int size() const { return int(m_bytes.size()); }
    const QByteArray &bytes() const { return m_bytes; }

    // Takes out at most one frame. Call again after Foreign: more may follow.
    Result take(const PendingRequest &request);

    static QString exceptionText(quint8 code);

private:
    bool isReplyAt(int offset, const PendingRequest &request) const;
    int foreignFrameAt(int offset) const;

    QByteArray m_bytes;
};

#pragma once

#include "link/PendingRequest.h"

#include <QByteArray>
#include <QString>
#include <vector>

// Collects received bytes (RxByteList) and finds the reply to the request in flight.
// Fed with bytes, independent of any port, so split, joined and noisy input can be tested directly.
// Every received byte is looked at a bounded number of times: bytes that can no longer begin the reply
// awaited or another frame are dropped as soon as that is known, so a line streaming noise costs the
// same per byte after an hour as after a second.
class ReplyAssembler
{
public:
    enum class Outcome {
        Incomplete, // nothing usable yet
        Reply, // `frame` is the reply to the request in flight
        Foreign, // a CRC-valid frame of another address or function was dropped; look again
        // `frame` has the shape of the reply awaited but its CRC fails: the pack answered, the line spoiled
        // it. Its bytes stay, as the reply may still begin inside them; look again.
        Spoiled,
        Exception, // an exception reply to the request in flight was taken out
        Stray, // bytes with no request in flight were dropped
    };
    struct Result
    {
        Outcome outcome = Outcome::Incomplete;
        QByteArray frame;
        quint8 exceptionCode = 0;
    };

    // The longest MODBUS RTU frame; a longer one is never recognised.
    static constexpr int MaxFrameLength = 256;
    // Bytes kept at most; beyond that the oldest give way. After take() the buffer holds no more than
    // one frame's worth; the margin covers bytes appended between two looks.
    static constexpr int MaxBytes = 4 * MaxFrameLength;

    ReplyAssembler();

    void clear();
    void append(const QByteArray &bytes);
    int size() const { return int(m_bytes.size()); }
    const QByteArray &bytes() const { return m_bytes; }

    // Takes out at most one frame. Call again after Foreign: more may follow.
    Result take(const PendingRequest &request);

    static QString exceptionText(quint8 code);

private:
    // A byte offset that may still begin the reply awaited or a foreign frame.
    struct Start
    {
        int offset = 0;
        bool reply = true; // may still begin the reply awaited
        bool foreign = true; // may still begin a foreign frame
        int decideAt = 0; // nothing new can be learnt about it before the buffer holds this many bytes
    };
    enum class Found { Nothing, Reply, Spoiled, Foreign };
    struct Look
    {
        Found found = Found::Nothing;
        int length = 0;
    };

    // Looks at the frames `start` may begin, with the bytes there are; rules out what cannot be.
    Look lookAt(Start &start, const PendingRequest &request) const;
    // The reply awaited at offset: Reply or Spoiled with its length once it is all there, Nothing with
    // length 0 when it cannot be there, or with minus the bytes needed to tell when it may still come.
    Look replyAt(int offset, const PendingRequest &request) const;
    // Length of a CRC-valid function 3 or 16 frame (or exception frame) at offset: 0 when there is
    // none, -1 when one may still come.
    int foreignFrameAt(int offset) const;
    Result takeOut(int offset, int length, Found found, const PendingRequest &request);
    // Drops the first `count` bytes and the starts among them.
    void dropFront(int count);

    QByteArray m_bytes;
    // Offsets below m_scanned have been looked at; of these, only the ones in m_open may begin a frame.
    int m_scanned = 0;
    std::vector<Start> m_open;
    // What the scan so far was looking for; another request is looked for from the first byte again.
    PendingRequest m_scannedFor;
};

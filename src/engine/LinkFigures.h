#pragma once

#include "engine/PollOutcome.h"

#include <QMetaType>
#include <QString>
#include <optional>

// How one pack's link fared since the last reset: what the overview's columns and `monitor --stats` show.
// A live poll sent ends in exactly one of: a reply, an exception reply (the pack refused the request), a
// CRC error (the reply came spoiled), a malformed reply (its byte count is not the one asked for) or a
// time-out (nothing usable came). A poll never sent because the port could not be opened is no poll.
struct LinkFigures
{
    quint64 polls = 0;
    quint64 replies = 0;
    quint64 timeouts = 0;
    quint64 crcErrors = 0;
    quint64 exceptions = 0;
    quint8 lastExceptionCode = 0;
    quint64 malformed = 0;
    // Polls due while the port could not be opened.
    quint64 portUnavailable = 0;
    // CRC-valid frames of another address or function that came while this pack was awaited.
    quint64 foreignFrames = 0;
    // From the request sent to the reply taken, over the answered polls; none before the first reply.
    std::optional<qint64> medianUs;
    std::optional<qint64> highestUs;
    // How the last poll ended.
    PollOutcome last;

    // "12.3" (ms, one decimal), "-" when there is none.
    static QString msText(const std::optional<qint64> &us);

    friend bool operator==(const LinkFigures &, const LinkFigures &) = default;
};

Q_DECLARE_METATYPE(LinkFigures)

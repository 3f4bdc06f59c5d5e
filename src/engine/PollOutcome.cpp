/*
 * Reduces an exchange's result to one cause; the checks run in order and the first match wins.
 */
#include "engine/PollOutcome.h"

#include "engine/ExchangeRequest.h"

PollOutcome PollOutcome::of(const ExchangeResult &result)
{
    if (!result.portOpen)
        return { Kind::PortUnavailable };
    if (result.replied)
        return { Kind::Replied };
    if (result.exceptionCode != 0)
        return { Kind::Exception, result.exceptionCode };
    if (result.corruptReply)
        return { Kind::BadCrc };
    if (result.malformedReply)
        return { Kind::Malformed };
    // Two foreign frames along with a spoiled reply have already given BadCrc above.
    if (result.foreignFrames > 0)
        return { Kind::ForeignReply };
    return { Kind::NoAnswer };
}

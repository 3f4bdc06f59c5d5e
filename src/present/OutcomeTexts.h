#pragma once

#include "base/MessagePair.h"
#include "engine/PollOutcome.h"
#include "engine/SearchSummary.h"

// How a request to a pack ended and what a search found, in both languages, as the window, the log and the
// command line tell them.
namespace OutcomeTexts {

// "no answer", "bad CRC", "exception 02 (illegal data address)", ...
MessagePair outcome(const PollOutcome &outcome);
// One line per port: "COM3: 2 found (1, 3), answered with errors at 4 (bad CRC), 13 silent".
MessagePair searchPort(const SearchSummary::Port &port);
// The whole search in a line: "3 found, 2 answered with errors, 27 silent".
MessagePair searchShort(const SearchSummary &summary);

} // namespace OutcomeTexts

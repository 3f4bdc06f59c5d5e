/*
 * Sorts a search's probe outcomes into one entry per port, created when its name first comes up;
 * silent addresses are only counted, while troubled ones keep their outcome.
 */
#include "engine/SearchSummary.h"

SearchSummary::Port &SearchSummary::port(const QString &name)
{
    for (Port &known : ports) {
        if (known.name == name)
            return known;
    }
    // Appending may move the entries, so a reference from an earlier call must not be kept across
    // this one.
    ports.append(Port { name, {}, {}, 0, {} });
    return ports.last();
}

void SearchSummary::probed(const QString &name, int address, const PollOutcome &outcome,
                           const QString &portError)
{
    Port &entry = port(name);
    switch (outcome.kind) {
    case PollOutcome::Kind::Replied:
        entry.found << address;
        break;
    case PollOutcome::Kind::NoAnswer:
        ++entry.silent;
        break;
    case PollOutcome::Kind::PortUnavailable:
        entry.portError = portError;
        break;
    case PollOutcome::Kind::BadCrc:
    case PollOutcome::Kind::Exception:
    case PollOutcome::Kind::Malformed:
    case PollOutcome::Kind::ForeignReply:
        entry.troubled.append({ address, outcome });
        break;
    }
}

bool SearchSummary::anyTrouble() const
{
    // Silent addresses alone are no trouble.
    for (const Port &entry : ports) {
        if (!entry.troubled.isEmpty() || !entry.portError.isEmpty())
            return true;
    }
    return false;
}

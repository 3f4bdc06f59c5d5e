/*
 * Turns the result of each poll into counters per pack and reads them back as LinkFigures.
 * PollOutcome::of names the one cause a poll ended by, so a poll adds to a single outcome counter,
 * and an answered one also enters a histogram of reply times. The median is not stored: figures()
 * works it out from the histogram on a copy of the counters.
 */
#include "engine/LinkStatistics.h"

#include "engine/ExchangeRequest.h"

QString LinkFigures::msText(const std::optional<qint64> &us)
{
    if (!us)
        return QStringLiteral("-");
    return QString::number(double(*us) / 1000.0, 'f', 1);
}

void LinkStatistics::record(const QString &port, const QString &pack, const ExchangeResult &result)
{
    Pack &entry = m_packs[{ port, pack }];
    LinkFigures &counts = entry.counts;
    const PollOutcome outcome = PollOutcome::of(result);
    counts.last = outcome;
    if (outcome.kind == PollOutcome::Kind::PortUnavailable) {
        ++counts.portUnavailable;
        return;
    }
    ++counts.polls;
    counts.foreignFrames += quint64(qMax(0, result.foreignFrames));
    switch (outcome.kind) {
    case PollOutcome::Kind::Replied:
        ++counts.replies;
        // Integer division picks the step: 12345 us falls into step 123, which covers 12300 to
        // 12399 us.
        ++entry.replySteps[result.replyUs / StepUs];
        counts.highestUs = qMax(counts.highestUs.value_or(0), result.replyUs);
        break;
    case PollOutcome::Kind::Exception:
        ++counts.exceptions;
        counts.lastExceptionCode = outcome.exceptionCode;
        break;
    case PollOutcome::Kind::BadCrc:
        ++counts.crcErrors;
        break;
    case PollOutcome::Kind::Malformed:
        ++counts.malformed;
        break;
    // Frames of others only: nothing of ours came, a time-out.
    case PollOutcome::Kind::ForeignReply:
    case PollOutcome::Kind::NoAnswer:
    case PollOutcome::Kind::PortUnavailable:
        ++counts.timeouts;
        break;
    }
}

LinkFigures LinkStatistics::figures(const QString &port, const QString &pack) const
{
    const auto found = m_packs.find({ port, pack });
    if (found == m_packs.end())
        return {};
    LinkFigures figures = found->second.counts;
    // The lower median of the answered polls.
    const quint64 middle = (figures.replies + 1) / 2;
    // Four replies in steps 120, 123, 123 and 130 make middle 2; the running count reaches it at
    // step 123, so the median is 12300 us. Without replies the histogram is empty and medianUs
    // stays unset.
    quint64 seen = 0;
    for (const auto &[step, count] : found->second.replySteps) {
        seen += count;
        if (seen >= middle) {
            figures.medianUs = step * StepUs;
            break;
        }
    }
    return figures;
}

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
    if (!result.portOpen) {
        ++counts.portUnavailable;
        return;
    }
    ++counts.polls;
    counts.foreignFrames += quint64(qMax(0, result.foreignFrames));
    if (result.replied) {
        ++counts.replies;
        ++entry.replySteps[result.replyUs / StepUs];
        counts.highestUs = qMax(counts.highestUs.value_or(0), result.replyUs);
    } else if (result.exceptionCode != 0) {
        ++counts.exceptions;
        counts.lastExceptionCode = result.exceptionCode;
    } else if (result.corruptReply) {
        ++counts.crcErrors;
    } else if (result.malformedReply) {
        ++counts.malformed;
    } else {
        ++counts.timeouts;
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

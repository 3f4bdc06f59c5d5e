#pragma once

#include "engine/LinkFigures.h"
#include <QString>
#include <map>
#include <utility>

struct ExchangeResult;

// The link figures of every polled pack, counted by the engine from the live polls' results.
class LinkStatistics
{
public:
    void record(const QString &port, const QString &pack, const ExchangeResult &result);
    LinkFigures figures(const QString &port, const QString &pack) const;
    void reset() { m_packs.clear(); }

private:
    // Reply times are kept as a histogram of 0.1 ms steps, so a run of weeks costs a few hundred entries
    // per pack and the median stays exact to the step.
    static constexpr qint64 StepUs = 100;
    struct Pack
    {
        LinkFigures counts;
        std::map<qint64, quint64> replySteps;
    };

    std::map<std::pair<QString, QString>, Pack> m_packs;
};

#pragma once

// The engine on its own, with no window, against the simulator's pseudo-terminals, with short waits.
#include "engine/Engine.h"
#include "engine/ExchangeReply.h"
#include "sim/PackSimulator.h"
#include "tests/AwaitTask.h"

#include <QSqlQuery>
#include <QTemporaryDir>

struct EngineFixture
{
    EngineFixture()
    {
        sim.setAdvanceInterval(0);
        TimingSettings timing;
        timing.pollCycle = 1;
        timing.initTimeout = 200;
        timing.stateQueryTimeout = 300;
        timing.setParametersTimeout = 300;
        engine.setTiming(timing);
        // Told from the links' threads; kept in the test's.
        QObject::connect(&engine, &Engine::frameLogged, &engine,
                         [this](const QString &, const LineFrame &frame) { frames << frame; });
    }
    QString dir() const { return m_dir.path() + QLatin1Char('/'); }
    QStringList column(const QString &sql)
    {
        QSqlQuery q(engine.database()->connection());
        q.exec(sql);
        QStringList values;
        while (q.next())
            values << q.value(0).toString();
        return values;
    }
    // One request, as a command sends it, to its end.
    ExchangeResult exchange(const ExchangeRequest &request)
    {
        return finish(ExchangeReply::send(engine, request, &engine));
    }
    qsizetype framesOf(LineFrame::Kind kind) const
    {
        return std::count_if(frames.cbegin(), frames.cend(),
                             [kind](const LineFrame &f) { return f.kind == kind; });
    }

    QTemporaryDir m_dir;
    PackSimulator sim;
    // Before the engine: its end still delivers the frames told last.
    QList<LineFrame> frames;
    Engine engine { dir() };
};

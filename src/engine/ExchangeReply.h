#pragma once

#include "base/Task.h"
#include "engine/ExchangeRequest.h"

#include <QObject>

class Engine;

// One single-pack request on its way: made in the caller's thread, it sends the request through the engine
// at once (the engine's link queues it, awaits the reply or the time-out) and says finished() there when
// the outcome has come.
class ExchangeReply : public QObject
{
    Q_OBJECT
public:
    ExchangeReply(Engine &engine, const ExchangeRequest &request, QObject *parent = nullptr);

    // Sends the request as a reply that is a child of parent and, awaited, gives its outcome (an empty
    // one when the reply was cancelled).
    static Task<ExchangeResult> send(Engine &engine, ExchangeRequest request, QObject *parent);

    bool isFinished() const { return m_finished; }
    const ExchangeResult &result() const { return m_result; }
    // Ends it now without an outcome (the operator is quitting); what the engine still says is ignored.
    void cancel();

Q_SIGNALS:
    void finished();

private:
    void finish(const ExchangeResult &result);

    quint64 m_id = 0;
    bool m_finished = false;
    ExchangeResult m_result;
};

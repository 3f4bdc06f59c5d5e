#include "engine/ExchangeReply.h"

#include "engine/Engine.h"

ExchangeReply::ExchangeReply(Engine &engine, const ExchangeRequest &request, QObject *parent)
    : QObject(parent)
{
    // Connected before the request goes, so that no outcome can come first.
    connect(&engine, &Engine::commandFinished, this, [this](quint64 id, const ExchangeResult &result) {
        if (id == m_id)
            finish(result);
    });
    m_id = engine.submit(request);
}

void ExchangeReply::cancel()
{
    finish({});
}

void ExchangeReply::finish(const ExchangeResult &result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_result = result;
    Q_EMIT finished();
}

Task<ExchangeResult> ExchangeReply::send(Engine &engine, ExchangeRequest request, QObject *parent)
{
    auto *reply = new ExchangeReply(engine, request, parent);
    co_await AwaitFinished<ExchangeReply> { *reply };
    const ExchangeResult result = reply->result();
    // It may be inside its own finished() still.
    reply->deleteLater();
    co_return result;
}

#include "engine/EngineThread.h"

EngineThread::EngineThread(const QString &programDir)
    : m_engine(std::make_unique<Engine>(programDir))
{
    m_thread.setObjectName(QStringLiteral("engine"));
    m_engine->moveToThread(&m_thread);
    m_thread.start();
}

EngineThread::~EngineThread()
{
    // Rows committed and link threads joined in the engine's own thread, where its database lives.
    QMetaObject::invokeMethod(
        m_engine.get(), [this] { m_engine.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

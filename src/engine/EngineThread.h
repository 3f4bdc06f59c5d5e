#pragma once

#include "engine/Engine.h"

#include <QThread>
#include <memory>

// Runs an Engine in a thread of its own for a front end that must stay responsive (the window).
// On destruction the engine shuts down in its thread and the thread ends.
class EngineThread
{
public:
    explicit EngineThread(const QString &programDir);
    ~EngineThread();
    EngineThread(const EngineThread &) = delete;
    EngineThread &operator=(const EngineThread &) = delete;

    // For connecting to its signals and for the calls that are safe from any thread (submit).
    Engine &engine() { return *m_engine; }

    // Runs fn(engine) in the engine's thread, after every call posted before it.
    template<typename Fn> void post(Fn &&fn)
    {
        Engine *engine = m_engine.get();
        QMetaObject::invokeMethod(
            engine, [engine, fn = std::forward<Fn>(fn)]() mutable { fn(*engine); }, Qt::QueuedConnection);
    }
    // The same, waiting for it to have run (for start-up and tests; never while the engine waits on us).
    template<typename Fn> auto call(Fn &&fn)
    {
        Engine *engine = m_engine.get();
        using R = decltype(fn(*engine));
        if constexpr (std::is_void_v<R>) {
            QMetaObject::invokeMethod(
                engine, [engine, &fn] { fn(*engine); }, Qt::BlockingQueuedConnection);
        } else {
            R result {};
            QMetaObject::invokeMethod(
                engine, [engine, &fn, &result] { result = fn(*engine); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

private:
    QThread m_thread;
    std::unique_ptr<Engine> m_engine;
};

#pragma once

#include "base/Task.h"

#include <QTest>
#include <optional>

// Lets the event loop run until the task has ended (or the deadline has passed, which fails the test
// through the value missing) and gives its value.
template<typename T> T finish(Task<T> task, int timeoutMs = 60000)
{
    std::optional<T> value;
    const auto awaiting = [&]() -> Task<> { value.emplace(co_await std::move(task)); };
    const Task<> running = awaiting();
    if (!QTest::qWaitFor([&] { return value.has_value(); }, timeoutMs))
        qFatal("a task did not end within %d ms", timeoutMs);
    return std::move(*value);
}

inline void finish(Task<> task, int timeoutMs = 60000)
{
    bool done = false;
    const auto awaiting = [&]() -> Task<> {
        co_await std::move(task);
        done = true;
    };
    const Task<> running = awaiting();
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs))
        qFatal("a task did not end within %d ms", timeoutMs);
}

#pragma once

#include <QObject>
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

// A piece of work that waits for signals without a loop of its own: a coroutine that runs at once up to
// its first co_await and goes on when what it awaits has finished. Awaited, it hands its value to the
// caller; dropped unawaited, it runs to its end on its own and frees itself.
//
// Coroutine parameters are taken by value: one started from a slot outlives the slot's arguments.
template<typename T = void> class Task;

namespace TaskDetail {

struct PromiseBase
{
    std::coroutine_handle<> continuation;
    bool detached = false;

    std::suspend_never initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }

    template<typename Promise> struct Final
    {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept
        {
            PromiseBase &promise = self.promise();
            if (promise.continuation)
                return promise.continuation;
            if (promise.detached)
                self.destroy();
            return std::noop_coroutine();
        }
        void await_resume() noexcept { }
    };
};

template<typename T> struct Promise : PromiseBase
{
    std::optional<T> value;
    Task<T> get_return_object();
    Final<Promise> final_suspend() noexcept { return {}; }
    template<typename V> void return_value(V &&v) { value.emplace(std::forward<V>(v)); }
};

template<> struct Promise<void> : PromiseBase
{
    Task<void> get_return_object();
    Final<Promise> final_suspend() noexcept { return {}; }
    void return_void() noexcept { }
};

} // namespace TaskDetail

template<typename T> class [[nodiscard]] Task
{
public:
    using promise_type = TaskDetail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle handle)
        : m_handle(handle)
    {
    }
    Task(Task &&other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    Task &operator=(Task &&) = delete;
    ~Task()
    {
        if (!m_handle)
            return;
        if (m_handle.done())
            m_handle.destroy();
        else
            m_handle.promise().detached = true;
    }

    bool await_ready() const noexcept { return m_handle.done(); }
    void await_suspend(std::coroutine_handle<> caller) noexcept { m_handle.promise().continuation = caller; }
    T await_resume()
    {
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_handle.promise().value);
    }

private:
    Handle m_handle;
};

template<typename T> Task<T> TaskDetail::Promise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<Promise>::from_promise(*this));
}

inline Task<void> TaskDetail::Promise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<Promise>::from_promise(*this));
}

// Awaits an object that says isFinished() and signals finished(): the coroutine goes on when it finishes.
// One destroyed unfinished never resumes the coroutine (its owner is gone with it).
template<typename Reply> struct AwaitFinished
{
    Reply &reply;
    bool await_ready() const { return reply.isFinished(); }
    void await_suspend(std::coroutine_handle<> caller)
    {
        QObject::connect(
            &reply, &Reply::finished, &reply, [caller] { caller.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const { }
};

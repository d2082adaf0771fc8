#pragma once
// The shared state behind TaskCompletionSource, the dispatcher's items, semaphore waiters and
// delays: completed once from any thread, awaited by any number of coroutines, each resumed
// according to the context it suspended in (see ResumeContext.h).
#include "platform/threading/ResumeContext.h"

#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace platform::threading::detail {

class CompletionCore {
public:
    CompletionCore() = default;
    CompletionCore(const CompletionCore&) = delete;
    CompletionCore& operator=(const CompletionCore&) = delete;

    bool IsDone() const
    {
        std::lock_guard lock(_mutex);
        return _done;
    }

    // Registers `handle` to be resumed on completion; false when already complete (the caller
    // then simply continues).
    bool Suspend(std::coroutine_handle<> handle)
    {
        auto context = ResumeContext::Capture();
        std::lock_guard lock(_mutex);
        if (_done)
            return false;
        _waiters.emplace_back(handle, context);
        return true;
    }

    // Calls `callback` once completed (at once, on this thread, when already complete;
    // otherwise on the completing thread).
    void OnCompleted(std::function<void()> callback)
    {
        {
            std::lock_guard lock(_mutex);
            if (!_done) {
                _callbacks.push_back(std::move(callback));
                return;
            }
        }
        callback();
    }

    // Blocks the calling thread until complete.
    void WaitBlocking()
    {
        std::unique_lock lock(_mutex);
        _doneChanged.wait(lock, [this] { return _done; });
    }

    bool TrySetException(std::exception_ptr error)
    {
        return Complete([&] { _error = std::move(error); });
    }

protected:
    template <typename Set>
    bool Complete(Set&& set)
    {
        std::vector<std::pair<std::coroutine_handle<>, ResumeContext>> waiters;
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(_mutex);
            if (_done)
                return false;
            set();
            _done = true;
            waiters.swap(_waiters);
            callbacks.swap(_callbacks);
        }
        _doneChanged.notify_all();
        for (auto& callback : callbacks)
            callback();
        for (auto& [handle, context] : waiters)
            context.Resume(handle);
        return true;
    }

    void RethrowIfFailed() const
    {
        if (_error)
            std::rethrow_exception(_error);
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _doneChanged;
    bool _done = false;
    std::exception_ptr _error;
    std::vector<std::pair<std::coroutine_handle<>, ResumeContext>> _waiters;
    std::vector<std::function<void()>> _callbacks;
};

template <typename T>
class Completion : public CompletionCore {
public:
    bool TrySetResult(T value)
    {
        return Complete([&] { _value.emplace(std::move(value)); });
    }
    // Valid once complete.
    T Result() const
    {
        RethrowIfFailed();
        return *_value;
    }

private:
    std::optional<T> _value;
};

template <>
class Completion<void> : public CompletionCore {
public:
    bool TrySetResult()
    {
        return Complete([] {});
    }
    void Result() const { RethrowIfFailed(); }
};

template <typename T>
struct CompletionAwaiter {
    std::shared_ptr<Completion<T>> state;
    bool await_ready() const { return state->IsDone(); }
    bool await_suspend(std::coroutine_handle<> handle) { return state->Suspend(handle); }
    T await_resume() const { return state->Result(); }
};

template <typename T>
QCoro::Task<T> AwaitCompletion(std::shared_ptr<Completion<T>> state)
{
    // A named awaiter: g++ 12 mishandles temporaries with destructors inside co_await.
    CompletionAwaiter<T> awaiter{std::move(state)};
    co_return co_await awaiter;
}

template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {
    using type = T;
};

} // namespace platform::threading::detail

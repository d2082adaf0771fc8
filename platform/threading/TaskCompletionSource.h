#pragma once
// TaskCompletionSource<T>: a task that someone else completes. Only the first answer counts
// (TrySetResult, TrySetException, TrySetCanceled answer whether theirs was it); answering is
// safe from any thread. Task() may be awaited any number of times, on the UI thread, on a
// thread with an event loop (resumed there) or on any other thread (resumed on the answering
// thread). Copies share the same task.
#include "platform/foundation/Error.h"
#include "platform/threading/Completion.h"

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::threading {

template <typename T = void>
class TaskCompletionSource {
public:
    TaskCompletionSource() : _state(std::make_shared<detail::Completion<T>>()) {}

    template <typename V = T>
        requires(!std::is_void_v<V>)
    bool TrySetResult(std::type_identity_t<V> value) const
    {
        return _state->TrySetResult(std::move(value));
    }
    template <typename V = T>
        requires std::is_void_v<V>
    bool TrySetResult() const
    {
        return _state->TrySetResult();
    }
    bool TrySetException(std::exception_ptr error) const
    {
        if (!error)
            throw ArgumentNullException(QStringLiteral("error"));
        return _state->TrySetException(std::move(error));
    }
    bool TrySetCanceled() const
    {
        return _state->TrySetException(std::make_exception_ptr(OperationCanceledException()));
    }

    bool IsCompleted() const { return _state->IsDone(); }

    QCoro::Task<T> Task() const { return detail::AwaitCompletion<T>(_state); }

private:
    std::shared_ptr<detail::Completion<T>> _state;
};

} // namespace platform::threading

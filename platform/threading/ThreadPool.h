#pragma once
// Runs blocking work on the thread pool and gives its result to the awaiting coroutine. The
// coroutine resumes on its own thread when that is the UI thread or a thread running an event
// loop, otherwise on the pool thread that did the work (see ResumeContext.h); so it is also
// awaitable from a worker inside BlockingWait. The work's own exception reaches the awaiter
// unchanged.
#include "platform/threading/Completion.h"

#include <QThreadPool>
#include <exception>
#include <memory>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace platform::threading {

class ThreadPool {
public:
    // The pool that platform work runs on (Qt's global pool).
    static QThreadPool* Pool() { return QThreadPool::globalInstance(); }

    template <typename F>
    static auto RunAsync(F work) -> QCoro::Task<std::invoke_result_t<F>>
    {
        return RunAsync(Pool(), std::move(work));
    }

    // The same on another pool (the engine's own threads, say).
    template <typename F>
    static auto RunAsync(QThreadPool* pool, F work) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto state = std::make_shared<detail::Completion<R>>();
        // QThreadPool wants a copyable callable; the work itself may be move-only.
        auto shared = std::make_shared<F>(std::move(work));
        pool->start([shared, state] {
            try {
                if constexpr (std::is_void_v<R>) {
                    (*shared)();
                    state->TrySetResult();
                } else {
                    state->TrySetResult((*shared)());
                }
            } catch (...) {
                state->TrySetException(std::current_exception());
            }
        });
        return detail::AwaitCompletion<R>(std::move(state));
    }
};

} // namespace platform::threading

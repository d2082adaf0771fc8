#pragma once
// Runs blocking work on the thread pool and gives its result to the awaiting coroutine, which
// resumes on its own thread (through that thread's event loop). The work's own exception
// reaches the awaiter unchanged.
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace platform::threading {

namespace detail {
template <typename R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
};
template <>
struct Outcome<void> {
    std::exception_ptr error;
};
} // namespace detail

class ThreadPool {
public:
    // The pool that platform work runs on (Qt's global pool).
    static QThreadPool* Pool() { return QThreadPool::globalInstance(); }

    template <typename F>
    static auto RunAsync(F work) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        auto future = QtConcurrent::run(Pool(), [work = std::move(work)]() mutable {
            detail::Outcome<R> out;
            try {
                if constexpr (std::is_void_v<R>)
                    work();
                else
                    out.value.emplace(work());
            } catch (...) {
                out.error = std::current_exception();
            }
            return out;
        });
        detail::Outcome<R> out = co_await future;
        if (out.error)
            std::rethrow_exception(out.error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*out.value);
    }
};

} // namespace platform::threading

#pragma once
// The engine's own worker threads. Operations run here so that their callbacks (which may block
// on the user) never hold a thread of the shared pool that the rest of the application waits on.
// The awaiting coroutine resumes on its own thread; the work's exception reaches it unchanged.
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace vestrel::detail {

QThreadPool* EnginePool();

template <typename F>
auto RunOnEngine(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<R>, int, R>> value;
        std::exception_ptr error;
    };
    auto future = QtConcurrent::run(EnginePool(), [work = std::move(work)]() mutable {
        Outcome out;
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                out.value.emplace(0);
            } else {
                out.value.emplace(work());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    Outcome out = co_await future;
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*out.value);
}

} // namespace vestrel::detail

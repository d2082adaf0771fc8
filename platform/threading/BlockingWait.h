#pragma once
// Blocking waits for worker threads, and running work on the UI thread from anywhere.
//
// The archive engine calls back on its own threads and those callbacks sometimes need an
// answer from the user: the worker blocks while the UI thread shows a dialog. Blocking the UI
// thread itself would wait for itself, so every blocking form refuses to run there: it logs and
// throws PlatformError(E_IllegalMethodCall).
#include "platform/foundation/Error.h"
#include "platform/threading/Completion.h"
#include "platform/threading/CoreDispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::threading {

namespace detail {
// Throws PlatformError(E_IllegalMethodCall) and logs when called on the UI thread.
void RefuseOnUIThread(const char* what);

template <typename T>
QCoro::Task<void> CompleteFromTask(QCoro::Task<T> task, std::shared_ptr<Completion<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->TrySetResult();
        } else {
            state->TrySetResult(co_await std::move(task));
        }
    } catch (...) {
        state->TrySetException(std::current_exception());
    }
}

// Runs `fn` (here, on the current thread) and moves its outcome into `state`: a plain
// result at once, a coroutine's result when it finishes.
template <typename F, typename T>
void StartInto(F fn, const std::shared_ptr<Completion<T>>& state)
{
    using R = std::invoke_result_t<F&>;
    try {
        if constexpr (IsTask<R>::value) {
            // The coroutine keeps `fn` alive in its own frame until it has finished.
            auto run = [](F f, std::shared_ptr<Completion<T>> s) -> QCoro::Task<void> {
                // Named tasks: g++ 12 mishandles temporaries with destructors inside co_await.
                auto complete = CompleteFromTask<T>(f(), std::move(s));
                co_await std::move(complete);
            };
            run(std::move(fn), state);
        } else if constexpr (std::is_void_v<R>) {
            fn();
            state->TrySetResult();
        } else {
            state->TrySetResult(fn());
        }
    } catch (...) {
        state->TrySetException(std::current_exception());
    }
}

template <typename F>
struct UIResult {
    using R = std::invoke_result_t<F&>;
    using Type = typename std::conditional_t<IsTask<R>::value, IsTask<R>, std::type_identity<R>>::type;
};
} // namespace detail

// Blocks the calling worker thread until `task` has finished, and gives its result or rethrows
// its exception. On a worker that runs a Qt event loop, that loop keeps turning meanwhile (the
// task may need it to resume); on other threads the thread simply sleeps.
template <typename T>
T BlockingWait(QCoro::Task<T> task)
{
    detail::RefuseOnUIThread("BlockingWait");
    auto state = std::make_shared<detail::Completion<T>>();
    QObject* anchor = detail::CurrentThreadAnchor();
    detail::CompleteFromTask<T>(std::move(task), state);
    if (anchor) {
        QPointer<QObject> wake = anchor;
        state->OnCompleted([wake] {
            if (QObject* target = wake.data())
                QMetaObject::invokeMethod(target, [] {}, Qt::QueuedConnection);
        });
        while (!state->IsDone())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        state->WaitBlocking();
    }
    return state->Result();
}

// Runs `fn` on the UI thread (at Normal priority) and blocks the calling worker until it has
// answered: its return value, or for a coroutine its co_returned value once it has finished.
// The exception of `fn` reaches the caller; OperationCanceledException when the dispatcher
// shut down before running it.
template <typename F>
auto RunOnUIThreadAndWait(F fn)
{
    using T = typename detail::UIResult<F>::Type;
    detail::RefuseOnUIThread("RunOnUIThreadAndWait");
    auto state = std::make_shared<detail::Completion<T>>();
    CoreDispatcher::Main()->Post(
        CoreDispatcherPriority::Normal, [fn = std::move(fn), state]() mutable { detail::StartInto(std::move(fn), state); },
        [state] { state->TrySetException(std::make_exception_ptr(OperationCanceledException())); });
    return BlockingWait<T>(detail::AwaitCompletion<T>(std::move(state)));
}

// Runs `fn` on the UI thread and gives its outcome as a task: at once when already on the UI
// thread (a failure then reaches the caller directly), otherwise through the dispatcher queue
// at `priority`. Awaitable anywhere, also fine to hand to BlockingWait on a worker.
template <typename F>
auto RunOnUIThreadAsync(F fn, CoreDispatcherPriority priority = CoreDispatcherPriority::Normal)
    -> QCoro::Task<typename detail::UIResult<F>::Type>
{
    using T = typename detail::UIResult<F>::Type;
    auto state = std::make_shared<detail::Completion<T>>();
    auto dispatcher = CoreDispatcher::Main();
    if (dispatcher->HasThreadAccess())
        detail::StartInto(std::move(fn), state);
    else
        dispatcher->Post(
            priority, [fn = std::move(fn), state]() mutable { detail::StartInto(std::move(fn), state); },
            [state] { state->TrySetException(std::make_exception_ptr(OperationCanceledException())); });
    return detail::AwaitCompletion<T>(std::move(state));
}

} // namespace platform::threading

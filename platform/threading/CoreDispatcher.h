#pragma once
// CoreDispatcher: the work queue of the UI thread (Qt's main thread).
//
// RunAsync(priority, handler) queues `handler` and gives a task that completes once the
// handler has run on the UI thread. When the handler is a coroutine (returns QCoro::Task<...>)
// the task completes when the handler first suspends, not when it finishes; a failure before
// that first suspension fails the task, a later one is logged. The task may be awaited on the
// UI thread, on any thread that runs a Qt event loop (it resumes there) or on other threads
// (it resumes on the UI thread); it may also be dropped unawaited: the handler runs anyway.
//
// Among the items waiting in the queue, higher priorities run first (High, Normal, Low, Idle),
// items of one priority in the order they were queued. Qt's own events (input, paint, timers)
// interleave with the items: each item is one turn of the event loop.
#include "platform/foundation/Error.h"
#include "platform/threading/Completion.h"

#include <QObject>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace platform::threading {

enum class CoreDispatcherPriority { Idle = -2, Low = -1, Normal = 0, High = 1 };

class CoreDispatcher : public std::enable_shared_from_this<CoreDispatcher> {
public:
    // The dispatcher of the UI thread. Needs the QCoreApplication; may be first asked for on
    // any thread.
    static std::shared_ptr<CoreDispatcher> Main();
    // Main() on the UI thread, null on every other thread.
    static std::shared_ptr<CoreDispatcher> ForCurrentThread();

    CoreDispatcher(const CoreDispatcher&) = delete;
    CoreDispatcher& operator=(const CoreDispatcher&) = delete;
    ~CoreDispatcher();

    // True on the dispatcher's own thread.
    bool HasThreadAccess() const;

    template <typename F>
    QCoro::Task<void> RunAsync(CoreDispatcherPriority priority, F handler);

    // Queues `item` with no completion to await. An exception of the item is logged.
    // `abandoned`, when given, is called instead of `item` if the dispatcher shuts down first.
    void Post(CoreDispatcherPriority priority, std::function<void()> item, std::function<void()> abandoned = {});

    // The UI thread runs no more items, for the end of the application: every waiting item and
    // every later one is abandoned, so its task fails with OperationCanceledException and a
    // worker blocked on it wakes up instead of waiting for ever.
    void Shutdown();
    bool IsShutDown() const;

    // Number of queued items not yet run.
    size_t PendingCount() const;

private:
    CoreDispatcher();
    void RunNext();

    template <typename F>
    static QCoro::Task<void> AsVoidTask(F handler);
    static QCoro::Task<void> CompleteAfter(QCoro::Task<void> task, std::shared_ptr<detail::Completion<void>> done);

    std::unique_ptr<QObject> _pump;
    mutable std::mutex _mutex;
    struct Item {
        std::function<void()> run;
        std::function<void()> abandoned;
    };
    std::array<std::deque<Item>, 4> _queues; // indexed High..Idle
    bool _shutDown = false;
};

template <typename F>
QCoro::Task<void> CoreDispatcher::AsVoidTask(F handler)
{
    // `handler` lives in this frame until its coroutine has finished.
    auto task = handler();
    co_await std::move(task);
}

template <typename F>
QCoro::Task<void> CoreDispatcher::RunAsync(CoreDispatcherPriority priority, F handler)
{
    using R = std::invoke_result_t<F&>;
    auto done = std::make_shared<detail::Completion<void>>();
    if constexpr (detail::IsTask<R>::value) {
        Post(priority, [handler = std::move(handler), done]() mutable {
            QCoro::Task<void> task = AsVoidTask(std::move(handler));
            if (!task.isReady())
                done->TrySetResult();
            CompleteAfter(std::move(task), done);
        }, [done] { done->TrySetException(std::make_exception_ptr(OperationCanceledException())); });
    } else {
        Post(priority, [handler = std::move(handler), done]() mutable {
            try {
                handler();
                done->TrySetResult();
            } catch (...) {
                done->TrySetException(std::current_exception());
            }
        }, [done] { done->TrySetException(std::make_exception_ptr(OperationCanceledException())); });
    }
    return detail::AwaitCompletion<void>(std::move(done));
}

} // namespace platform::threading

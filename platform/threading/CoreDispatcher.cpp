/*
 * Runs posted items on the application object's thread, by priority and in order of arrival within
 * a priority. Post puts the item in its queue and sends an event to _pump, which lives on that
 * thread; the event calls RunNext, which takes the best item waiting, not necessarily the one
 * posted with it. One mutex guards the queues and the shutdown flag, while items and abandoned
 * callbacks run outside it and may post again.
 */
#include "platform/threading/CoreDispatcher.h"

#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <vector>

namespace platform::threading {

namespace {
// The index is also the running order, since RunNext searches the queues from the front.
size_t QueueIndex(CoreDispatcherPriority priority)
{
    switch (priority) {
    case CoreDispatcherPriority::High: return 0;
    case CoreDispatcherPriority::Normal: return 1;
    case CoreDispatcherPriority::Low: return 2;
    case CoreDispatcherPriority::Idle: return 3;
    }
    throw ArgumentOutOfRangeException(QStringLiteral("priority"));
}
} // namespace

// Main may first be called on a worker, and a QObject belongs to the thread that creates it, so
// _pump is moved to where its events must run.
CoreDispatcher::CoreDispatcher() : _pump(std::make_unique<QObject>())
{
    auto* app = QCoreApplication::instance();
    if (_pump->thread() != app->thread())
        _pump->moveToThread(app->thread());
}

CoreDispatcher::~CoreDispatcher() = default;

std::shared_ptr<CoreDispatcher> CoreDispatcher::Main()
{
    static std::mutex mutex;
    static std::shared_ptr<CoreDispatcher> main;
    // The lock covers the creation too, so threads racing on the first call get the same
    // dispatcher. A call that throws leaves main empty, and a later one can still create it.
    std::lock_guard lock(mutex);
    if (!main) {
        if (!QCoreApplication::instance())
            throw PlatformError(hresult::E_IllegalMethodCall,
                                QStringLiteral("The UI dispatcher needs the application object."));
        main = std::shared_ptr<CoreDispatcher>(new CoreDispatcher());
    }
    return main;
}

std::shared_ptr<CoreDispatcher> CoreDispatcher::ForCurrentThread()
{
    return detail::IsUIThread() ? Main() : nullptr;
}

bool CoreDispatcher::HasThreadAccess() const
{
    return QThread::currentThread() == _pump->thread();
}

void CoreDispatcher::Post(CoreDispatcherPriority priority, std::function<void()> item, std::function<void()> abandoned)
{
    if (!item)
        throw ArgumentNullException(QStringLiteral("item"));
    // An invalid priority throws here, before anything is queued.
    size_t index = QueueIndex(priority);
    bool queued = false;
    {
        std::lock_guard lock(_mutex);
        if (!_shutDown) {
            _queues[index].push_back(Item{std::move(item), std::move(abandoned)});
            queued = true;
        }
    }
    // The callbacks are moved only when queued, so abandoned is still intact here; it runs on the
    // posting thread.
    if (!queued) {
        if (abandoned)
            abandoned();
        return;
    }
    // One turn of the event loop per queued item; each turn runs the best item waiting then.
    std::weak_ptr<CoreDispatcher> weak = weak_from_this();
    // If Low and then High are posted before the loop turns, the first event runs High and the
    // second Low. The weak pointer turns an event into nothing once the dispatcher is gone.
    QMetaObject::invokeMethod(_pump.get(), [weak] {
        if (auto self = weak.lock())
            self->RunNext();
    }, Qt::QueuedConnection);
}

void CoreDispatcher::Shutdown()
{
    // Items are moved out under the lock and told afterwards, on the calling thread, so an
    // abandoned callback can use the dispatcher without deadlock.
    std::vector<Item> dropped;
    {
        std::lock_guard lock(_mutex);
        _shutDown = true;
        for (auto& queue : _queues) {
            for (auto& item : queue)
                dropped.push_back(std::move(item));
            queue.clear();
        }
    }
    for (auto& item : dropped) {
        if (item.abandoned)
            item.abandoned();
    }
}

bool CoreDispatcher::IsShutDown() const
{
    std::lock_guard lock(_mutex);
    return _shutDown;
}

size_t CoreDispatcher::PendingCount() const
{
    std::lock_guard lock(_mutex);
    size_t count = 0;
    for (const auto& queue : _queues)
        count += queue.size();
    return count;
}

void CoreDispatcher::RunNext()
{
    std::function<void()> item;
    {
        std::lock_guard lock(_mutex);
        for (auto& queue : _queues) {
            if (!queue.empty()) {
                item = std::move(queue.front().run);
                queue.pop_front();
                break;
            }
        }
    }
    // Events sent before Shutdown still arrive and find the queues empty.
    if (!item)
        return;
    // An exception must not escape into Qt's event loop, so it ends here as a warning.
    try {
        item();
    } catch (...) {
        qWarning().noquote() << "CoreDispatcher: a dispatched item failed:" << MessageOf(std::current_exception());
    }
}

QCoro::Task<void> CoreDispatcher::CompleteAfter(QCoro::Task<void> task, std::shared_ptr<detail::Completion<void>> done)
{
    try {
        co_await std::move(task);
        done->TrySetResult();
    } catch (...) {
        auto error = std::current_exception();
        // A false answer means done was already completed, so nobody would receive this error
        // through it; it is logged unless it is a cancellation.
        if (!done->TrySetException(error) && !IsCancellation(error))
            qWarning().noquote() << "CoreDispatcher: a dispatched coroutine failed after its first suspension:"
                                 << MessageOf(error);
    }
}

} // namespace platform::threading

/*
 * An awaited slot is either taken at once under the mutex or stands for a completion in a
 * first-come line, which Release settles directly without raising the count. People wait only
 * while the count is 0, and granting and cancelling both remove the waiter under the mutex, so
 * just one of them gets it. Completions are settled after unlocking, since that may resume a
 * coroutine on the spot.
 */
#include "platform/threading/SemaphoreSlim.h"

#include "platform/foundation/Error.h"

#include <QDebug>
#include <algorithm>

namespace platform::threading {

namespace {
constexpr HResult SemaphoreFull = static_cast<HResult>(0x8013152B);
}

// An initial count of 0 is allowed: every wait then queues until the first Release. The maximum
// bounds the free slots, so on a (1, 1) semaphore a Release with no wait before it throws.
SemaphoreSlim::SemaphoreSlim(int initialCount, int maxCount) : _shared(std::make_shared<Shared>())
{
    if (maxCount <= 0)
        throw ArgumentOutOfRangeException(QStringLiteral("maxCount"));
    if (initialCount < 0 || initialCount > maxCount)
        throw ArgumentOutOfRangeException(QStringLiteral("initialCount"));
    _shared->count = initialCount;
    _shared->maxCount = maxCount;
}

bool SemaphoreSlim::TryWait()
{
    std::lock_guard lock(_shared->mutex);
    if (_shared->count > 0 && _shared->waiters.empty()) {
        --_shared->count;
        return true;
    }
    return false;
}

// Not a coroutine itself: a cancelled token throws from the call, and the slot or the place in
// line is taken before the call returns, even if the task is awaited later.
QCoro::Task<void> SemaphoreSlim::WaitAsync(CancellationToken token)
{
    token.ThrowIfCancellationRequested();
    Waiter waiter;
    {
        std::lock_guard lock(_shared->mutex);
        if (_shared->count > 0 && _shared->waiters.empty()) {
            --_shared->count;
        } else {
            waiter = std::make_shared<detail::Completion<void>>();
            _shared->waiters.push_back(waiter);
        }
    }
    if (!waiter)
        return []() -> QCoro::Task<void> { co_return; }();
    return AwaitSlot(_shared, std::move(waiter), std::move(token));
}

// Static and given its own reference to Shared, so the mutex and the line stay alive during the
// wait without relying on the SemaphoreSlim object.
QCoro::Task<void> SemaphoreSlim::AwaitSlot(std::shared_ptr<Shared> shared, Waiter waiter, CancellationToken token)
{
    std::weak_ptr<Shared> weakShared = shared;
    std::weak_ptr<detail::Completion<void>> weakWaiter = waiter;
    auto registration = token.Register([weakShared, weakWaiter] {
        auto s = weakShared.lock();
        auto w = weakWaiter.lock();
        if (!s || !w)
            return;
        bool removed = false;
        {
            std::lock_guard lock(s->mutex);
            auto it = std::find(s->waiters.begin(), s->waiters.end(), w);
            if (it != s->waiters.end()) {
                s->waiters.erase(it);
                removed = true;
            }
        }
        // Only a waiter still in line is cancelled; one already given its slot keeps it.
        if (removed)
            w->TrySetException(std::make_exception_ptr(OperationCanceledException()));
    });
    detail::CompletionAwaiter<void> awaiter{waiter};
    co_await awaiter;
}

// The limit is tested by subtraction because adding the counts could overflow int. With count 0,
// maximum 5 and two waiters, Release(3) wakes both, leaves the count at 1 and returns 0.
int SemaphoreSlim::Release(int count)
{
    if (count < 1)
        throw ArgumentOutOfRangeException(QStringLiteral("count"));
    std::vector<Waiter> granted;
    int before = 0;
    {
        std::lock_guard lock(_shared->mutex);
        before = _shared->count;
        // While anyone waits the count is 0, so this bounds the slots handed out as well.
        if (count > _shared->maxCount - _shared->count)
            throw PlatformError(SemaphoreFull, QStringLiteral("Adding the specified count to the semaphore would cause it to exceed its maximum count."));
        int left = count;
        while (left > 0 && !_shared->waiters.empty()) {
            granted.push_back(std::move(_shared->waiters.front()));
            _shared->waiters.pop_front();
            --left;
        }
        _shared->count += left;
    }
    // Outside the lock: a waiter resumed inline may call Release or WaitAsync at once and would
    // deadlock on the mutex.
    for (auto& waiter : granted)
        waiter->TrySetResult();
    return before;
}

int SemaphoreSlim::CurrentCount() const
{
    std::lock_guard lock(_shared->mutex);
    return _shared->count;
}

// The slot keeps a plain pointer, so the semaphore must outlive it. If the wait fails, no slot
// object is made and nothing is given back.
QCoro::Task<SemaphoreSlot> SemaphoreSlot::Acquire(SemaphoreSlim& semaphore, CancellationToken token)
{
    auto wait = semaphore.WaitAsync(std::move(token));
    co_await std::move(wait);
    co_return SemaphoreSlot(&semaphore);
}

void SemaphoreSlot::Release() noexcept
{
    if (!_semaphore)
        return;
    // Cleared before releasing, so a second call, or the destructor after an explicit Release,
    // does nothing.
    auto* semaphore = _semaphore;
    _semaphore = nullptr;
    try {
        semaphore->Release();
    } catch (...) {
        qWarning().noquote() << "SemaphoreSlot: releasing failed:" << MessageOf(std::current_exception());
    }
}

} // namespace platform::threading

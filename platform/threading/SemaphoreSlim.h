#pragma once
// SemaphoreSlim: an asynchronous counting semaphore (mostly used with one slot, as a lock that
// coroutines await). Waiters get their slot in the order they started waiting; a released slot
// goes straight to the first waiter. A waiter whose token is cancelled leaves the line with
// OperationCanceledException and takes no slot.
#include "platform/threading/CancellationToken.h"
#include "platform/threading/Completion.h"

#include <deque>
#include <limits>
#include <memory>
#include <mutex>

namespace platform::threading {

class SemaphoreSlim {
public:
    explicit SemaphoreSlim(int initialCount = 1, int maxCount = std::numeric_limits<int>::max());
    SemaphoreSlim(const SemaphoreSlim&) = delete;
    SemaphoreSlim& operator=(const SemaphoreSlim&) = delete;

    QCoro::Task<void> WaitAsync(CancellationToken token = {});
    // Takes a slot when one is free right now; never waits.
    bool TryWait();
    // Gives `count` slots back; answers the count before the release. Releasing above the
    // maximum throws and changes nothing.
    int Release(int count = 1);
    int CurrentCount() const;

private:
    using Waiter = std::shared_ptr<detail::Completion<void>>;
    struct Shared {
        std::mutex mutex;
        int count = 0;
        int maxCount = 0;
        std::deque<Waiter> waiters;
    };
    static QCoro::Task<void> AwaitSlot(std::shared_ptr<Shared> shared, Waiter waiter, CancellationToken token);
    std::shared_ptr<Shared> _shared;
};

// Holds one slot of a semaphore for a scope: `auto slot = co_await SemaphoreSlot::Acquire(sem);`
class SemaphoreSlot {
public:
    static QCoro::Task<SemaphoreSlot> Acquire(SemaphoreSlim& semaphore, CancellationToken token = {});
    SemaphoreSlot(SemaphoreSlot&& other) noexcept : _semaphore(other._semaphore) { other._semaphore = nullptr; }
    SemaphoreSlot& operator=(SemaphoreSlot&&) = delete;
    ~SemaphoreSlot() { Release(); }
    void Release() noexcept;

private:
    explicit SemaphoreSlot(SemaphoreSlim* semaphore) : _semaphore(semaphore) {}
    SemaphoreSlim* _semaphore;
};

} // namespace platform::threading

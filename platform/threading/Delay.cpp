/*
 * Delay suspends a coroutine on a shared completion that two parties race to settle: a callback
 * scheduled with the current ITimerSource and a cancellation callback registered on the token. The
 * real source keeps its timers in a map ordered by due time and sleeps until the first one is due;
 * the fake one fires a similar map from inside Advance. The installed source is one process-wide
 * pointer guarded by SourceMutex, where null stands for the real timer.
 */
#include "platform/threading/Delay.h"

#include "platform/foundation/Error.h"
#include "platform/threading/Completion.h"
#include "platform/threading/ThreadPool.h"

#include <QDebug>
#include <condition_variable>
#include <thread>

namespace platform::threading {

namespace {

// One thread that sleeps until the earliest due callback, on the monotonic clock, and hands
// each due callback to the thread pool.
class SteadyTimerSource : public ITimerSource {
public:
    // The detached thread uses `this` until the process ends, so an instance must never be
    // destroyed; RealSource ensures that by leaking its shared_ptr.
    SteadyTimerSource()
    {
        std::thread([this] { Run(); }).detach();
    }

    uint64_t Schedule(std::chrono::milliseconds due, std::function<void()> callback) override
    {
        std::lock_guard lock(_mutex);
        uint64_t id = ++_nextId;
        // The id keeps equal due times apart, in scheduling order. The notification matters when
        // the new timer is due before the one the thread is sleeping for.
        _timers.emplace(std::make_pair(std::chrono::steady_clock::now() + due, id), std::move(callback));
        _changed.notify_all();
        return id;
    }

    // Searches by id because the map is ordered by time. A callback that Run has already taken out
    // is not found here and still fires.
    void Cancel(uint64_t id) override
    {
        std::lock_guard lock(_mutex);
        for (auto it = _timers.begin(); it != _timers.end(); ++it) {
            if (it->first.second == id) {
                _timers.erase(it);
                break;
            }
        }
    }

private:
    void Run()
    {
        std::unique_lock lock(_mutex);
        // Each wake-up returns to the top and reads the map afresh, so a spurious wake-up or a new
        // earliest timer needs no handling of its own.
        for (;;) {
            if (_timers.empty()) {
                _changed.wait(lock);
                continue;
            }
            auto first = _timers.begin();
            if (first->first.first > std::chrono::steady_clock::now()) {
                _changed.wait_until(lock, first->first.first);
                continue;
            }
            auto callback = std::move(first->second);
            _timers.erase(first);
            // Whatever continues after a delay runs on the thread pool, never on this thread,
            // so a slow continuation cannot hold up the other timers.
            ThreadPool::Pool()->start([callback = std::move(callback)] {
                try {
                    callback();
                } catch (...) {
                    qWarning().noquote() << "Timer callback failed:" << MessageOf(std::current_exception());
                }
            });
        }
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    uint64_t _nextId = 0;
    std::map<std::pair<std::chrono::steady_clock::time_point, uint64_t>, std::function<void()>> _timers;
};

std::mutex& SourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ITimerSource>& Installed()
{
    static std::shared_ptr<ITimerSource> installed;
    return installed;
}

std::shared_ptr<ITimerSource> RealSource()
{
    // Never destroyed: its thread runs until the process ends.
    static auto* real = new std::shared_ptr<ITimerSource>(std::make_shared<SteadyTimerSource>());
    return *real;
}

} // namespace

// The real source is created only when nothing is installed, so its thread does not start while a
// fake is in place from the first delay on.
std::shared_ptr<ITimerSource> CurrentTimerSource()
{
    {
        std::lock_guard lock(SourceMutex());
        if (Installed())
            return Installed();
    }
    return RealSource();
}

void SetTimerSource(std::shared_ptr<ITimerSource> source)
{
    std::lock_guard lock(SourceMutex());
    Installed() = std::move(source);
}

ScopedTimerSource::ScopedTimerSource(std::shared_ptr<ITimerSource> source)
{
    std::lock_guard lock(SourceMutex());
    _previous = Installed();
    Installed() = std::move(source);
}

// Nested scopes must end in reverse order: if the outer one ended first, the inner one would later
// put the outer one's source back.
ScopedTimerSource::~ScopedTimerSource()
{
    SetTimerSource(std::move(_previous));
}

uint64_t FakeTimerSource::Schedule(std::chrono::milliseconds due, std::function<void()> callback)
{
    std::lock_guard lock(_mutex);
    uint64_t id = ++_nextId;
    _timers.emplace(std::make_pair(_now + std::max(due, std::chrono::milliseconds{0}), id), std::move(callback));
    return id;
}

void FakeTimerSource::Cancel(uint64_t id)
{
    std::lock_guard lock(_mutex);
    for (auto it = _timers.begin(); it != _timers.end(); ++it) {
        if (it->first.second == id) {
            _timers.erase(it);
            return;
        }
    }
}

std::chrono::milliseconds FakeTimerSource::Now() const
{
    std::lock_guard lock(_mutex);
    return _now;
}

size_t FakeTimerSource::PendingCount() const
{
    std::lock_guard lock(_mutex);
    return _timers.size();
}

void FakeTimerSource::Advance(std::chrono::milliseconds by)
{
    if (by.count() < 0)
        throw ArgumentOutOfRangeException(QStringLiteral("by"));
    std::unique_lock lock(_mutex);
    const auto target = _now + by;
    // With the clock at 0 and timers at 10 and 30 ms, Advance(20) runs the first while Now() is
    // 10, then leaves the clock at 20 and the second pending. If the first callback schedules 5 ms
    // more, that timer is keyed 15 and fires in this same loop.
    while (!_timers.empty() && _timers.begin()->first.first <= target) {
        auto first = _timers.begin();
        _now = std::max(_now, first->first.first);
        auto callback = std::move(first->second);
        _timers.erase(first);
        // The callback may call Schedule, Cancel or Now, which lock this same non-recursive mutex.
        lock.unlock();
        callback();
        lock.lock();
    }
    _now = target;
}

// Being a coroutine, it reports a bad duration or an already cancelled token through the task, not
// by throwing from the call. The token is checked before the zero case, so a zero delay with a
// cancelled token still fails.
QCoro::Task<void> Delay(std::chrono::milliseconds duration, CancellationToken token)
{
    if (duration.count() < -1)
        throw ArgumentOutOfRangeException(QStringLiteral("duration"));
    token.ThrowIfCancellationRequested();
    if (duration.count() == 0)
        co_return;
    if (duration == InfiniteDelay && !token.CanBeCanceled())
        qWarning() << "Delay: an infinite delay with no cancellation never completes.";

    auto done = std::make_shared<detail::Completion<void>>();
    auto source = CurrentTimerSource();
    uint64_t timer = 0;
    if (duration != InfiniteDelay) {
        // Weak, so that a timer still waiting in the source does not keep the completion alive; if
        // it is gone, the callback does nothing.
        std::weak_ptr<detail::Completion<void>> weak = done;
        timer = source->Schedule(duration, [weak] {
            if (auto d = weak.lock())
                d->TrySetResult();
        });
    }
    // Registered after scheduling because the lambda copies the timer id. An id of 0 marks an
    // infinite delay with nothing to cancel; both sources here count from 1.
    auto registration = token.Register([done, source, timer] {
        if (timer)
            source->Cancel(timer);
        done->TrySetException(std::make_exception_ptr(OperationCanceledException()));
    });
    detail::CompletionAwaiter<void> awaiter{done};
    co_await awaiter;
}

} // namespace platform::threading

#pragma once
// Delay(duration, token): a task that completes after `duration`, or fails with
// OperationCanceledException as soon as `token` is cancelled.
//
// Time comes from an ITimerSource: by default a real monotonic timer thread; tests install a
// FakeTimerSource (ScopedTimerSource) and move its clock forward by hand, so nothing waits for
// real time.
#include "platform/threading/CancellationToken.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <qcoro/qcorotask.h>

namespace platform::threading {

class ITimerSource {
public:
    virtual ~ITimerSource() = default;
    // Calls `callback` once, after `due`, on a thread of the source's choosing. The callback
    // must not throw. Answers an id for Cancel.
    virtual uint64_t Schedule(std::chrono::milliseconds due, std::function<void()> callback) = 0;
    // Drops a scheduled callback that has not fired yet; unknown ids are ignored.
    virtual void Cancel(uint64_t id) = 0;
};

// The source Delay uses now.
std::shared_ptr<ITimerSource> CurrentTimerSource();
// Replaces it; null restores the real timer.
void SetTimerSource(std::shared_ptr<ITimerSource> source);

// Installs a source for a scope and restores the previous one afterwards.
class ScopedTimerSource {
public:
    explicit ScopedTimerSource(std::shared_ptr<ITimerSource> source);
    ~ScopedTimerSource();
    ScopedTimerSource(const ScopedTimerSource&) = delete;
    ScopedTimerSource& operator=(const ScopedTimerSource&) = delete;

private:
    std::shared_ptr<ITimerSource> _previous;
};

// A clock that only moves when told to. Callbacks fire on the thread that calls Advance, in
// order of their due time (ties in the order scheduled); callbacks that a firing callback
// schedules within the advanced span fire in the same Advance.
class FakeTimerSource : public ITimerSource {
public:
    uint64_t Schedule(std::chrono::milliseconds due, std::function<void()> callback) override;
    void Cancel(uint64_t id) override;

    std::chrono::milliseconds Now() const;
    void Advance(std::chrono::milliseconds by);
    size_t PendingCount() const;

private:
    mutable std::mutex _mutex;
    std::chrono::milliseconds _now{0};
    uint64_t _nextId = 0;
    // Keyed by (due, id) so equal due times keep their scheduling order.
    std::map<std::pair<std::chrono::milliseconds, uint64_t>, std::function<void()>> _timers;
};

// Infinite: waits until the token is cancelled.
constexpr std::chrono::milliseconds InfiniteDelay{-1};

QCoro::Task<void> Delay(std::chrono::milliseconds duration, CancellationToken token = {});

template <typename Rep, typename Period>
QCoro::Task<void> Delay(std::chrono::duration<Rep, Period> duration, CancellationToken token = {})
{
    return Delay(std::chrono::duration_cast<std::chrono::milliseconds>(duration), std::move(token));
}

} // namespace platform::threading

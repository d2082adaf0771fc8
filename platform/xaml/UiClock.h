#pragma once
// Time for the UI thread's timers and animations. By default a monotonic clock with Qt timers on
// the UI thread; tests install a FakeUiClock (ScopedUiClock) and move it forward by hand, so
// timers tick and animations run without waiting for real time.
#include "platform/threading/Delay.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::xaml {

class IUiClock {
public:
    virtual ~IUiClock() = default;
    // Time since an arbitrary start; never goes back.
    virtual std::chrono::milliseconds Now() const = 0;
    // Calls `callback` once on the UI thread after `due`; answers an id for Cancel.
    virtual uint64_t Schedule(std::chrono::milliseconds due, std::function<void()> callback) = 0;
    // Drops a callback that has not run yet; unknown ids are ignored.
    virtual void Cancel(uint64_t id) = 0;
};

// The clock in use: the installed one, else the real one.
std::shared_ptr<IUiClock> CurrentUiClock();

class ScopedUiClock {
public:
    explicit ScopedUiClock(std::shared_ptr<IUiClock> clock);
    ~ScopedUiClock();
    ScopedUiClock(const ScopedUiClock&) = delete;
    ScopedUiClock& operator=(const ScopedUiClock&) = delete;

private:
    std::shared_ptr<IUiClock> _previous;
};

// A clock that moves only when told to (the fake timer source of Delay behind it): callbacks run
// on the thread that calls Advance, in order of their due time, and those that become due within
// the advanced span (scheduled by other callbacks too) run in the same call.
class FakeUiClock : public IUiClock {
public:
    std::chrono::milliseconds Now() const override { return _source.Now(); }
    uint64_t Schedule(std::chrono::milliseconds due, std::function<void()> callback) override
    {
        return _source.Schedule(due, std::move(callback));
    }
    void Cancel(uint64_t id) override { _source.Cancel(id); }
    void Advance(std::chrono::milliseconds by) { _source.Advance(by); }
    size_t PendingCount() const { return _source.PendingCount(); }

private:
    threading::FakeTimerSource _source;
};

} // namespace platform::xaml

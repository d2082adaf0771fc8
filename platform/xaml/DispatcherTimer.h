#pragma once
// DispatcherTimer: ticks on the UI thread every Interval while enabled, by the UI clock.
#include "platform/foundation/Event.h"
#include "platform/foundation/TimeSpan.h"
#include "platform/xaml/Inspectable.h"

#include <cstdint>
#include <memory>

namespace platform::xaml {

class IUiClock;

class DispatcherTimer : public IInspectable, public std::enable_shared_from_this<DispatcherTimer> {
public:
    DispatcherTimer();
    ~DispatcherTimer() override;
    DispatcherTimer(const DispatcherTimer&) = delete;
    DispatcherTimer& operator=(const DispatcherTimer&) = delete;

    // Time between ticks (at least a millisecond is waited); a change applies from the next start.
    TimeSpan Interval() const { return _interval; }
    void Interval(TimeSpan value) { _interval = value; }
    bool IsEnabled() const { return _enabled; }
    // Starts the timer, or starts its interval anew when it runs.
    void Start();
    void Stop();

    // Raised with the timer (when it is shared) as sender.
    Event<const InspectablePtr&, const InspectablePtr&> Tick;

private:
    struct State;
    void ScheduleNext();

    TimeSpan _interval{0};
    bool _enabled = false;
    uint64_t _scheduled = 0;
    std::weak_ptr<IUiClock> _clock;
    std::shared_ptr<State> _state;
};

using DispatcherTimerPtr = std::shared_ptr<DispatcherTimer>;

} // namespace platform::xaml

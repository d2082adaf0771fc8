#include "platform/xaml/DispatcherTimer.h"

#include "platform/xaml/UiClock.h"

#include <QDebug>

namespace platform::xaml {

// What a scheduled tick holds: the timer may be gone by the time it runs.
struct DispatcherTimer::State {
    DispatcherTimer* owner = nullptr;
};

DispatcherTimer::DispatcherTimer() : _state(std::make_shared<State>())
{
    _state->owner = this;
}

DispatcherTimer::~DispatcherTimer()
{
    _state->owner = nullptr;
    Stop();
}

void DispatcherTimer::Start()
{
    Stop();
    _enabled = true;
    ScheduleNext();
}

void DispatcherTimer::Stop()
{
    _enabled = false;
    if (auto clock = _clock.lock(); clock && _scheduled)
        clock->Cancel(_scheduled);
    _scheduled = 0;
}

void DispatcherTimer::ScheduleNext()
{
    const auto due = std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(_interval));
    std::weak_ptr<State> weak = _state;
    auto clock = CurrentUiClock();
    _clock = clock;
    _scheduled = clock->Schedule(due, [weak] {
        auto state = weak.lock();
        DispatcherTimer* timer = state ? state->owner : nullptr;
        if (!timer || !timer->_enabled)
            return;
        // The next tick is set before this one is raised, so a handler can stop the timer.
        timer->ScheduleNext();
        auto self = timer->weak_from_this().lock();
        try {
            timer->Tick.Raise(InspectablePtr(self), InspectablePtr());
        } catch (const std::exception& e) {
            qWarning("element tree: a timer's Tick handler failed: %s", e.what());
        } catch (...) {
            qWarning("element tree: a timer's Tick handler failed");
        }
    });
}

} // namespace platform::xaml

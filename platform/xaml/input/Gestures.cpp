/*
 * Turns one press into two independent candidates, a hold waiting on a timer and a manipulation
 * waiting for enough movement. Pressed sets them up, Moved cancels the hold or starts and feeds
 * the manipulation, and Released or Cancel ends both. Elements are held weakly, so a gesture does
 * not keep its element alive. Events are raised from inside these methods and a handler may call
 * back into the tracker, so the state is cleared before an ending is reported and checked again
 * after a start.
 */
#include "platform/xaml/input/Gestures.h"

#include "platform/xaml/Guarded.h"
#include "platform/xaml/UIElement.h"
#include "platform/xaml/UiClock.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <cmath>

namespace platform::xaml::input {

namespace {

double Distance(Point a, Point b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

// Either the plain or the rails flag of an axis enables it.
constexpr uint32_t kTranslateX = uint32_t(ManipulationModes::TranslateX) | uint32_t(ManipulationModes::TranslateRailsX);
constexpr uint32_t kTranslateY = uint32_t(ManipulationModes::TranslateY) | uint32_t(ManipulationModes::TranslateRailsY);

// The nearest element from `hit` up whose manipulation mode moves it along an axis. System
// alongside a translation leaves only the other axis to the built-in handling.
std::shared_ptr<UIElement> Manipulated(const std::shared_ptr<UIElement>& hit, uint32_t& modes)
{
    for (UIElement* e = hit.get(); e; e = e->VisualParent()) {
        const uint32_t m = uint32_t(e->ManipulationMode());
        if (m & (kTranslateX | kTranslateY)) {
            modes = m;
            return e->SharedFromThis();
        }
    }
    return nullptr;
}

// Maps a window position into the element's own coordinates by inverting its transform to the
// window.
Point LocalOf(const std::shared_ptr<UIElement>& element, Point window)
{
    const QPointF p = element->TransformToWindow().inverted().map(QPointF(window.X, window.Y));
    return {p.x(), p.y()};
}

} // namespace

// The timer callback captures this tracker, so it must not outlive it. No event is raised here.
GestureTracker::~GestureTracker()
{
    if (_hold && _hold->timer)
        CurrentUiClock()->Cancel(_hold->timer);
}

std::chrono::milliseconds GestureTracker::HoldDelay()
{
    // Falls back to 800 when the style hints are absent or give no positive interval.
    const int ms = QGuiApplication::styleHints() ? QGuiApplication::styleHints()->mousePressAndHoldInterval() : 800;
    return std::chrono::milliseconds(ms > 0 ? ms : 800);
}

double GestureTracker::SlopDistance()
{
    const int d = QGuiApplication::styleHints() ? QGuiApplication::styleHints()->startDragDistance() : 10;
    return d > 0 ? d : 10;
}

void GestureTracker::Pressed(const std::shared_ptr<UIElement>& hit, const PointerRoutedEventArgs& args)
{
    // A new press ends whatever the previous one left, so at most one hold and one manipulation
    // exist at a time.
    Cancel();
    if (!hit)
        return;
    // A mouse counts only with its left button down, while other devices count on contact.
    const bool main = args.Properties.IsLeftButtonPressed || args.Device.PointerDeviceType() != PointerDeviceType::Mouse;
    if (!main)
        return;
    Hold hold;
    hold.element = hit;
    hold.start = args.WindowPosition;
    hold.pointer = args.Device.PointerId();
    hold.device = args.Device.PointerDeviceType();
    hold.timer = CurrentUiClock()->Schedule(HoldDelay(), [this] { OnHoldTimer(); });
    _hold = hold;

    uint32_t modes = 0;
    if (auto element = Manipulated(hit, modes)) {
        Manipulation m;
        m.element = element;
        m.modes = modes;
        m.start = m.last = args.WindowPosition;
        m.lastTime = args.Timestamp;
        m.pointer = args.Device.PointerId();
        m.device = args.Device.PointerDeviceType();
        _manipulation = m;
    }
}

void GestureTracker::OnHoldTimer()
{
    // The timer has fired, so its id is cleared and EndHold will not cancel it later. If the
    // element is gone or no longer shown, the hold is dropped without an event, since none has
    // been announced.
    if (!_hold || _hold->started)
        return;
    _hold->timer = 0;
    auto element = _hold->element.lock();
    if (!element || !element->IsShown()) {
        _hold.reset();
        return;
    }
    _hold->started = true;
    HoldingRoutedEventArgs e;
    e.WindowPosition = _hold->start;
    e.DeviceType = _hold->device;
    e.State = HoldingState::Started;
    Guarded("Holding", [&] { element->RaiseHolding(e); });
}

void GestureTracker::EndHold(HoldingState state)
{
    if (!_hold)
        return;
    // Copying and clearing first means a handler that calls back finds no hold and cannot end it
    // twice. Only a hold that was reported as started gets an ending event.
    const Hold hold = *_hold;
    _hold.reset();
    if (hold.timer)
        CurrentUiClock()->Cancel(hold.timer);
    auto element = hold.element.lock();
    if (!hold.started || !element)
        return;
    HoldingRoutedEventArgs e;
    e.WindowPosition = hold.start;
    e.DeviceType = hold.device;
    e.State = state;
    Guarded("Holding", [&] { element->RaiseHolding(e); });
}

Point GestureTracker::Allowed(const Manipulation& m, Point delta) const
{
    // Zeroes the movement on an axis the element does not allow.
    return {(m.modes & kTranslateX) ? delta.X : 0, (m.modes & kTranslateY) ? delta.Y : 0};
}

void GestureTracker::Moved(const PointerRoutedEventArgs& args)
{
    if (!args.Device.IsInContact()) {
        // The release happened where the window did not see it.
        Cancel();
        return;
    }
    const Point p = args.WindowPosition;
    // Moving too far ends the hold, even after it has started.
    if (_hold && args.Device.PointerId() == _hold->pointer && Distance(p, _hold->start) > SlopDistance())
        EndHold(HoldingState::Canceled);
    if (!_manipulation || args.Device.PointerId() != _manipulation->pointer)
        return;
    auto element = _manipulation->element.lock();
    if (!element) {
        _manipulation.reset();
        return;
    }
    Manipulation& m = *_manipulation;
    // The threshold applies to allowed movement alone. With a drag distance of 10, an element that
    // moves only vertically does not start on 30 pixels sideways and 4 down.
    if (!m.started) {
        const Point moved = Allowed(m, {p.X - m.start.X, p.Y - m.start.Y});
        if (std::hypot(moved.X, moved.Y) <= SlopDistance())
            return;
        m.started = true;
        // The manipulated element follows the pointer from now on, wherever it goes.
        element->CapturePointer(args.Device);
        ManipulationStartedRoutedEventArgs started;
        started._position = LocalOf(element, m.start);
        started._device = m.device;
        started._container = element;
        Guarded("ManipulationStarted", [&] { element->RaiseManipulationStarted(started); });
        // The handler may have ended the gesture, and m refers into the optional, so this check
        // must come before m is used again.
        if (!_manipulation)
            return;
        if (started._complete) {
            EndManipulation();
            return;
        }
    }
    // The last position is still the press point on the first delta, so the threshold distance is
    // not lost. A press at x 100 that starts at 112 reports 12 at once.
    const Point delta = Allowed(m, {p.X - m.last.X, p.Y - m.last.Y});
    if (delta.X == 0 && delta.Y == 0)
        return;
    // Equal or backward timestamps count as 1, which avoids a division by zero and an unsigned
    // wrap. From rest, 8 pixels in 4 ms give a velocity of 1, and the same move again gives 1.5.
    const double dt = std::max<double>(1, double(args.Timestamp > m.lastTime ? args.Timestamp - m.lastTime : 1));
    // Pixels per millisecond, smoothed over the last moves.
    m.velocity = {0.5 * m.velocity.X + 0.5 * delta.X / dt, 0.5 * m.velocity.Y + 0.5 * delta.Y / dt};
    m.last = p;
    m.lastTime = args.Timestamp;
    ManipulationDeltaRoutedEventArgs e;
    e._position = LocalOf(element, p);
    e._delta.Translation = delta;
    e._cumulative.Translation = Allowed(m, {p.X - m.start.X, p.Y - m.start.Y});
    e._velocities.Linear = m.velocity;
    e._device = m.device;
    e._container = element;
    Guarded("ManipulationDelta", [&] { element->RaiseManipulationDelta(e); });
    if (e._complete && _manipulation)
        EndManipulation();
}

void GestureTracker::EndManipulation()
{
    if (!_manipulation)
        return;
    // Cleared before the event for the same reason as in EndHold. A manipulation that stayed under
    // the threshold ends silently, and it has no capture to release.
    const Manipulation m = *_manipulation;
    _manipulation.reset();
    auto element = m.element.lock();
    if (!m.started || !element)
        return;
    ManipulationCompletedRoutedEventArgs e;
    e._position = LocalOf(element, m.last);
    e._cumulative.Translation = Allowed(m, {m.last.X - m.start.X, m.last.Y - m.start.Y});
    e._velocities.Linear = m.velocity;
    e._device = m.device;
    e._container = element;
    Guarded("ManipulationCompleted", [&] { element->RaiseManipulationCompleted(e); });
    element->ReleasePointerCapture(Pointer(m.pointer, m.device));
}

bool GestureTracker::Released(const PointerRoutedEventArgs& args)
{
    // Must be read before EndHold clears the hold, or a long press would count as a tap.
    const bool held = IsHolding() && args.Device.PointerId() == _hold->pointer;
    if (_manipulation && args.Device.PointerId() == _manipulation->pointer) {
        // Brings the release point into the final total. No separate delta is raised for this last
        // stretch.
        if (_manipulation->started)
            _manipulation->last = args.WindowPosition;
        EndManipulation();
    }
    EndHold(HoldingState::Completed);
    return held;
}

void GestureTracker::Cancel()
{
    EndHold(HoldingState::Canceled);
    EndManipulation();
}

} // namespace platform::xaml::input

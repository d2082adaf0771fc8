#pragma once
// Routed events: argument types and the per-element handler lists that are raised on each element
// of a route (from the original source up through its ancestors), skipping handled events unless
// a handler was added with handledEventsToo.
#include "platform/foundation/Event.h"
#include "platform/xaml/Inspectable.h"
#include "platform/xaml/Types.h"
#include "platform/xaml/VirtualKey.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::xaml {

class UIElement;

class RoutedEventArgs {
public:
    virtual ~RoutedEventArgs() = default;
    // The element the event started on (null when it did not start on an element).
    InspectablePtr OriginalSource() const { return _originalSource; }
    void OriginalSource(InspectablePtr source) { _originalSource = std::move(source); }

private:
    InspectablePtr _originalSource;
};

// Arguments of routed events that can be marked handled.
class HandledRoutedEventArgs : public RoutedEventArgs {
public:
    bool Handled() const { return _handled; }
    void Handled(bool value) { _handled = value; }

private:
    bool _handled = false;
};

} // namespace platform::xaml

namespace platform::ui::core {

struct CorePhysicalKeyStatus {
    uint32_t RepeatCount = 1;
    uint32_t ScanCode = 0;
    bool IsExtendedKey = false;
    bool IsMenuKeyDown = false;
    bool WasKeyDown = false;
    bool IsKeyReleased = false;
};

} // namespace platform::ui::core

namespace platform::xaml::input {

enum class PointerDeviceType { Touch = 0, Pen = 1, Mouse = 2 };

class KeyRoutedEventArgs : public HandledRoutedEventArgs {
public:
    system::VirtualKey Key() const { return _key; }
    void Key(system::VirtualKey key) { _key = key; }
    system::VirtualKey OriginalKey() const { return _key; }
    ui::core::CorePhysicalKeyStatus KeyStatus() const { return _status; }
    void KeyStatus(ui::core::CorePhysicalKeyStatus status) { _status = status; }
    QString DeviceId() const { return {}; }

    // Set by a text-editing control that wants its own peer to see the key even though the event
    // is marked handled for the route (the caret keys of a text box).
    bool DeliverToPeer() const { return _deliverToPeer; }
    void DeliverToPeer(bool value) { _deliverToPeer = value; }

private:
    system::VirtualKey _key = system::VirtualKey::None;
    ui::core::CorePhysicalKeyStatus _status;
    bool _deliverToPeer = false;
};

// The device behind a pointer event: a mouse (id 1), a pen or a touch point (their own ids).
class Pointer {
public:
    Pointer() = default;
    Pointer(uint32_t id, input::PointerDeviceType type, bool inContact = false)
        : _id(id), _type(type), _inContact(inContact)
    {
    }
    input::PointerDeviceType PointerDeviceType() const { return _type; }
    uint32_t PointerId() const { return _id; }
    // A button is down (mouse), or the pen or finger touches the surface.
    bool IsInContact() const { return _inContact; }
    bool IsInRange() const { return true; }
    friend bool operator==(const Pointer& a, const Pointer& b) { return a._id == b._id; }

private:
    uint32_t _id = 1;
    input::PointerDeviceType _type = input::PointerDeviceType::Mouse;
    bool _inContact = false;
};

struct PointerPointProperties {
    bool IsLeftButtonPressed = false;
    bool IsRightButtonPressed = false;
    bool IsMiddleButtonPressed = false;
    bool IsXButton1Pressed = false;
    bool IsXButton2Pressed = false;
    bool IsBarrelButtonPressed = false;
    bool IsEraser = false;
    bool IsHorizontalMouseWheel = false;
    float Pressure = 0.5f;
    int MouseWheelDelta = 0;
};

struct PointerPoint {
    Point Position;
    PointerPointProperties Properties;
    uint32_t PointerId = 1;
    input::PointerDeviceType PointerDeviceType = input::PointerDeviceType::Mouse;
    bool IsInContact = false;
    uint64_t Timestamp = 0;
};

class PointerRoutedEventArgs : public HandledRoutedEventArgs {
public:
    // The pointer position relative to `relativeTo` (the window when null), through its transforms.
    PointerPoint GetCurrentPoint(const std::shared_ptr<UIElement>& relativeTo) const;
    input::Pointer Pointer() const { return Device; }
    system::VirtualKeyModifiers KeyModifiers() const { return Modifiers; }

    // Filled by the window that routes the event.
    Point WindowPosition;
    PointerPointProperties Properties;
    system::VirtualKeyModifiers Modifiers = system::VirtualKeyModifiers::None;
    input::Pointer Device;
    uint64_t Timestamp = 0;
};

class TappedRoutedEventArgs : public HandledRoutedEventArgs {
public:
    Point GetPosition(const std::shared_ptr<UIElement>& relativeTo) const;
    input::PointerDeviceType PointerDeviceType() const { return DeviceType; }
    Point WindowPosition;
    input::PointerDeviceType DeviceType = input::PointerDeviceType::Mouse;
};

class RightTappedRoutedEventArgs : public TappedRoutedEventArgs {};

enum class HoldingState { Started = 0, Completed = 1, Canceled = 2 };

// Press-and-hold: a finger, a pen or the mouse's left button held still for the desktop's
// press-and-hold interval (Started), then lifted (Completed) or moved away (Canceled).
class HoldingRoutedEventArgs : public TappedRoutedEventArgs {
public:
    input::HoldingState HoldingState() const { return State; }
    input::HoldingState State = input::HoldingState::Started;
};
class DoubleTappedRoutedEventArgs : public TappedRoutedEventArgs {};

// What a manipulation of an element may do; translations are what the window recognises.
// System leaves the element to the built-in handling (no manipulation events).
enum class ManipulationModes : uint32_t {
    None = 0, TranslateX = 1, TranslateY = 2, TranslateRailsX = 4, TranslateRailsY = 8, Rotate = 16, Scale = 32,
    TranslateInertia = 64, RotateInertia = 128, ScaleInertia = 256, All = 0xFFFF, System = 0x10000
};
inline ManipulationModes operator|(ManipulationModes a, ManipulationModes b)
{
    return ManipulationModes(uint32_t(a) | uint32_t(b));
}

struct ManipulationDelta {
    Point Translation;
    float Scale = 1;
    float Rotation = 0;
    float Expansion = 0;
};

// Linear velocity in pixels per millisecond.
struct ManipulationVelocities {
    Point Linear;
    float Angular = 0;
    float Expansion = 0;
};

class GestureTracker;

// What the manipulation events share: where the pointer is in the manipulated element, what
// moved, the device, and the element itself.
class ManipulationRoutedEventArgs : public HandledRoutedEventArgs {
public:
    Point Position() const { return _position; }
    input::ManipulationDelta Cumulative() const { return _cumulative; }
    input::PointerDeviceType PointerDeviceType() const { return _device; }
    std::shared_ptr<UIElement> Container() const { return _container; }
    bool IsInertial() const { return false; }

protected:
    friend class GestureTracker;
    Point _position;
    input::ManipulationDelta _cumulative;
    input::ManipulationDelta _delta;
    ManipulationVelocities _velocities;
    input::PointerDeviceType _device = input::PointerDeviceType::Mouse;
    std::shared_ptr<UIElement> _container;
    bool _complete = false;
};

class ManipulationStartedRoutedEventArgs : public ManipulationRoutedEventArgs {
public:
    // Ends the manipulation at once: ManipulationCompleted follows, no delta comes.
    void Complete() { _complete = true; }
};

class ManipulationDeltaRoutedEventArgs : public ManipulationRoutedEventArgs {
public:
    // The movement since the previous delta.
    input::ManipulationDelta Delta() const { return _delta; }
    ManipulationVelocities Velocities() const { return _velocities; }
    void Complete() { _complete = true; }
};

class ManipulationCompletedRoutedEventArgs : public ManipulationRoutedEventArgs {
public:
    ManipulationVelocities Velocities() const { return _velocities; }
};

} // namespace platform::xaml::input

namespace platform::xaml {

class SizeChangedEventArgs : public RoutedEventArgs {
public:
    SizeChangedEventArgs(Size previous, Size now) : _previous(previous), _new(now) {}
    Size PreviousSize() const { return _previous; }
    Size NewSize() const { return _new; }

private:
    Size _previous;
    Size _new;
};

// The handler list of one routed event on one element. `Element.KeyDown(handler)` adds a handler
// that only sees unhandled events; `AddHandler(..., true)` adds one that sees handled ones too.
template <typename Args>
class RoutedEvent {
public:
    using Handler = std::function<void(const InspectablePtr& sender, Args& e)>;

    RoutedEvent() = default;
    RoutedEvent(const RoutedEvent&) = delete;
    RoutedEvent& operator=(const RoutedEvent&) = delete;

    EventToken operator()(Handler handler) { return Add(std::move(handler), false); }
    void operator()(EventToken token) { Remove(token); }

    EventToken Add(Handler handler, bool handledEventsToo)
    {
        if (!handler)
            return {};
        EventToken token{detail::NextEventToken()};
        _entries.push_back(std::make_shared<Entry>(Entry{token, std::move(handler), handledEventsToo, false}));
        return token;
    }

    void Remove(EventToken token)
    {
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if ((*it)->token == token) {
                (*it)->removed = true;
                _entries.erase(it);
                return;
            }
        }
    }

    bool HasHandlers() const { return !_entries.empty(); }

    // Calls the handlers in the order they were added; handlers that only want unhandled events
    // are skipped once a handler marked the event handled.
    void Invoke(const InspectablePtr& sender, Args& e) const
    {
        const auto snapshot = _entries;
        for (const auto& entry : snapshot) {
            if (entry->removed)
                continue;
            if (IsHandled(e) && !entry->handledEventsToo)
                continue;
            entry->handler(sender, e);
        }
    }

private:
    static bool IsHandled(const Args& e)
    {
        if constexpr (std::is_base_of_v<HandledRoutedEventArgs, Args>)
            return e.Handled();
        else
            return false;
    }

    struct Entry {
        EventToken token;
        Handler handler;
        bool handledEventsToo;
        bool removed;
    };
    std::vector<std::shared_ptr<Entry>> _entries;
};

// Identifies a routed event for AddHandler and RemoveHandler: the handler list member it names.
template <typename Args>
struct RoutedEventId {
    QString Name;
    RoutedEvent<Args> UIElement::*Member;
};

} // namespace platform::xaml

#pragma once
// Gestures the window recognises from the pointer events it routes: press-and-hold (Holding,
// from a mouse's left button held still as from a finger or a pen) and translation
// manipulations (ManipulationStarted, ManipulationDelta, ManipulationCompleted) of the nearest
// element under the press whose ManipulationMode allows moving along an axis. UI thread only.
#include "platform/xaml/RoutedEvents.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform::xaml {
class UIElement;
}

namespace platform::xaml::input {

class GestureTracker {
public:
    GestureTracker() = default;
    ~GestureTracker();
    GestureTracker(const GestureTracker&) = delete;
    GestureTracker& operator=(const GestureTracker&) = delete;

    // How long a press must stay still to be a hold, and how far it may move meanwhile (the
    // desktop's press-and-hold interval and drag distance).
    static std::chrono::milliseconds HoldDelay();
    static double SlopDistance();

    // A press of the main button, a pen or a finger on `hit` (null outside every element).
    void Pressed(const std::shared_ptr<UIElement>& hit, const PointerRoutedEventArgs& args);
    void Moved(const PointerRoutedEventArgs& args);
    // The release of the press; answers true when it ended a hold (the release is then no tap).
    bool Released(const PointerRoutedEventArgs& args);
    // Ends whatever is under way as canceled (the window lost the pointer).
    void Cancel();

    bool IsHolding() const { return _hold && _hold->started; }
    bool IsManipulating() const { return _manipulation && _manipulation->started; }

private:
    struct Hold {
        std::weak_ptr<UIElement> element;
        Point start;
        uint32_t pointer = 1;
        PointerDeviceType device = PointerDeviceType::Mouse;
        uint64_t timer = 0;
        bool started = false;
    };
    struct Manipulation {
        std::weak_ptr<UIElement> element;
        uint32_t modes = 0;
        Point start;
        Point last;
        uint64_t lastTime = 0;
        Point velocity;
        uint32_t pointer = 1;
        PointerDeviceType device = PointerDeviceType::Mouse;
        bool started = false;
    };

    void OnHoldTimer();
    void EndHold(HoldingState state);
    Point Allowed(const Manipulation& m, Point delta) const;
    void EndManipulation();

    std::optional<Hold> _hold;
    std::optional<Manipulation> _manipulation;
};

} // namespace platform::xaml::input

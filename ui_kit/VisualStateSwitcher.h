#pragma once
// Visual states chosen by the window's size. A VisualStateHelper watches the window while its
// control is loaded and moves the control into the first WindowState whose rule matches;
// VisualStateSwitcher is the user control base that carries one with the four standard layouts.
#include "platform/foundation/Event.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Control.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui_kit {

// One selectable state: its name in the control's visual states and when it applies (window
// width and height in view pixels).
struct WindowState {
    QString State;
    std::function<bool(double width, double height)> MatchCriterium;
};

class VisualStateHelper {
public:
    // Subscribes to the control's Loaded and Unloaded (for the control's whole life; the control
    // owns the helper). The current state starts as the first of `states`.
    VisualStateHelper(platform::xaml::FrameworkElement* control, std::vector<WindowState> states);
    ~VisualStateHelper();
    VisualStateHelper(const VisualStateHelper&) = delete;
    VisualStateHelper& operator=(const VisualStateHelper&) = delete;

    // The state last chosen (the first of the list before any choice); none for an empty list.
    const std::optional<WindowState>& CurrentState() const { return _currentState; }
    void CurrentState(std::optional<WindowState> state) { _currentState = std::move(state); }
    const std::vector<WindowState>& States() const { return _states; }
    void States(std::vector<WindowState> states) { _states = std::move(states); }

    // Chooses the first matching state and moves the control into it (every time, also when the
    // state stays); raises StateChanged when its name changed, and always the first time. When no
    // state matches the control keeps its current state.
    void DetermineState(bool transitions, double width, double height);

    // Raised with no sender and no arguments.
    platform::Event<const platform::InspectablePtr&, const platform::InspectablePtr&> StateChanged;

private:
    void OnLoaded();
    void OnUnloaded();

    bool _needFirstStateChangedEvent = true;
    platform::xaml::FrameworkElement* _control;
    std::optional<WindowState> _currentState;
    std::vector<WindowState> _states;
    std::weak_ptr<platform::xaml::Window> _window;
    platform::EventToken _sizeToken{};
    bool _subscribed = false;
};

class VisualStateSwitcher : public platform::xaml::controls::UserControl {
public:
    static const QString SnappedMode;            // "Snapped": width below 600
    static const QString FullScreenPortraitMode; // "FullScreenPortrait": taller than wide
    static const QString FilledMode;             // "Filled": landscape below 1366
    static const QString FullScreenLandscapeMode; // "FullScreenLandscape"

    VisualStateSwitcher();

    // The four standard states in evaluation order.
    static std::vector<WindowState> GetWindowsStates();
    // The helper's current state; none in design mode.
    std::optional<WindowState> GetCurrentWindowState() const;
    // Null in design mode.
    VisualStateHelper* StateHelper() const { return _visualStateHelper.get(); }

private:
    std::unique_ptr<VisualStateHelper> _visualStateHelper;
};

} // namespace ui_kit

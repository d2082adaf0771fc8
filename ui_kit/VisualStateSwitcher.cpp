/*
 * Moves a control between visual states as the window's size changes. Loading the control
 * subscribes the helper to the window and picks a state from the current bounds; later size
 * changes run the same choice, and unloading or destruction ends the subscription. The rules are
 * tried in list order, and the first match is stored before the control is moved and listeners are
 * told. The user control base builds its helper with four standard rules, except in design mode,
 * where it has none.
 */
#include "ui_kit/VisualStateSwitcher.h"

#include "platform/xaml/Services.h"
#include "platform/xaml/VisualStateManager.h"

#include <QDebug>
#include <exception>

namespace ui_kit {

using namespace platform::xaml;

namespace {

// Event handlers never let a failure out into the code that raised the event.
template <typename F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("visual states: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("visual states: %s failed", what);
    }
}

} // namespace
using platform::InspectablePtr;

const QString VisualStateSwitcher::SnappedMode = QStringLiteral("Snapped");
const QString VisualStateSwitcher::FullScreenPortraitMode = QStringLiteral("FullScreenPortrait");
const QString VisualStateSwitcher::FilledMode = QStringLiteral("Filled");
const QString VisualStateSwitcher::FullScreenLandscapeMode = QStringLiteral("FullScreenLandscape");

VisualStateHelper::VisualStateHelper(FrameworkElement* control, std::vector<WindowState> states)
    : _control(control), _states(std::move(states))
{
    if (!_states.empty())
        _currentState = _states.front();
    // Without a control nothing is subscribed here, but DetermineState can still be called
    // directly to choose a state and raise StateChanged.
    if (_control) {
        _control->Loaded([this](const InspectablePtr&, const RoutedEventArgs&) { Guarded("loading", [this] { OnLoaded(); }); });
        _control->Unloaded([this](const InspectablePtr&, const RoutedEventArgs&) { OnUnloaded(); });
    }
}

VisualStateHelper::~VisualStateHelper()
{
    OnUnloaded();
}

void VisualStateHelper::OnLoaded()
{
    auto window = Window::Current();
    // A second Loaded without an Unloaded between them must not subscribe again, since there is
    // room for only one token.
    if (!_subscribed) {
        _sizeToken = window->SizeChanged([this](const InspectablePtr&, const WindowSizeChangedEventArgs& e) {
            Guarded("a window size change", [&] { DetermineState(true, e.Size().Width, e.Size().Height); });
        });
        // Held weakly, so the helper does not keep the window alive.
        _window = window;
        _subscribed = true;
    }
    // SizeChanged reports only later changes, so the first state is taken from the bounds, without
    // transitions.
    const Rect bounds = window->Bounds();
    DetermineState(false, bounds.Width, bounds.Height);
}

void VisualStateHelper::OnUnloaded()
{
    if (!_subscribed)
        return;
    // Passing the token removes the handler, which captures this; if the window is already gone
    // there is nothing to remove.
    if (auto window = _window.lock())
        window->SizeChanged(_sizeToken);
    _window.reset();
    _subscribed = false;
}

void VisualStateHelper::DetermineState(bool transitions, double width, double height)
{
    // Copied before the current state is replaced, as the comparison at the end needs the old
    // name.
    const QString oldName = _currentState ? _currentState->State : QString();
    const WindowState* match = nullptr;
    for (const auto& state : _states)
        if (state.MatchCriterium && state.MatchCriterium(width, height)) {
            match = &state;
            break;
        }
    // No rule matches (a size that is not a number): the control stays as it is.
    if (!match)
        return;
    _currentState = *match;
    if (_control) {
        auto self = std::static_pointer_cast<FrameworkElement>(_control->SharedFromThis());
        if (self)
            VisualStateManager::GoToState(self, _currentState->State, transitions);
    }
    // The flag covers a first choice equal to the preset state: with the standard list and a 500
    // wide window, both names are "Snapped", yet listeners are still told once.
    if (oldName != _currentState->State || _needFirstStateChangedEvent) {
        _needFirstStateChangedEvent = false;
        StateChanged.Raise(InspectablePtr(), InspectablePtr());
    }
}

VisualStateSwitcher::VisualStateSwitcher()
{
    if (platform::applicationmodel::DesignMode::DesignModeEnabled())
        return;
    _visualStateHelper = std::make_unique<VisualStateHelper>(this, GetWindowsStates());
}

std::vector<WindowState> VisualStateSwitcher::GetWindowsStates()
{
    // For sizes that are numbers the rules leave no gap and do not overlap: 500x900 is Snapped,
    // 800x1200 FullScreenPortrait, a square 1000x1000 Filled and 1366x768 FullScreenLandscape.
    // Keep that when changing a limit, since an unmatched size leaves the control in its old
    // state.
    return {
        {SnappedMode, [](double w, double) { return w < 600; }},
        {FullScreenPortraitMode, [](double w, double h) { return h > w && w >= 600; }},
        {FilledMode, [](double w, double h) { return w >= h && w >= 600 && w < 1366; }},
        {FullScreenLandscapeMode, [](double w, double h) { return w >= h && w >= 1366; }},
    };
}

std::optional<WindowState> VisualStateSwitcher::GetCurrentWindowState() const
{
    if (!_visualStateHelper)
        return std::nullopt;
    return _visualStateHelper->CurrentState();
}

} // namespace ui_kit

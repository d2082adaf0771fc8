/*
 * Sizes the control to the window minus the height covered by the on-screen keyboard. Loading
 * subscribes to the keyboard and window events and takes a first measurement. Each later event
 * leads to Current_SizeChanged, which subtracts the shared _flyoutOffset from the window's height.
 * Unloading removes the subscriptions, and loading again restores them.
 */
#include "ui_kit/MessageBox.h"

#include "platform/xaml/Services.h"
#include "platform/xaml/Window.h"

#include <QDebug>
#include <cmath>
#include <exception>

namespace ui_kit {

using namespace platform::xaml;
using platform::InspectablePtr;
using platform::ui::viewmanagement::InputPane;
using platform::ui::viewmanagement::InputPaneVisibilityEventArgs;

namespace {

// Runs f and logs what it throws, so an exception from a handler does not travel into the event
// source that called it. The second catch takes types not derived from std::exception, which carry
// no message to print.
template <typename F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("message box: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("message box: %s failed", what);
    }
}

} // namespace

MessageBox::MessageBox()
{
    // Anchored at the window's top-left corner, so the part the keyboard takes is at the bottom.
    HorizontalAlignment(platform::xaml::HorizontalAlignment::Left);
    VerticalAlignment(platform::xaml::VerticalAlignment::Top);
    // In design mode no handlers are added, so the control never looks for an input pane or a
    // window.
    if (platform::applicationmodel::DesignMode::DesignModeEnabled())
        return;
    Loaded([this](const InspectablePtr&, const RoutedEventArgs&) { Guarded("loading", [this] { OnLoaded(); }); });
    Unloaded([this](const InspectablePtr&, const RoutedEventArgs&) { OnUnloaded(); });
}

MessageBox::~MessageBox()
{
    // Covers a control destroyed while still loaded: the handlers capture a raw this and must not
    // outlive it. After a normal unload this call returns at once.
    OnUnloaded();
}

void MessageBox::OnLoaded()
{
    auto pane = InputPane::GetForCurrentView();
    auto window = Window::Current();
    // If loading is reported twice without an unload between, a second subscription would
    // overwrite the tokens needed to remove the first. The measurement below runs either way.
    if (!_subscribed) {
        _showingToken = pane->Showing([this](InputPane*, InputPaneVisibilityEventArgs& e) {
            Guarded("the keyboard's arrival", [&] { Control_Showing(e.OccludedRect().Height); });
        });
        _hidingToken = pane->Hiding([this](InputPane*, InputPaneVisibilityEventArgs&) {
            Guarded("the keyboard's departure", [this] { Control_Hiding(); });
        });
        _sizeToken = window->SizeChanged([this](const InspectablePtr&, const WindowSizeChangedEventArgs& e) {
            Guarded("a window size change", [&] { Current_SizeChanged(e.Size().Width, e.Size().Height); });
        });
        _inputPane = pane;
        _window = window;
        _subscribed = true;
    }
    // The keyboard may already be up at load, so its present height is read here rather than
    // awaited from an event. The finite check matters because converting NaN or infinity to int is
    // undefined.
    const double occluded = pane->OccludedRect().Height;
    _flyoutOffset = std::isfinite(occluded) ? static_cast<int>(std::trunc(occluded)) : 0;
    const Rect bounds = window->Bounds();
    Current_SizeChanged(bounds.Width, bounds.Height);
}

void MessageBox::OnUnloaded()
{
    if (!_subscribed)
        return;
    // Passing a token to the event's method removes that handler. A pane or window that no longer
    // exists is skipped.
    if (auto pane = _inputPane.lock()) {
        pane->Showing(_showingToken);
        pane->Hiding(_hidingToken);
    }
    if (auto window = _window.lock())
        window->SizeChanged(_sizeToken);
    _inputPane.reset();
    _window.reset();
    _subscribed = false;
}

void MessageBox::Current_SizeChanged(double windowWidth, double windowHeight)
{
    Width(windowWidth);
    // With a window 800 high and an offset of 300 the height is 500; with a window 200 high it
    // stops at 0 instead of going to -100.
    Height(std::max(0.0, windowHeight - _flyoutOffset));
}

// The keyboard's arrival and departure recompute the height from the window's, so repeated
// Showing events (a keyboard that changes its height) never make it drift or go negative.
void MessageBox::Control_Showing(double occludedHeight)
{
    // Negative and non-finite heights count as 0, and fractions are dropped, so 260.9 gives 260.
    _flyoutOffset = std::isfinite(occludedHeight) ? std::max(0, static_cast<int>(std::trunc(occludedHeight))) : 0;
    ApplyWindowSize();
}

void MessageBox::Control_Hiding()
{
    _flyoutOffset = 0;
    ApplyWindowSize();
}

void MessageBox::ApplyWindowSize()
{
    auto window = _window.lock();
    if (!window)
        return;
    const Rect bounds = window->Bounds();
    Current_SizeChanged(bounds.Width, bounds.Height);
}

} // namespace ui_kit

#pragma once
// The system's back (and forward) request of a window: raised by the mouse's back button and by
// Alt+Left (forward: the forward button and Alt+Right), before the element tree sees the key.
// Pages subscribe to BackRequested and set Handled when they went back; a handled key or button
// goes no further.
#include "platform/foundation/Event.h"
#include "platform/xaml/Inspectable.h"

#include <memory>

class QObject;

namespace platform::xaml {
class Window;
}

namespace platform::ui::core {

enum class AppViewBackButtonVisibility { Visible = 0, Collapsed = 1, Disabled = 2 };

class BackRequestedEventArgs {
public:
    bool Handled() const { return _handled; }
    void Handled(bool value) { _handled = value; }

private:
    bool _handled = false;
};

class SystemNavigationManager : public IInspectable {
public:
    ~SystemNavigationManager() override;

    // The manager of the current window (Window::Current()), made on first use.
    static std::shared_ptr<SystemNavigationManager> GetForCurrentView();

    // Whether the window offers a back button of its own. The desktop's title bars have none, so
    // the value is kept for the application and changes nothing on screen.
    ui::core::AppViewBackButtonVisibility AppViewBackButtonVisibility() const { return _visibility; }
    void AppViewBackButtonVisibility(ui::core::AppViewBackButtonVisibility value) { _visibility = value; }

    Event<const InspectablePtr&, BackRequestedEventArgs&> BackRequested;
    Event<const InspectablePtr&, BackRequestedEventArgs&> ForwardRequested;

    // Raises the request as the input would; answers whether a handler handled it.
    bool RequestBack();
    bool RequestForward();

private:
    class InputFilter;
    explicit SystemNavigationManager(xaml::Window* window);
    bool Raise(Event<const InspectablePtr&, BackRequestedEventArgs&>& request);

    xaml::Window* _window;
    std::unique_ptr<InputFilter> _filter;
    ui::core::AppViewBackButtonVisibility _visibility = ui::core::AppViewBackButtonVisibility::Collapsed;
};

} // namespace platform::ui::core

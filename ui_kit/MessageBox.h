#pragma once
// A user control that always covers the whole window except the part the on-screen keyboard
// takes from its bottom, and switches its visual states with the window's size.
#include "platform/foundation/Event.h"
#include "ui_kit/VisualStateSwitcher.h"

#include <memory>

namespace platform::ui::viewmanagement {
class InputPane;
}

namespace ui_kit {

class MessageBox : public VisualStateSwitcher {
public:
    MessageBox();
    ~MessageBox() override;

    // The height the on-screen keyboard takes now (0 while none is shown).
    int FlyoutOffset() const { return _flyoutOffset; }

private:
    void OnLoaded();
    void OnUnloaded();
    void Current_SizeChanged(double windowWidth, double windowHeight);
    void Control_Showing(double occludedHeight);
    void Control_Hiding();
    void ApplyWindowSize();

    int _flyoutOffset = 0;
    std::weak_ptr<platform::ui::viewmanagement::InputPane> _inputPane;
    std::weak_ptr<platform::xaml::Window> _window;
    platform::EventToken _showingToken{};
    platform::EventToken _hidingToken{};
    platform::EventToken _sizeToken{};
    bool _subscribed = false;
};

} // namespace ui_kit

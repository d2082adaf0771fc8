#pragma once
// A link button that shows the hand cursor while the pointer is over it.
#include "platform/xaml/controls/ToggleButton.h"

namespace ui_kit {

class HyperlinkHandButton : public platform::xaml::controls::HyperlinkButton {
public:
    HyperlinkHandButton();
};

} // namespace ui_kit

#pragma once
// The items panel of the hamburger menu: a top-down stack whose last BottomStackSize entries, or
// the entries from one marked with IsSeparatorStart on, sit against the bottom of the pane. The
// free height of the pane opens before the marked entry and before the bottom group (a menu uses
// one of the two); when the entries do not fit, it is a plain stack.
#include "platform/xaml/controls/Panel.h"

namespace ui_kit {

class HamburgerItemsStackPanel : public platform::xaml::controls::Panel {
public:
    HamburgerItemsStackPanel() = default;

    static const platform::xaml::DependencyProperty* IsSeparatorStartProperty();
    static const platform::xaml::DependencyProperty* BottomStackSizeProperty();
    static bool GetIsSeparatorStart(const platform::xaml::UIElementPtr& element);
    static void SetIsSeparatorStart(const platform::xaml::UIElementPtr& element, bool value);
    int BottomStackSize() const;
    void BottomStackSize(int value);

protected:
    platform::xaml::Size MeasureOverride(platform::xaml::Size availableSize) override;
    platform::xaml::Size ArrangeOverride(platform::xaml::Size finalSize) override;
};

} // namespace ui_kit

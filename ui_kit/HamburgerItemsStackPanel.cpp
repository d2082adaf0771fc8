#include "ui_kit/HamburgerItemsStackPanel.h"

#include <algorithm>
#include <cmath>

namespace ui_kit {

using platform::xaml::DependencyProperty;
using platform::xaml::Size;

const DependencyProperty* HamburgerItemsStackPanel::IsSeparatorStartProperty()
{
    static const auto* p = DependencyProperty::RegisterAttached<bool>(
        QStringLiteral("IsSeparatorStart"), QStringLiteral("HamburgerItemsStackPanel"), false, {},
        platform::xaml::PropertyOptions::AffectsParentMeasure);
    return p;
}

const DependencyProperty* HamburgerItemsStackPanel::BottomStackSizeProperty()
{
    static const auto* p = DependencyProperty::Register<int>(
        QStringLiteral("BottomStackSize"), QStringLiteral("HamburgerItemsStackPanel"), 0, {},
        platform::xaml::PropertyOptions::AffectsArrange);
    return p;
}

bool HamburgerItemsStackPanel::GetIsSeparatorStart(const platform::xaml::UIElementPtr& element)
{
    return element && element->GetValue(IsSeparatorStartProperty()).toBool();
}

void HamburgerItemsStackPanel::SetIsSeparatorStart(const platform::xaml::UIElementPtr& element, bool value)
{
    if (element)
        element->SetValue(IsSeparatorStartProperty(), value);
}

int HamburgerItemsStackPanel::BottomStackSize() const { return GetValue(BottomStackSizeProperty()).toInt(); }
void HamburgerItemsStackPanel::BottomStackSize(int value) { SetValue(BottomStackSizeProperty(), value); }

Size HamburgerItemsStackPanel::MeasureOverride(Size availableSize)
{
    double height = 0;
    double widest = 0;
    auto& children = Children();
    for (size_t i = 0; i < children.Size(); ++i) {
        const auto child = children.GetAt(i);
        child->Measure(availableSize);
        height += child->DesiredSize().Height;
        widest = std::max(widest, child->DesiredSize().Width);
    }
    // The panel takes the pane's whole width; measured without a width limit (a list that
    // scrolls sideways) it takes its widest entry's.
    const double width = std::isfinite(availableSize.Width) ? availableSize.Width : widest;
    return {width, height};
}

Size HamburgerItemsStackPanel::ArrangeOverride(Size finalSize)
{
    auto& children = Children();
    const int count = int(children.Size());
    const int bottomIndex = count - BottomStackSize();
    // The free height: what the panel is given beyond the stack it measured (its desired height
    // before any cut to a short pane, so a pane shorter than the entries leaves none).
    double stack = 0;
    for (int i = 0; i < count; ++i)
        stack += children.GetAt(size_t(i))->DesiredSize().Height;
    const double gap = finalSize.Height - stack;
    double y = 0;
    for (int i = 0; i < count; ++i) {
        const auto child = children.GetAt(size_t(i));
        if ((GetIsSeparatorStart(child) || i == bottomIndex) && gap > 0)
            y += gap;
        const double h = child->DesiredSize().Height;
        child->Arrange({0, y, finalSize.Width, h});
        y += h;
    }
    return finalSize;
}

} // namespace ui_kit

#pragma once
// The layout panel inside the viewer's command bar. It places the bar's commands in three
// groups: a left group packed from the left edge, a centre group centred on the bar and shifted
// to the right by HorizontalOffset, and a right group placed after the centre group or against
// the right edge. When room runs short the left and right groups are narrowed (never below zero)
// so that the centre group keeps its place and its whole width. While measuring it tells the
// enclosing dynamic command bar how much spare width its content has (ContentMinWidth), so the
// bar moves its own commands out only when that is used up.
#include "platform/xaml/controls/Panel.h"

#include <memory>

namespace ui_kit {
class DynamicCommandBar;
}

namespace viewer {

class ViewerCommandsPanel : public platform::xaml::controls::Panel {
public:
    enum class SubpanelType { Left = 0, Center = 1, Right = 2 };

    // The default shift of the centre group.
    static constexpr double SHIFT = 48.0;

    ViewerCommandsPanel() = default;

    // The group of a child; Right when unset.
    static const platform::xaml::DependencyProperty* SubpanelProperty();
    static SubpanelType GetSubpanel(const platform::xaml::UIElementPtr& element);
    static void SetSubpanel(const platform::xaml::UIElementPtr& element, SubpanelType value);

    static const platform::xaml::DependencyProperty* HorizontalOffsetProperty();
    static const platform::xaml::DependencyProperty* MinCentralWidthProperty();
    // The centre group is centred on the panel's width plus this offset: half of it to the right
    // of the true centre.
    double HorizontalOffset() const;
    void HorizontalOffset(double value);
    // Kept for the markup's sake; the layout does not read it.
    double MinCentralWidth() const;
    void MinCentralWidth(double value);

protected:
    platform::xaml::Size MeasureOverride(platform::xaml::Size availableSize) override;
    platform::xaml::Size ArrangeOverride(platform::xaml::Size finalSize) override;

private:
    // Sets the enclosing bar's ContentMinWidth. The bar is looked for once, on the first call,
    // and held weakly; a panel that found none never looks again.
    void UpdateCommandBarMinContentWidth(double width);

    std::weak_ptr<ui_kit::DynamicCommandBar> _commandBar;
    bool _commandBarLookedUp = false;
};

} // namespace viewer

/*
 * Lays out the children of a command bar in left, centre and right groups, chosen by an attached
 * property. The measure pass sums the desired widths per group and reports spare width to the
 * enclosing bar. The arrange pass sums them again, fixes the centre group's start and gives the
 * outer groups the room on either side. Both passes compute that start with the same formula,
 * which has to stay in step, or the reported width would not fit the placement.
 */
#include "viewer/ViewerCommandsPanel.h"

#include "ui_kit/DynamicCommandBar.h"
#include "ui_kit/VisualTreeHelperExtensions.h"

#include <algorithm>
#include <cmath>

namespace viewer {

using platform::xaml::DependencyProperty;
using platform::xaml::Size;
using platform::xaml::UIElementPtr;

const DependencyProperty* ViewerCommandsPanel::SubpanelProperty()
{
    // The static registers the property once, at the first call. The value is set on a child but
    // read by the panel, so a change has to invalidate the parent's measure.
    static const auto* p = DependencyProperty::RegisterAttached<int>(
        QStringLiteral("Subpanel"), QStringLiteral("ViewerCommandsPanel"), int(SubpanelType::Right), {},
        platform::xaml::PropertyOptions::AffectsParentMeasure);
    return p;
}

ViewerCommandsPanel::SubpanelType ViewerCommandsPanel::GetSubpanel(const UIElementPtr& element)
{
    if (!element)
        return SubpanelType::Right;
    const int value = element->GetValue(SubpanelProperty()).toInt();
    // The property holds a plain int, so a value outside 0 to 2 is treated as Right.
    return value >= 0 && value <= 2 ? SubpanelType(value) : SubpanelType::Right;
}

void ViewerCommandsPanel::SetSubpanel(const UIElementPtr& element, SubpanelType value)
{
    if (element)
        element->SetValue(SubpanelProperty(), int(value));
}

const DependencyProperty* ViewerCommandsPanel::HorizontalOffsetProperty()
{
    static const auto* p = DependencyProperty::Register<double>(QStringLiteral("HorizontalOffset"),
                                                                QStringLiteral("ViewerCommandsPanel"), SHIFT, {},
                                                                platform::xaml::PropertyOptions::AffectsMeasure);
    return p;
}

const DependencyProperty* ViewerCommandsPanel::MinCentralWidthProperty()
{
    static const auto* p = DependencyProperty::Register<double>(QStringLiteral("MinCentralWidth"),
                                                                QStringLiteral("ViewerCommandsPanel"), 204.0);
    return p;
}

double ViewerCommandsPanel::HorizontalOffset() const { return GetValue(HorizontalOffsetProperty()).toDouble(); }
void ViewerCommandsPanel::HorizontalOffset(double value) { SetValue(HorizontalOffsetProperty(), value); }
double ViewerCommandsPanel::MinCentralWidth() const { return GetValue(MinCentralWidthProperty()).toDouble(); }
void ViewerCommandsPanel::MinCentralWidth(double value) { SetValue(MinCentralWidthProperty(), value); }

Size ViewerCommandsPanel::MeasureOverride(Size availableSize)
{
    double left = 0, center = 0, right = 0, total = 0, height = 0;
    auto& children = Children();
    for (size_t i = 0; i < children.Size(); ++i) {
        const auto child = children.GetAt(i);
        // Each child is offered the full width, so the sums hold what the children want and not
        // what they will get.
        child->Measure(availableSize);
        const Size desired = child->DesiredSize();
        switch (GetSubpanel(child)) {
        case SubpanelType::Left:
            left += desired.Width;
            break;
        case SubpanelType::Center:
            center += desired.Width;
            break;
        case SubpanelType::Right:
            right += desired.Width;
            break;
        }
        total += desired.Width;
        height = std::max(height, desired.Height);
    }
    // With width 800, offset 48 and group widths 100, 200 and 150, the centre starts at (800 + 48
    // - 200) / 2 = 324. That leaves 324 - 100 = 224 on the left and 800 - 150 - 524 = 126 on the
    // right; 224 is reported. The right value is used only when the left one is 0.
    const double a = (availableSize.Width + HorizontalOffset() - center) * 0.5;
    const double leftSpare = std::max(a - left, 0.0);
    const double rightSpare = std::max(availableSize.Width - right - (a + center), 0.0);
    // An unbounded width (a bar measured for its natural size) leaves no spare width to report.
    if (std::isfinite(availableSize.Width))
        UpdateCommandBarMinContentWidth(leftSpare != 0 ? leftSpare : rightSpare);
    // The groups are placed across the whole bar, so the panel takes all the width it is
    // offered (its commands' total when the offer is unbounded). Asking for more than the offer
    // would have the layout arrange it wider than the bar and the outer groups never narrowed.
    return {std::isfinite(availableSize.Width) ? availableSize.Width : total, height};
}

Size ViewerCommandsPanel::ArrangeOverride(Size finalSize)
{
    auto& children = Children();
    double center = 0, right = 0;
    for (size_t i = 0; i < children.Size(); ++i) {
        const auto child = children.GetAt(i);
        const auto group = GetSubpanel(child);
        if (group == SubpanelType::Center)
            center += child->DesiredSize().Width;
        else if (group == SubpanelType::Right)
            right += child->DesiredSize().Width;
    }
    // Negative when the centre group is wider than the panel plus the offset; pack then gives the
    // left group no width.
    const double centerStart = (finalSize.Width + HorizontalOffset() - center) * 0.5;

    // Places the children of `group` from `x` within `room`, each as wide as it wants while the
    // room lasts; those that find none get no width.
    auto pack = [&](SubpanelType group, double x, double room) {
        for (size_t i = 0; i < children.Size(); ++i) {
            const auto child = children.GetAt(i);
            if (GetSubpanel(child) != group)
                continue;
            // With room 324 and two children wanting 200, the first gets 200 and the second 124; a
            // third would be arranged with width 0.
            const double width = room < 0 ? 0.0 : std::min(room, child->DesiredSize().Width);
            child->Arrange({x, 0, width, finalSize.Height});
            x += width;
            room -= width;
        }
    };
    pack(SubpanelType::Left, 0, centerStart);
    double x = centerStart;
    // Not done with pack, because the centre group keeps its full desired width even when it
    // passes the panel's edge.
    for (size_t i = 0; i < children.Size(); ++i) {
        const auto child = children.GetAt(i);
        if (GetSubpanel(child) != SubpanelType::Center)
            continue;
        const double width = child->DesiredSize().Width;
        child->Arrange({x, 0, width, finalSize.Height});
        x += width;
    }
    // Continuing the example, max(524, 800 - 150) = 650 puts the group against the right edge. If
    // it wanted 400, it would start at 524 and share 276.
    const double rightStart = std::max(centerStart + center, finalSize.Width - right);
    pack(SubpanelType::Right, rightStart, std::max(finalSize.Width - rightStart, 0.0));
    return finalSize;
}

void ViewerCommandsPanel::UpdateCommandBarMinContentWidth(double width)
{
    if (!_commandBarLookedUp) {
        _commandBarLookedUp = true;
        _commandBar = ui_kit::VisualTreeHelperExtensions::GetFirstAncestorOfType<ui_kit::DynamicCommandBar>(
            std::static_pointer_cast<platform::xaml::DependencyObject>(SharedFromThis()));
    }
    // Holding the bar weakly avoids a reference cycle with an ancestor that may own this panel; a
    // bar that is gone is skipped.
    if (auto bar = _commandBar.lock())
        bar->ContentMinWidth(width);
}

} // namespace viewer

/*
 * Walks the tree of visual children and finds the elements under a point or rectangle. Both
 * searches share one recursive collector that appends parents before children, then reverse its
 * list so the last visited comes first. Objects that are not UI elements count as having no parent
 * and no children.
 */
#include "platform/xaml/media/VisualTreeHelper.h"

#include "platform/foundation/Error.h"

#include <algorithm>

namespace platform::xaml::media {

namespace {

// A hidden or non-hit-testable element cuts off its whole subtree. A miss on the bounds does not,
// since children are tested against their own bounds.
void Hit(const UIElementPtr& e, const Rect& area, bool point, std::vector<UIElementPtr>& out)
{
    if (!e || e->Visibility() != Visibility::Visible || !e->IsHitTestVisible())
        return;
    const Rect bounds = e->BoundsInWindow();
    const bool inside = point ? bounds.Contains({area.X, area.Y}) : bounds.Intersects(area);
    if (inside)
        out.push_back(e);
    for (size_t i = 0; i < e->VisualChildrenCount(); ++i)
        Hit(e->VisualChild(i), area, point, out);
}

} // namespace

DependencyObjectPtr VisualTreeHelper::GetParent(const DependencyObjectPtr& reference)
{
    auto* e = dynamic_cast<UIElement*>(reference.get());
    if (!e)
        return nullptr;
    return e->VisualParentPtr();
}

int VisualTreeHelper::GetChildrenCount(const DependencyObjectPtr& reference)
{
    auto* e = dynamic_cast<UIElement*>(reference.get());
    return e ? int(e->VisualChildrenCount()) : 0;
}

DependencyObjectPtr VisualTreeHelper::GetChild(const DependencyObjectPtr& reference, int index)
{
    auto* e = dynamic_cast<UIElement*>(reference.get());
    // Null and non-elements throw here too, whereas GetChildrenCount gives 0 for them.
    if (!e || index < 0 || size_t(index) >= e->VisualChildrenCount())
        throw ArgumentOutOfRangeException(QStringLiteral("childIndex"));
    return e->VisualChild(size_t(index));
}

std::vector<UIElementPtr> VisualTreeHelper::FindElementsInHostCoordinates(Point point, const UIElementPtr& subtree)
{
    std::vector<UIElementPtr> out;
    Hit(subtree, {point.X, point.Y, 0, 0}, true, out);
    // For a parent P with children A and B all hit, P, A, B becomes B, A, P.
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<UIElementPtr> VisualTreeHelper::FindElementsInHostCoordinates(Rect rect, const UIElementPtr& subtree)
{
    std::vector<UIElementPtr> out;
    Hit(subtree, rect, false, out);
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace platform::xaml::media

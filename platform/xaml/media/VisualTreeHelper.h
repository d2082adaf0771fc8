#pragma once
// Walking the element tree and hit testing by bounds.
#include "platform/xaml/UIElement.h"

#include <vector>

namespace platform::xaml::media {

class VisualTreeHelper {
public:
    // The visual parent, or null for a root (or an object that is not an element).
    static DependencyObjectPtr GetParent(const DependencyObjectPtr& reference);
    static int GetChildrenCount(const DependencyObjectPtr& reference);
    // Raises ArgumentOutOfRangeException for an index outside [0, count).
    static DependencyObjectPtr GetChild(const DependencyObjectPtr& reference, int index);
    // The visible, hit-testable elements of `subtree` (itself included) whose window bounds contain
    // the point / intersect the rectangle, topmost first.
    static std::vector<UIElementPtr> FindElementsInHostCoordinates(Point point, const UIElementPtr& subtree);
    static std::vector<UIElementPtr> FindElementsInHostCoordinates(Rect rect, const UIElementPtr& subtree);
};

} // namespace platform::xaml::media

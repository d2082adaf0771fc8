/*
 * Collects the ancestors or descendants of an element into flat lists, which the typed templates
 * in the header then filter by dynamic cast.
 */
#include "ui_kit/VisualTreeHelperExtensions.h"

namespace ui_kit {

using platform::xaml::media::VisualTreeHelper;

std::vector<VisualTreeHelperExtensions::DependencyObjectPtr> VisualTreeHelperExtensions::GetAncestors(const DependencyObjectPtr& start)
{
    std::vector<DependencyObjectPtr> ancestors;
    if (!start)
        return ancestors;
    // The walk begins at the parent and ends at the first null parent, which gives nearest-first
    // order.
    for (auto node = VisualTreeHelper::GetParent(start); node; node = VisualTreeHelper::GetParent(node))
        ancestors.push_back(node);
    return ancestors;
}

namespace {

void CollectDepthFirst(const VisualTreeHelperExtensions::DependencyObjectPtr& node,
                       std::vector<VisualTreeHelperExtensions::DependencyObjectPtr>& out)
{
    const int count = VisualTreeHelper::GetChildrenCount(node);
    for (int i = 0; i < count; ++i) {
        auto child = VisualTreeHelper::GetChild(node, i);
        if (!child)
            continue;
        // Adding the child before descending gives pre-order: for A holding B, with sibling C, the
        // list is A, B, C. Recursion goes as deep as the tree.
        out.push_back(child);
        CollectDepthFirst(child, out);
    }
}

} // namespace

std::vector<VisualTreeHelperExtensions::DependencyObjectPtr> VisualTreeHelperExtensions::GetChildrenDepthFirst(const DependencyObjectPtr& element)
{
    std::vector<DependencyObjectPtr> descendants;
    if (element)
        CollectDepthFirst(element, descendants);
    return descendants;
}

} // namespace ui_kit

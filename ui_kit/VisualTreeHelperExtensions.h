#pragma once
// Walks over the element tree: ancestors (nearest first) and descendants (depth-first pre-order),
// optionally only those of one type.
#include "platform/xaml/UIElement.h"
#include "platform/xaml/media/VisualTreeHelper.h"

#include <memory>
#include <vector>

namespace ui_kit {

class VisualTreeHelperExtensions {
public:
    using DependencyObjectPtr = platform::xaml::DependencyObjectPtr;

    // The parent of `start`, its parent and so on up to the root; `start` itself is not included.
    static std::vector<DependencyObjectPtr> GetAncestors(const DependencyObjectPtr& start);

    template <typename T>
    static std::vector<std::shared_ptr<T>> GetAncestorsOfType(const DependencyObjectPtr& start)
    {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& a : GetAncestors(start))
            if (auto t = std::dynamic_pointer_cast<T>(a))
                found.push_back(std::move(t));
        return found;
    }

    // The nearest ancestor of type T, or null.
    template <typename T>
    static std::shared_ptr<T> GetFirstAncestorOfType(const DependencyObjectPtr& start)
    {
        using platform::xaml::media::VisualTreeHelper;
        for (auto node = start ? VisualTreeHelper::GetParent(start) : nullptr; node; node = VisualTreeHelper::GetParent(node))
            if (auto t = std::dynamic_pointer_cast<T>(node))
                return t;
        return nullptr;
    }

    // Every descendant of `element` in depth-first pre-order (a child, then its descendants, then
    // the next child); `element` itself is not included.
    static std::vector<DependencyObjectPtr> GetChildrenDepthFirst(const DependencyObjectPtr& element);

    template <typename T>
    static std::vector<std::shared_ptr<T>> GetChildrenDepthFirstOfType(const DependencyObjectPtr& element)
    {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& d : GetChildrenDepthFirst(element))
            if (auto t = std::dynamic_pointer_cast<T>(d))
                found.push_back(std::move(t));
        return found;
    }
};

} // namespace ui_kit

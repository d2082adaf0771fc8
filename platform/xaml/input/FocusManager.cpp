/*
 * Works out where keyboard focus goes next and moves it there. The visual tree of the window's
 * focus scope is flattened into a list of focusable controls sorted for tabbing. Next and Previous
 * step through that list, while the four directions score its entries by their rectangles in the
 * window. Nothing is cached: each query walks the tree again, so it sees the current visibility,
 * enabled state and layout.
 */
#include "platform/xaml/input/FocusManager.h"

#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Control.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace platform::xaml::input {

namespace {

// Walks depth first, adding a parent before its children. A hidden element or a disabled control
// ends the walk there, so its whole subtree is left out. An element that is no control, or a
// control that is not focusable, is skipped itself but its children are still visited.
void Collect(const UIElementPtr& element, std::vector<UIElementPtr>& out)
{
    if (!element || element->Visibility() != Visibility::Visible)
        return;
    if (auto control = std::dynamic_pointer_cast<controls::Control>(element)) {
        if (!control->IsEnabled())
            return;
        if (control->IsFocusable())
            out.push_back(element);
    }
    for (size_t i = 0; i < element->VisualChildrenCount(); ++i)
        Collect(element->VisualChild(i), out);
}

Rect WindowRect(const UIElementPtr& e)
{
    return e->BoundsInWindow();
}

double Gap(double aStart, double aEnd, double bStart, double bEnd)
{
    if (bEnd < aStart)
        return aStart - bEnd;
    if (bStart > aEnd)
        return bStart - aEnd;
    return 0;
}

} // namespace

UIElementPtr FocusManager::GetFocusedElement()
{
    return Window::Current()->FocusedElement();
}

std::vector<UIElementPtr> FocusManager::TabOrder(const UIElementPtr& root)
{
    std::vector<UIElementPtr> all;
    Collect(root, all);
    // The sort must be stable, since equal TabIndex values keep the tree order from Collect. The
    // unchecked casts rely on Collect adding nothing but controls.
    std::stable_sort(all.begin(), all.end(), [](const UIElementPtr& a, const UIElementPtr& b) {
        return static_cast<controls::Control&>(*a).TabIndex() < static_cast<controls::Control&>(*b).TabIndex();
    });
    return all;
}

UIElementPtr FocusManager::FindNextFocusableElement(FocusNavigationDirection direction)
{
    auto window = Window::Current();
    const auto order = TabOrder(window->FocusScope());
    if (order.empty())
        return nullptr;
    const auto current = GetFocusedElement();
    const auto it = std::find(order.begin(), order.end(), current);

    if (direction == FocusNavigationDirection::Next || direction == FocusNavigationDirection::Previous) {
        // Without a focused element in the list, Next enters at the first control and Previous at
        // the last.
        if (it == order.end())
            return direction == FocusNavigationDirection::Next ? order.front() : order.back();
        const auto index = size_t(it - order.begin());
        const size_t n = order.size();
        // Adding n before subtracting keeps the unsigned index from wrapping below zero. With 4
        // controls, Next from 3 gives 4 % 4 = 0 and Previous from 0 gives 3 % 4 = 3.
        return direction == FocusNavigationDirection::Next ? order[(index + 1) % n] : order[(index + n - 1) % n];
    }
    if (direction == FocusNavigationDirection::None || !current)
        return nullptr;

    const Rect from = WindowRect(current);
    UIElementPtr best;
    double bestScore = Infinity;
    for (const auto& candidate : order) {
        if (candidate == current)
            continue;
        const Rect r = WindowRect(candidate);
        double primary = 0, secondary = 0;
        switch (direction) {
        case FocusNavigationDirection::Down:
            // The half-pixel tolerance accepts neighbours whose edges overlap slightly through
            // rounding. With the current bottom at 100, a top of 99.6 qualifies and 99 does not.
            if (r.Top() < from.Bottom() - 0.5)
                continue;
            primary = r.Top() - from.Bottom();
            secondary = Gap(from.Left(), from.Right(), r.Left(), r.Right());
            break;
        case FocusNavigationDirection::Up:
            if (r.Bottom() > from.Top() + 0.5)
                continue;
            primary = from.Top() - r.Bottom();
            secondary = Gap(from.Left(), from.Right(), r.Left(), r.Right());
            break;
        case FocusNavigationDirection::Right:
            if (r.Left() < from.Right() - 0.5)
                continue;
            primary = r.Left() - from.Right();
            secondary = Gap(from.Top(), from.Bottom(), r.Top(), r.Bottom());
            break;
        case FocusNavigationDirection::Left:
            if (r.Right() > from.Left() + 0.5)
                continue;
            primary = from.Left() - r.Right();
            secondary = Gap(from.Top(), from.Bottom(), r.Top(), r.Bottom());
            break;
        default:
            continue;
        }
        // Elements in line with the current one (overlapping it across the direction) win over
        // nearer ones off to the side.
        const double score = secondary > 0 ? 1e7 + primary + 2 * secondary : primary;
        // A control 300 straight below scores 300, one 10 below but 20 to the side 10000050, so
        // the first wins. On equal scores the earlier one in tab order stays.
        if (score < bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

bool FocusManager::TryMoveFocus(FocusNavigationDirection direction)
{
    auto next = FindNextFocusableElement(direction);
    // The cast of a null result is null too, so this one check also covers finding no target.
    auto control = std::dynamic_pointer_cast<controls::Control>(next);
    if (!control)
        return false;
    const bool tab = direction == FocusNavigationDirection::Next || direction == FocusNavigationDirection::Previous;
    return control->Focus(tab ? FocusState::Keyboard : FocusState::Programmatic);
}

} // namespace platform::xaml::input

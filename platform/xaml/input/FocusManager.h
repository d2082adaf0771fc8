#pragma once
// Keyboard focus: the focused element, moves in tab order and by direction.
#include "platform/xaml/UIElement.h"

#include <vector>

namespace platform::xaml::input {

enum class FocusNavigationDirection { Next = 0, Previous = 1, Up = 2, Down = 3, Left = 4, Right = 5, None = 6 };

class FocusManager {
public:
    // The element with the keyboard focus in the current window, or null.
    static UIElementPtr GetFocusedElement();
    // Moves the focus: Next/Previous in tab order (wrapping), the others to the nearest focusable
    // control in that direction. False when nothing took the focus.
    static bool TryMoveFocus(FocusNavigationDirection direction);
    // The element TryMoveFocus would focus, or null.
    static UIElementPtr FindNextFocusableElement(FocusNavigationDirection direction);
    // The focusable controls under `root` in tab order (TabIndex, then tree order).
    static std::vector<UIElementPtr> TabOrder(const UIElementPtr& root);
};

} // namespace platform::xaml::input

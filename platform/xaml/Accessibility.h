#pragma once
// Assistive technology sees the painted elements: the window's surfaces answer with Qt
// accessibility interfaces whose children are the elements that declare a role
// (UIElement::AccessibleRole: buttons, check boxes, switches, combo boxes, text, lists and their
// items), with their names, states (focused, focusable, disabled, checked, selected, invisible),
// screen rectangles and press/toggle actions. Elements without a role are left out, their
// children taking their place. Widget peers (text fields) are Qt's own interfaces.
class QWidget;

namespace platform::xaml {

class UIElement;

namespace accessibility {

// Installs the factory for the surfaces (once; the window does it).
void Install();
// Tells assistive technology that `element` took the focus (no-op while none listens).
void NotifyFocus(UIElement& element, QWidget* surface);

} // namespace accessibility
} // namespace platform::xaml

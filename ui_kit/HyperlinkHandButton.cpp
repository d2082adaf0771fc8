/*
 * Switches the current window's pointer cursor through two routed handlers that the constructor
 * registers.
 */
#include "ui_kit/HyperlinkHandButton.h"

#include "platform/xaml/Window.h"

namespace ui_kit {

using platform::ui::core::CoreCursor;
using platform::ui::core::CoreCursorType;
using platform::xaml::UIElement;
using platform::xaml::input::PointerRoutedEventArgs;

namespace {

void SetCursor(CoreCursorType type)
{
    // On a thread without a window the call does nothing.
    if (auto* core = platform::ui::core::CoreWindow::GetForCurrentThread())
        core->PointerCursor(std::make_shared<CoreCursor>(type, 1));
}

} // namespace

HyperlinkHandButton::HyperlinkHandButton()
{
    // The lambdas capture nothing, so they do not keep the button alive. The final false leaves
    // out events that were already marked handled.
    AddHandler(UIElement::PointerEnteredEvent(), [](const platform::InspectablePtr&, PointerRoutedEventArgs&) {
        SetCursor(CoreCursorType::Hand);
    }, false);
    AddHandler(UIElement::PointerExitedEvent(), [](const platform::InspectablePtr&, PointerRoutedEventArgs&) {
        SetCursor(CoreCursorType::Arrow);
    }, false);
}

} // namespace ui_kit

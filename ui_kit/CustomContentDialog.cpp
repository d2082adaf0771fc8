#include "ui_kit/CustomContentDialog.h"

#include "platform/xaml/VirtualKey.h"
#include "platform/xaml/Window.h"
#include "platform/xaml/controls/Button.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/controls/TextBlock.h"
#include "platform/xaml/input/FocusManager.h"
#include "ui_kit/UITools.h"
#include "ui_kit/VisualTreeHelperExtensions.h"

#include <QDebug>
#include <exception>
#include <optional>

namespace ui_kit {

using namespace platform::xaml;
using platform::InspectablePtr;
using namespace platform::xaml::controls;
using platform::system::VirtualKey;
using platform::xaml::input::FocusNavigationDirection;

namespace {

template <typename F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        qWarning("dialog: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("dialog: %s failed", what);
    }
}

} // namespace

std::shared_ptr<media::SolidColorBrush> CustomContentDialog::DarkThemeBrush()
{
    static const auto brush = std::make_shared<media::SolidColorBrush>(platform::ui::ColorHelper::FromArgb(0x99, 0, 0, 0));
    return brush;
}

std::shared_ptr<media::SolidColorBrush> CustomContentDialog::LightThemeBrush()
{
    static const auto brush = std::make_shared<media::SolidColorBrush>(platform::ui::ColorHelper::FromArgb(0x99, 0xFF, 0xFF, 0xFF));
    return brush;
}

CustomContentDialog::CustomContentDialog()
{
    // The dialog owns its own Loaded event, so the handler cannot outlive it.
    Loaded([this](const InspectablePtr&, const RoutedEventArgs&) { Guarded("recolouring", [this] { CustomContentDialog_Loaded(); }); });
    Opened([this](const InspectablePtr&, const InspectablePtr&) { Guarded("focusing", [this] { FocusFirstControl(); }); });
}

void CustomContentDialog::FocusFirstControl()
{
    const auto focused = input::FocusManager::GetFocusedElement();
    for (const UIElement* e = focused.get(); e; e = e->VisualParent())
        if (e == this)
            return;
    // Choices placed in the content (no dialog buttons): the first of them takes the focus, so
    // the keyboard works at once; with nothing to focus, the dialog itself takes it, so Escape
    // still reaches it.
    for (const auto& element : input::FocusManager::TabOrder(SharedFromThis()))
        if (auto control = std::dynamic_pointer_cast<Control>(element); control && control->Focus(FocusState::Programmatic))
            return;
    IsTabStop(true);
    Focus(FocusState::Programmatic);
}

void CustomContentDialog::OnApplyTemplate()
{
    ContentDialog::OnApplyTemplate();
    _backgroundElement = GetTemplateChild(QStringLiteral("BackgroundElement"));
}

void CustomContentDialog::CustomContentDialog_Loaded()
{
    if (!_backgroundElement)
        return;
    const ElementTheme theme = _backgroundElement->RequestedTheme();
    for (const auto& ancestor : VisualTreeHelperExtensions::GetAncestors(SharedFromThis())) {
        auto canvas = std::dynamic_pointer_cast<Canvas>(ancestor);
        if (!canvas)
            continue;
        for (size_t i = 0; i < canvas->Children().Size(); ++i) {
            auto rectangle = std::dynamic_pointer_cast<shapes::Rectangle>(canvas->Children().GetAt(i));
            if (!rectangle)
                continue;
            if (theme == ElementTheme::Light)
                rectangle->Fill(LightThemeBrush());
            else if (theme == ElementTheme::Dark)
                rectangle->Fill(DarkThemeBrush());
            break;
        }
    }
}

namespace {

std::optional<FocusNavigationDirection> DirectionOf(VirtualKey key, bool& handledAsOther)
{
    handledAsOther = false;
    switch (key) {
    case VirtualKey::Tab: {
        const auto* core = platform::ui::core::CoreWindow::GetForCurrentThread();
        const bool shift = core && (core->GetKeyState(VirtualKey::Shift) & platform::ui::core::CoreVirtualKeyStates::Down) ==
                                       platform::ui::core::CoreVirtualKeyStates::Down;
        if (shift)
            return std::nullopt;
        return FocusNavigationDirection::Next;
    }
    case VirtualKey::Enter:
        return std::nullopt;
    case VirtualKey::Left: case VirtualKey::Up: case VirtualKey::NavigationUp: case VirtualKey::NavigationLeft:
    case VirtualKey::GamepadDPadUp: case VirtualKey::GamepadDPadLeft: case VirtualKey::GamepadLeftThumbstickUp:
    case VirtualKey::GamepadLeftThumbstickLeft:
        return FocusNavigationDirection::Previous;
    case VirtualKey::Right: case VirtualKey::Down: case VirtualKey::NavigationDown: case VirtualKey::NavigationRight:
    case VirtualKey::GamepadDPadDown: case VirtualKey::GamepadDPadRight: case VirtualKey::GamepadLeftThumbstickDown:
    case VirtualKey::GamepadLeftThumbstickRight:
        return FocusNavigationDirection::Next;
    default:
        handledAsOther = true;
        return std::nullopt;
    }
}

bool IsUnder(const UIElementPtr& element, const UIElement* root)
{
    for (const UIElement* e = element.get(); e; e = e->VisualParent())
        if (e == root)
            return true;
    return false;
}

} // namespace

void CustomContentDialog::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    ContentDialog::OnKeyDown(e);
    const auto source = e.OriginalSource();
    // Keys typed into an input field stay there (the caret keys included). The keys a control
    // acts on itself (a combo box's arrows, a switch's or check box's Space) never get here: the
    // control marks them handled on their way up, before the dialog sees them.
    if (std::dynamic_pointer_cast<TextBox>(source) || std::dynamic_pointer_cast<PasswordBox>(source))
        return;
    bool other = false;
    const auto direction = DirectionOf(e.Key(), other);
    if (other)
        e.Handled(true);
    if (e.Handled() || !direction)
        return;
    const auto focused = input::FocusManager::GetFocusedElement();
    // Tab from something that is not one of the dialog's buttons (a check box of its content)
    // follows the ordinary tab order, so the focus never gets stuck there.
    if (e.Key() == VirtualKey::Tab && (!std::dynamic_pointer_cast<Button>(focused) || !IsUnder(focused, this)))
        return;
    UITools::SelectButtonWithKeys(SharedFromThis(), *direction, true);
    e.Handled(true);
}

} // namespace ui_kit

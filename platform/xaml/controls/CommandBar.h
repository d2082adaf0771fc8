#pragma once
// Command bars: AppBar (IsOpen, ClosedDisplayMode, open and close events), CommandBar (primary
// commands in a row, secondary commands in the overflow menu behind the more button, primary
// commands that do not fit moving into that menu) and the commands: AppBarButton,
// AppBarToggleButton, AppBarSeparator.
#include "platform/xaml/controls/ElementVector.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/ToggleButton.h"

#include <optional>

namespace platform::xaml::controls {

class Button;

enum class AppBarClosedDisplayMode { Compact = 0, Minimal = 1, Hidden = 2 };

// What the commands of a bar share: IsCompact, and the bar telling them whether it shows labels.
class ICommandBarElement {
public:
    virtual ~ICommandBarElement() = default;
    virtual bool IsCompact() const = 0;
    virtual void IsCompact(bool value) = 0;
    // Set by the bar: whether it shows the labels now (it is open); none outside a bar.
    virtual void SetLabelShownByBar(std::optional<bool>) {}
};

namespace detail {

const DependencyProperty* AppBarLabelProperty();
const DependencyProperty* AppBarIsCompactProperty();
Size MeasureAppBarCommand(const std::shared_ptr<IconElement>& icon, const QString& label, bool labelShown);
void ArrangeAppBarIcon(const std::shared_ptr<IconElement>& icon, Size size);
struct AppBarCommandState {
    bool enabled = true;
    bool hover = false;
    bool pressed = false;
    bool checked = false;
};
void RenderAppBarCommand(QPainter& painter, const FrameworkElement& element, const std::shared_ptr<IconElement>& icon,
                         const QString& label, bool labelShown, AppBarCommandState state);

// A button of a bar: an icon over a label, the label shown while the bar is open (or always,
// outside a bar, unless IsCompact).
template <typename Base>
class AppBarCommand : public Base, public ICommandBarElement {
public:
    static const DependencyProperty* LabelProperty() { return AppBarLabelProperty(); }
    static const DependencyProperty* IsCompactProperty() { return AppBarIsCompactProperty(); }
    QString Label() const { return this->GetValue(LabelProperty()).toString(); }
    void Label(const QString& value) { this->SetValue(LabelProperty(), value); }
    bool IsCompact() const override { return this->GetValue(IsCompactProperty()).toBool(); }
    void IsCompact(bool value) override { this->SetValue(IsCompactProperty(), value); }
    std::shared_ptr<IconElement> Icon() const { return _icon; }
    void Icon(std::shared_ptr<IconElement> icon)
    {
        if (_icon)
            this->RemoveVisualChild(_icon);
        _icon = std::move(icon);
        if (_icon)
            this->AppendVisualChild(_icon);
        this->InvalidateMeasure();
    }
    void SetLabelShownByBar(std::optional<bool> shown) override
    {
        if (shown == _labelShownByBar)
            return;
        _labelShownByBar = shown;
        this->InvalidateMeasure();
    }
    bool IsLabelShown() const { return !IsCompact() && _labelShownByBar.value_or(true); }

protected:
    AppBarCommand()
    {
        this->HorizontalAlignment(xaml::HorizontalAlignment::Left);
        this->VerticalAlignment(xaml::VerticalAlignment::Top);
    }
    Size MeasureOverride(Size) override { return MeasureAppBarCommand(_icon, Label(), IsLabelShown()); }
    Size ArrangeOverride(Size finalSize) override
    {
        ArrangeAppBarIcon(_icon, finalSize);
        return finalSize;
    }
    void RenderCommand(QPainter& painter, bool checked)
    {
        RenderAppBarCommand(painter, *this, _icon, Label(), IsLabelShown(),
                            {this->IsEffectivelyEnabled(), this->IsPointerOver(), this->IsPressed(), checked});
    }

private:
    std::shared_ptr<IconElement> _icon;
    std::optional<bool> _labelShownByBar;
};

} // namespace detail

class AppBarButton : public detail::AppBarCommand<primitives::ButtonBase> {
public:
    AppBarButton() = default;
    void Render(QPainter& painter) override { RenderCommand(painter, false); }
};

class AppBarToggleButton : public detail::AppBarCommand<ToggleButton> {
public:
    AppBarToggleButton() = default;
    void Render(QPainter& painter) override;
};

class AppBarSeparator : public Control, public ICommandBarElement {
public:
    AppBarSeparator();
    static const DependencyProperty* IsCompactProperty();
    bool IsCompact() const override;
    void IsCompact(bool value) override;
    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
};

class AppBar : public ContentControl {
public:
    AppBar();
    static const DependencyProperty* IsOpenProperty();
    static const DependencyProperty* IsStickyProperty();
    static const DependencyProperty* ClosedDisplayModeProperty();
    bool IsOpen() const;
    void IsOpen(bool value);
    bool IsSticky() const;
    void IsSticky(bool value);
    AppBarClosedDisplayMode ClosedDisplayMode() const;
    void ClosedDisplayMode(AppBarClosedDisplayMode value);

    Event<const InspectablePtr&, const InspectablePtr&> Opening;
    Event<const InspectablePtr&, const InspectablePtr&> Opened;
    Event<const InspectablePtr&, const InspectablePtr&> Closing;
    Event<const InspectablePtr&, const InspectablePtr&> Closed;

protected:
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    virtual void OnOpenedChanged(bool open) { (void)open; }
};

class CommandBar : public AppBar {
public:
    CommandBar();
    ~CommandBar() override;

    static const DependencyProperty* IsDynamicOverflowEnabledProperty();
    ElementVector<UIElement>& PrimaryCommands() { return _primary; }
    ElementVector<UIElement>& SecondaryCommands() { return _secondary; }
    // Whether primary commands that do not fit go into the overflow menu (else they are cut off).
    bool IsDynamicOverflowEnabled() const;
    void IsDynamicOverflowEnabled(bool value);

    // The primary commands the last layout moved into the overflow menu, in bar order. Commands
    // that are not in the row leave the bar's visual children for a hidden holder.
    std::vector<UIElementPtr> OverflowedPrimaryCommands() const { return _overflowed; }
    // The overflow menu while it is open (null otherwise).
    std::shared_ptr<MenuFlyout> OverflowMenu() const { return _menu && _menu->IsOpen() ? _menu : nullptr; }
    // The "…" button (the template part "MoreButton").
    std::shared_ptr<Button> MoreButton() const { return _more; }

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnOpenedChanged(bool open) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;

private:
    class Parking;
    void RebuildChildren();
    // Moves `command` between the row and the hidden parking element.
    void Park(const UIElementPtr& command, bool parked);
    void UpdateLabels();
    void OpenMenu();
    void CloseMenu();
    double BarHeight() const;
    ElementVector<UIElement> _primary;
    ElementVector<UIElement> _secondary;
    std::shared_ptr<Button> _more;
    std::shared_ptr<MenuFlyout> _menu;
    std::vector<UIElementPtr> _overflowed;
    std::vector<UIElementPtr> _row;
    std::shared_ptr<Parking> _parking;
    bool _closingMenu = false;
};

} // namespace platform::xaml::controls

#pragma once
// Command bars: AppBar (IsOpen, ClosedDisplayMode, open and close events), CommandBar (primary
// commands in a row, secondary commands in the overflow menu behind the more button, primary
// commands that do not fit moving into that menu) and the commands: AppBarButton,
// AppBarToggleButton, AppBarSeparator.
#include "platform/xaml/controls/ElementVector.h"
#include "platform/xaml/controls/Flyout.h"
#include "platform/xaml/controls/Icons.h"
#include "platform/xaml/controls/ToggleButton.h"

namespace platform::xaml::controls {

class Button;

enum class AppBarClosedDisplayMode { Compact = 0, Minimal = 1, Hidden = 2 };

// What the commands of a bar share: a label shown while the bar is open (or always, outside a
// bar, unless IsCompact), an icon.
class ICommandBarElement {
public:
    virtual ~ICommandBarElement() = default;
    virtual bool IsCompact() const = 0;
    virtual void IsCompact(bool value) = 0;
};

class AppBarButton : public primitives::ButtonBase, public ICommandBarElement {
public:
    AppBarButton();
    static const DependencyProperty* LabelProperty();
    static const DependencyProperty* IsCompactProperty();
    QString Label() const;
    void Label(const QString& value);
    bool IsCompact() const override;
    void IsCompact(bool value) override;
    std::shared_ptr<IconElement> Icon() const { return _icon; }
    void Icon(std::shared_ptr<IconElement> icon);

    // Set by the bar: whether it shows the labels now (it is open).
    void SetLabelShownByBar(std::optional<bool> shown);
    bool IsLabelShown() const;

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    // Toggle buttons paint their checked state here.
    virtual bool IsCheckedLook() const { return false; }

private:
    friend class AppBarToggleButton;
    std::shared_ptr<IconElement> _icon;
    std::optional<bool> _labelShownByBar;
};

class AppBarToggleButton : public ToggleButton, public ICommandBarElement {
public:
    AppBarToggleButton();
    static const DependencyProperty* LabelProperty();
    static const DependencyProperty* IsCompactProperty();
    QString Label() const;
    void Label(const QString& value);
    bool IsCompact() const override;
    void IsCompact(bool value) override;
    std::shared_ptr<IconElement> Icon() const { return _icon; }
    void Icon(std::shared_ptr<IconElement> icon);
    void SetLabelShownByBar(std::optional<bool> shown);
    bool IsLabelShown() const;

    void Render(QPainter& painter) override;

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    std::shared_ptr<IconElement> _icon;
    std::optional<bool> _labelShownByBar;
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

#pragma once
// Painted buttons: ButtonBase (Click, Command, pressed and pointer-over states, an optional
// flyout shown on click), ToggleButton (IsChecked with an optional third state) and
// HyperlinkButton (a link that launches its NavigateUri through the system launcher).
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Look.h"
#include "platform/xaml/input/ICommand.h"

#include <QUrl>

namespace platform::xaml::controls::primitives {

class FlyoutBase;

class ButtonBase : public ContentControl {
public:
    ~ButtonBase() override;

    static const DependencyProperty* CommandProperty();
    static const DependencyProperty* CommandParameterProperty();
    static const DependencyProperty* IsPressedProperty();
    static const DependencyProperty* IsPointerOverProperty();

    input::ICommandPtr Command() const;
    void Command(const input::ICommandPtr& command);
    QVariant CommandParameter() const;
    void CommandParameter(const QVariant& value);
    bool IsPressed() const;
    bool IsPointerOver() const;

    // The flyout shown at the button after each click (none when null).
    std::shared_ptr<FlyoutBase> Flyout() const { return _flyout; }
    void Flyout(std::shared_ptr<FlyoutBase> flyout) { _flyout = std::move(flyout); }

    // Raised when the button is clicked (pointer, Enter, Space), before the command runs.
    Event<const InspectablePtr&, const RoutedEventArgs&> Click;
    // Clicks the button as a user would; nothing happens while it or its command is disabled.
    void PerformClick();
    // Enabled and, with a command, the command can execute.
    bool IsEffectivelyEnabled() const { return IsEnabled() && _command.CanExecute(); }

protected:
    ButtonBase();
    // Runs on a click before Click is raised (a toggle button changes its state here).
    virtual void OnClick() {}
    // Runs after Click, the command and the flyout (a link launches its address here).
    virtual void OnAfterClick() {}

    // Pointer-over and pressed through the controls' shared press helper (a press captures the
    // pointer; a release over the button clicks), mirrored into IsPointerOver and IsPressed.
    void OnPointerEntered(input::PointerRoutedEventArgs& e) override;
    void OnPointerExited(input::PointerRoutedEventArgs& e) override;
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;
    void OnPointerCaptureLost(input::PointerRoutedEventArgs& e) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnContentChanged(const QVariant& oldContent, const QVariant& newContent) override;
    Thickness ChromeThickness() const override;
    // The colour text content is drawn in for the current state.
    virtual QColor ContentColor() const;
    // Gives text content the colour of the current state (and theme).
    void UpdateContentColor();
    void OnActualThemeChanged() override;

private:
    void SyncPointerStates();

    std::shared_ptr<FlyoutBase> _flyout;
    CommandWatch _command{[this] {
        UpdateContentColor();
        InvalidateRender();
    }};
};

} // namespace platform::xaml::controls::primitives

namespace platform::xaml::controls {

class ToggleButton : public primitives::ButtonBase {
public:
    ToggleButton();

    static const DependencyProperty* IsCheckedProperty();
    static const DependencyProperty* IsThreeStateProperty();
    // True, false, or empty (indeterminate).
    QVariant IsChecked() const;
    void IsChecked(const QVariant& value);
    // Whether a click passes through the indeterminate state (checked -> indeterminate -> unchecked).
    bool IsThreeState() const;
    void IsThreeState(bool value);

    Event<const InspectablePtr&, const RoutedEventArgs&> Checked;
    Event<const InspectablePtr&, const RoutedEventArgs&> Unchecked;
    Event<const InspectablePtr&, const RoutedEventArgs&> Indeterminate;

    void Render(QPainter& painter) override;

protected:
    void OnClick() override;
    // Advances the state as one click does.
    virtual void OnToggle();
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    QColor ContentColor() const override;
};

class HyperlinkButton : public primitives::ButtonBase {
public:
    HyperlinkButton();

    static const DependencyProperty* NavigateUriProperty();
    // The address opened after Click through the system launcher (none when empty).
    QUrl NavigateUri() const;
    void NavigateUri(const QUrl& value);

    void Render(QPainter& painter) override;

protected:
    void OnAfterClick() override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    Thickness ChromeThickness() const override;
    QColor ContentColor() const override;
};

} // namespace platform::xaml::controls

#pragma once
// ToggleSwitch: an on/off switch with a header above it and the texts OnContent and OffContent
// beside it. IsOn changes by a click, Space, or code; Toggled is raised after every change.
// The filled track of the on state takes the brush resource "ToggleSwitchFillOn" found from the
// switch upwards (the theme's accent when there is none); texts and the off outline take
// Foreground (the theme's text colour when unset).
#include "platform/xaml/controls/Control.h"

namespace platform::xaml::controls {

class ToggleSwitch : public Control {
public:
    ToggleSwitch();
    ~ToggleSwitch() override;

    static const DependencyProperty* IsOnProperty();
    static const DependencyProperty* HeaderProperty();
    static const DependencyProperty* OnContentProperty();
    static const DependencyProperty* OffContentProperty();

    bool IsOn() const;
    void IsOn(bool value);
    QString Header() const;
    void Header(const QString& value);
    QString OnContent() const;
    void OnContent(const QString& value);
    QString OffContent() const;
    void OffContent(const QString& value);

    Event<const InspectablePtr&, const RoutedEventArgs&> Toggled;

    // Flips the switch as a user would; nothing happens while it is disabled.
    void PerformToggle();

    // What the switch paints (also useful to tests).
    QColor FillOnColor() const;
    QColor TextColor() const;

    void Render(QPainter& painter) override;
    int AccessibleRole() const override;
    QString AccessibleName() const override;

protected:
    Size MeasureOverride(Size available) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;
    void RenderOverlay(QPainter& painter) override;
};

} // namespace platform::xaml::controls

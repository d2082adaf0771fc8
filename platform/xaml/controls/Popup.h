#pragma once
// Popup: shows its child in the window's popup layer, above the content, at the popup's own
// position plus the offsets.
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/Window.h"

namespace platform::xaml::controls::primitives {

class Popup : public FrameworkElement, public ILightDismiss {
public:
    Popup();
    ~Popup() override;

    static const DependencyProperty* IsOpenProperty();
    static const DependencyProperty* IsLightDismissEnabledProperty();
    static const DependencyProperty* HorizontalOffsetProperty();
    static const DependencyProperty* VerticalOffsetProperty();

    UIElementPtr Child() const { return _child; }
    void Child(UIElementPtr child);
    bool IsOpen() const;
    void IsOpen(bool value);
    // When set, a click outside the child closes the popup.
    bool IsLightDismissEnabled() const;
    void IsLightDismissEnabled(bool value);
    double HorizontalOffset() const;
    void HorizontalOffset(double value);
    double VerticalOffset() const;
    void VerticalOffset(double value);

    Event<const InspectablePtr&, const InspectablePtr&> Opened;
    Event<const InspectablePtr&, const InspectablePtr&> Closed;

    void LightDismiss() override { IsOpen(false); }

protected:
    Size MeasureOverride(Size) override { return {}; }
    Size ArrangeOverride(Size finalSize) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;

private:
    void Open();
    void Close();
    void Place();
    UIElementPtr _child;
    std::weak_ptr<Window> _window;
    bool _shown = false;
};

} // namespace platform::xaml::controls::primitives

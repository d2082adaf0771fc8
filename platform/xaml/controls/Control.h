#pragma once
// Control (focus, enabled state, fonts and colours), ContentControl, UserControl.
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/FrameworkElement.h"
#include "platform/xaml/controls/ContentPresenter.h"
#include "platform/xaml/media/Brush.h"

namespace platform::xaml {

enum class FocusState { Unfocused = 0, Pointer = 1, Keyboard = 2, Programmatic = 3 };

} // namespace platform::xaml

namespace platform::xaml::controls {

class TextBlock;

class Control : public FrameworkElement {
public:
    ~Control() override;

    static const DependencyProperty* ForegroundProperty();
    static const DependencyProperty* BackgroundProperty();
    static const DependencyProperty* BorderBrushProperty();
    static const DependencyProperty* BorderThicknessProperty();
    static const DependencyProperty* PaddingProperty();
    static const DependencyProperty* FontSizeProperty();
    static const DependencyProperty* FontWeightProperty();
    static const DependencyProperty* IsEnabledProperty();
    static const DependencyProperty* IsTabStopProperty();
    static const DependencyProperty* TabIndexProperty();
    static const DependencyProperty* HorizontalContentAlignmentProperty();
    static const DependencyProperty* VerticalContentAlignmentProperty();

    media::BrushPtr Foreground() const;
    void Foreground(const media::BrushPtr& brush);
    media::BrushPtr Background() const;
    void Background(const media::BrushPtr& brush);
    media::BrushPtr BorderBrush() const;
    void BorderBrush(const media::BrushPtr& brush);
    Thickness BorderThickness() const;
    void BorderThickness(Thickness value);
    Thickness Padding() const;
    void Padding(Thickness value);
    double FontSize() const;
    void FontSize(double value);
    xaml::FontWeight FontWeight() const;
    void FontWeight(xaml::FontWeight value);
    bool IsEnabled() const;
    void IsEnabled(bool value);
    bool IsTabStop() const;
    void IsTabStop(bool value);
    int TabIndex() const;
    void TabIndex(int value);
    xaml::HorizontalAlignment HorizontalContentAlignment() const;
    void HorizontalContentAlignment(xaml::HorizontalAlignment value);
    xaml::VerticalAlignment VerticalContentAlignment() const;
    void VerticalContentAlignment(xaml::VerticalAlignment value);

    static const DependencyProperty* UseSystemFocusVisualsProperty();
    // Draws the focus rectangle around the control while it has the keyboard's focus.
    bool UseSystemFocusVisuals() const;
    void UseSystemFocusVisuals(bool value);

    xaml::FocusState FocusState() const { return _focusState; }
    // Gives the control the keyboard focus; false when it cannot take it (disabled, hidden, not
    // a tab stop, not in a window).
    bool Focus(xaml::FocusState state);
    // True when Focus could succeed now.
    bool IsFocusable() const;
    // The pointer is over the control; a pointer button went down on it and is still held.
    bool IsPointerOver() const { return _pointerOver; }
    bool IsPressed() const { return _pressed; }

    // Called by the window when the tree's focus comes to or leaves this control.
    void SetFocusFromWindow(xaml::FocusState state);

    Event<const InspectablePtr&, const RoutedEventArgs&> GotFocus;
    Event<const InspectablePtr&, const RoutedEventArgs&> LostFocus;
    Event<const InspectablePtr&, bool> IsEnabledChanged;

    // Called by the peer when Qt moved the focus.
    void OnPeerFocusChanged(bool focused, Qt::FocusReason reason);

    // A named part of the control's own tree (what markup would call a template child). The
    // content shown by the control (and by content presenters in its tree) is not searched: a
    // name inside the content is never taken for a part.
    FrameworkElementPtr GetTemplateChild(const QString& name) const;

    // The key of the control's default style (Style::RegisterDefault); empty means its class name.
    const QString& DefaultStyleKey() const { return _defaultStyleKey; }
    void DefaultStyleKey(QString key) { _defaultStyleKey = std::move(key); }

    // Applies the styles and the template now, if that has not happened yet (it happens at the
    // first measure otherwise); answers true when the template was applied by this call.
    bool ApplyTemplate();

protected:
    explicit Control(QWidget* peer = nullptr);
    // Runs once, before the first MeasureOverride (after the default and implicit styles are in):
    // the control finds its parts here.
    virtual void OnApplyTemplate() {}

    Size MeasureCore(Size availableSize) override;
    QString StyleTypeKey() const override;

    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    // Colours and fonts of the peer widget, from the control's properties.
    virtual void UpdatePeerLook();
    void ApplyThemeToPeer() override;
    QFont EffectiveFont() const;

    // Pointer-over and pressed states (subclasses that paint them call the base).
    void OnPointerEntered(input::PointerRoutedEventArgs& e) override;
    void OnPointerExited(input::PointerRoutedEventArgs& e) override;
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;
    void OnPointerCaptureLost(input::PointerRoutedEventArgs& e) override;
    // Clickable controls: a press of the main button (or a pen or finger) captures the pointer;
    // the release ends the press and answers true when it came over the control (a click).
    void BeginClick(input::PointerRoutedEventArgs& e);
    bool EndClick(input::PointerRoutedEventArgs& e);
    // Paints the focus visual when the control has the keyboard's focus.
    void RenderOverlay(QPainter& painter) override;
    // Corner radius of the focus visual.
    virtual double FocusVisualRadius() const { return 4; }

    xaml::FocusState _focusState = xaml::FocusState::Unfocused;
    bool _pointerOver = false;
    bool _pressed = false;

private:
    QObject* _filter = nullptr;
    bool _templateApplied = false;
    QString _defaultStyleKey;
};

class ContentControl : public Control {
public:
    ContentControl();
    static const DependencyProperty* ContentProperty();
    static const DependencyProperty* ContentTemplateProperty();
    static const DependencyProperty* ContentTemplateSelectorProperty();
    // A boxed element (shown as it is), any other value (shown through the content template with
    // the template root's DataContext set to it; text without a template shows as a TextBlock),
    // or empty.
    QVariant Content() const;
    void Content(const QVariant& value);
    DataTemplatePtr ContentTemplate() const;
    void ContentTemplate(const DataTemplatePtr& value);
    DataTemplateSelectorPtr ContentTemplateSelector() const;
    void ContentTemplateSelector(const DataTemplateSelectorPtr& value);
    // The element shown as content: the boxed element, the template root, or the text block.
    UIElementPtr ContentElement() const { return _contentElement; }
    // The root of the template the content is shown through (null without a template).
    UIElementPtr ContentTemplateRoot() const { return _slot.TemplateRoot(); }

protected:
    explicit ContentControl(QWidget* peer);
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    virtual void OnContentChanged(const QVariant& oldContent, const QVariant& newContent);
    virtual void OnContentTemplateChanged(const DataTemplatePtr& oldTemplate, const DataTemplatePtr& newTemplate);
    virtual void OnContentTemplateSelectorChanged(const DataTemplateSelectorPtr& oldSelector,
                                                  const DataTemplateSelectorPtr& newSelector);
    // Space the peer itself takes around the content (a button's frame).
    virtual Thickness ChromeThickness() const;
    // Shows the current content through the slot (the default reaction to the changes above).
    void PresentContent();

    UIElementPtr _contentElement;

private:
    ContentSlot _slot;
};

class UserControl : public Control {
public:
    UserControl();
    UIElementPtr Content() const { return _content; }
    void Content(UIElementPtr content);

private:
    UIElementPtr _content;
};

} // namespace platform::xaml::controls

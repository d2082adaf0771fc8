#pragma once
// FrameworkElement: sizes (Width/Height with NaN for automatic, Min/Max), margins, alignments,
// flow direction, themes, data context inherited down the tree, names, styles, resources, and
// the Loaded, Unloaded and SizeChanged events.
#include "platform/foundation/Event.h"
#include "platform/xaml/Style.h"
#include "platform/xaml/UIElement.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace platform::xaml {

class FrameworkElement;
using FrameworkElementPtr = std::shared_ptr<FrameworkElement>;

namespace data {
class Binding;
class BindingExpression;
} // namespace data

class DataContextChangedEventArgs {
public:
    explicit DataContextChangedEventArgs(QVariant value) : _value(std::move(value)) {}
    const QVariant& NewValue() const { return _value; }
    bool Handled() const { return _handled; }
    void Handled(bool v) { _handled = v; }

private:
    QVariant _value;
    bool _handled = false;
};

class FrameworkElement : public UIElement {
public:
    static const DependencyProperty* WidthProperty();
    static const DependencyProperty* HeightProperty();
    static const DependencyProperty* MinWidthProperty();
    static const DependencyProperty* MinHeightProperty();
    static const DependencyProperty* MaxWidthProperty();
    static const DependencyProperty* MaxHeightProperty();
    static const DependencyProperty* MarginProperty();
    static const DependencyProperty* HorizontalAlignmentProperty();
    static const DependencyProperty* VerticalAlignmentProperty();
    static const DependencyProperty* FlowDirectionProperty();
    static const DependencyProperty* RequestedThemeProperty();
    static const DependencyProperty* TagProperty();
    static const DependencyProperty* DataContextProperty();
    static const DependencyProperty* NameProperty();
    static const DependencyProperty* StyleProperty();

    double Width() const;
    void Width(double value);
    double Height() const;
    void Height(double value);
    double MinWidth() const;
    void MinWidth(double value);
    double MinHeight() const;
    void MinHeight(double value);
    double MaxWidth() const;
    void MaxWidth(double value);
    double MaxHeight() const;
    void MaxHeight(double value);
    Thickness Margin() const;
    void Margin(Thickness value);
    xaml::HorizontalAlignment HorizontalAlignment() const;
    void HorizontalAlignment(xaml::HorizontalAlignment value);
    xaml::VerticalAlignment VerticalAlignment() const;
    void VerticalAlignment(xaml::VerticalAlignment value);
    xaml::FlowDirection FlowDirection() const;
    void FlowDirection(xaml::FlowDirection value);
    ElementTheme RequestedTheme() const;
    void RequestedTheme(ElementTheme value);
    // The theme the element is shown in: its own request, an ancestor's, or the application's.
    ElementTheme ActualTheme() const;
    QVariant Tag() const;
    void Tag(const QVariant& value);
    QVariant DataContext() const;
    void DataContext(const QVariant& value);
    QString Name() const;
    void Name(const QString& value);
    StylePtr Style() const;
    void Style(const StylePtr& style);

    double ActualWidth() const { return RenderSize().Width; }
    double ActualHeight() const { return RenderSize().Height; }

    // The element's own resources (made on first use).
    ResourceDictionaryPtr Resources();
    void Resources(ResourceDictionaryPtr resources);
    // A resource by key from this element, its ancestors, then the application; invalid when absent.
    QVariant TryFindResource(const QString& key) const;

    // Binds `property` of this element (see data::BindingOperations::SetBinding).
    std::shared_ptr<data::BindingExpression> SetBinding(const DependencyProperty* property,
                                                        const std::shared_ptr<data::Binding>& binding);

    // Re-reads the actual theme of this subtree and raises ActualThemeChanged where it changed.
    void RefreshActualTheme() { NotifyThemeChangedRecursive(); }

    // The nearest element of this subtree (this one included) with the name, or null.
    FrameworkElementPtr FindName(const QString& name);
    // The parent in the element tree (the visual parent, or the popup a popup's child belongs to).
    FrameworkElementPtr Parent() const;

    Event<const InspectablePtr&, const RoutedEventArgs&> Loaded;
    Event<const InspectablePtr&, const RoutedEventArgs&> Unloaded;
    Event<const InspectablePtr&, const SizeChangedEventArgs&> SizeChanged;
    Event<const InspectablePtr&, const DataContextChangedEventArgs&> DataContextChanged;
    Event<const InspectablePtr&, const InspectablePtr&> ActualThemeChanged;

protected:
    explicit FrameworkElement(QWidget* peer = nullptr);

    // Size the element needs for `availableSize` (margins already taken off). The base measures
    // every visual child with the same size and answers the largest.
    virtual Size MeasureOverride(Size availableSize);
    // Places the children in `finalSize` and answers the size used. The base gives every visual
    // child the whole area.
    virtual Size ArrangeOverride(Size finalSize);
    // Runs when the element's actual theme changed (the peers' palettes are already updated).
    virtual void OnActualThemeChanged() {}
    // The key of the default style (Style::RegisterDefault) and of implicit styles in resources:
    // the class name unless a control says otherwise.
    virtual QString StyleTypeKey() const;
    // Puts the default style under the element and, when it has no Style of its own, the implicit
    // style found in resources under its type key. Runs once, at the first measure.
    void ResolveStyles();

    Size MeasureCore(Size availableSize) override;
    void ArrangeCore(Rect finalRect) override;
    void OnLoadedChanged(bool loaded) override;
    void OnRenderSizeChanged(Size previous, Size now) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnHostChanged() override;

    // Gives a widget peer the look of the element's actual theme (painted elements read the
    // theme as they paint).
    virtual void ApplyThemeToPeer();

private:
    void NotifyThemeChangedRecursive();
    void NotifyThemeChanged(ElementTheme inherited, bool recursive);
    ElementTheme InheritedTheme() const;

    Size _unclippedDesired;
    ResourceDictionaryPtr _resources;
    bool _stylesResolved = false;
    ElementTheme _lastActualTheme = ElementTheme::Default;
};

} // namespace platform::xaml

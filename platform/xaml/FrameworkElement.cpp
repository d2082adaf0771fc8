/*
 * Registers the size, alignment, theme, style and data properties of FrameworkElement and carries
 * out the layout, resource lookup, styling and theme propagation that depend on them. In a layout
 * pass MeasureCore resolves styles, takes off the margin, applies the size limits and calls
 * MeasureOverride; ArrangeCore then relies on the _unclippedDesired it left behind, so measuring
 * has to come first. Walks up the tree prefer the logical parent to the visual one. Theme changes
 * travel downwards through NotifyThemeChanged, which keeps each element's result in
 * _lastActualTheme for its children to start from.
 */
#include "platform/xaml/FrameworkElement.h"

#include "platform/xaml/Application.h"
#include "platform/xaml/Theme.h"
#include "platform/xaml/data/Binding.h"
#include "platform/xaml/Guarded.h"

#include <QDebug>
#include <cmath>

namespace platform::xaml {

namespace {

const QString kOwner = QStringLiteral("FrameworkElement");

// The empty braces mean no changed callback: these properties act only through their layout
// options. Each caller keeps the result in a static, so a name is registered once.
const DependencyProperty* RegisterDouble(const char* name, double def, unsigned options)
{
    return DependencyProperty::Register(QString::fromLatin1(name), QMetaType::fromType<double>(), kOwner,
                                        PropertyMetadata(def, {}, options));
}

// Folds the explicit size, minimum and maximum of each axis into one effective range. An explicit
// size narrows the range to a point: Width 200 with MaxWidth 120 gives 120 for both ends. The
// minimum beats both others: Width 50, MinWidth 80 and MaxWidth 60 give 80 for both ends.
struct MinMax {
    double minWidth, maxWidth, minHeight, maxHeight;
    explicit MinMax(const FrameworkElement& e)
    {
        maxHeight = e.MaxHeight();
        minHeight = e.MinHeight();
        double l = e.Height();
        // For the upper bound an automatic size counts as infinite, so that it leaves MaxHeight in
        // charge.
        double h = IsAuto(l) ? Infinity : l;
        // The upper bound has to be settled first, since the lower bound is worked out from it;
        // this line still reads the raw MinHeight.
        maxHeight = std::max(std::min(h, maxHeight), minHeight);
        // For the lower bound an automatic size counts as 0, so that MinHeight decides. With
        // MinHeight 20 and MaxHeight 60 the range stays 20 to 60.
        h = IsAuto(l) ? 0 : l;
        minHeight = std::max(std::min(maxHeight, h), minHeight);

        maxWidth = e.MaxWidth();
        minWidth = e.MinWidth();
        l = e.Width();
        double w = IsAuto(l) ? Infinity : l;
        maxWidth = std::max(std::min(w, maxWidth), minWidth);
        w = IsAuto(l) ? 0 : l;
        minWidth = std::max(std::min(maxWidth, w), minWidth);
    }
};

} // namespace

FrameworkElement::FrameworkElement(QWidget* peer) : UIElement(peer) {}

const DependencyProperty* FrameworkElement::WidthProperty()
{
    // NaN stands for an automatic width, which MinMax turns into an open range. The static makes
    // the first call register the property and later calls return the same pointer.
    static const auto* p = RegisterDouble("Width", NaN, PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* FrameworkElement::HeightProperty()
{
    static const auto* p = RegisterDouble("Height", NaN, PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* FrameworkElement::MinWidthProperty()
{
    static const auto* p = RegisterDouble("MinWidth", 0.0, PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* FrameworkElement::MinHeightProperty()
{
    static const auto* p = RegisterDouble("MinHeight", 0.0, PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* FrameworkElement::MaxWidthProperty()
{
    static const auto* p = RegisterDouble("MaxWidth", Infinity, PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* FrameworkElement::MaxHeightProperty()
{
    static const auto* p = RegisterDouble("MaxHeight", Infinity, PropertyOptions::AffectsMeasure);
    return p;
}
const DependencyProperty* FrameworkElement::MarginProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Margin"), QMetaType::fromType<Thickness>(), kOwner,
                                                        PropertyMetadata(QVariant::fromValue(Thickness{}), {},
                                                                         PropertyOptions::AffectsMeasure));
    return p;
}
const DependencyProperty* FrameworkElement::HorizontalAlignmentProperty()
{
    // Alignment is read only by ArrangeCore and never by MeasureCore, so a change asks for a new
    // arrange and leaves the measured size valid.
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("HorizontalAlignment"), QMetaType::fromType<xaml::HorizontalAlignment>(), kOwner,
        PropertyMetadata(QVariant::fromValue(xaml::HorizontalAlignment::Stretch), {}, PropertyOptions::AffectsArrange));
    return p;
}
const DependencyProperty* FrameworkElement::VerticalAlignmentProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("VerticalAlignment"), QMetaType::fromType<xaml::VerticalAlignment>(), kOwner,
        PropertyMetadata(QVariant::fromValue(xaml::VerticalAlignment::Stretch), {}, PropertyOptions::AffectsArrange));
    return p;
}
const DependencyProperty* FrameworkElement::FlowDirectionProperty()
{
    // Inherits lets descendants without a value of their own take this one, so setting it at the
    // root turns the whole tree.
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("FlowDirection"), QMetaType::fromType<xaml::FlowDirection>(), kOwner,
        PropertyMetadata(QVariant::fromValue(xaml::FlowDirection::LeftToRight), {},
                         PropertyOptions::Inherits | PropertyOptions::AffectsArrange));
    return p;
}
const DependencyProperty* FrameworkElement::RequestedThemeProperty()
{
    // There is no Inherits option here, because Default means "ask the parent". ActualTheme and
    // NotifyThemeChanged do the inheriting by walking the tree.
    static const auto* p = DependencyProperty::Register(QStringLiteral("RequestedTheme"),
                                                        QMetaType::fromType<ElementTheme>(), kOwner,
                                                        PropertyMetadata(QVariant::fromValue(ElementTheme::Default)));
    return p;
}
const DependencyProperty* FrameworkElement::TagProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Tag"), DependencyProperty::AnyType(), kOwner);
    return p;
}
const DependencyProperty* FrameworkElement::DataContextProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("DataContext"), DependencyProperty::AnyType(), kOwner,
        PropertyMetadata(QVariant(), {}, PropertyOptions::Inherits));
    return p;
}
const DependencyProperty* FrameworkElement::NameProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("Name"), QMetaType::fromType<QString>(), kOwner,
                                                        PropertyMetadata(QString()));
    return p;
}
const DependencyProperty* FrameworkElement::StyleProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("Style"), DependencyProperty::AnyType(), kOwner,
        PropertyMetadata(QVariant(), [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
            // The old style comes off before the new one goes on, so that for a property both of
            // them set, the new style has the last word. Either value may hold no style, when
            // Style is first set or is cleared.
            if (auto old = Unbox<xaml::Style>(e.OldValue))
                old->Unapply(d);
            if (auto now = Unbox<xaml::Style>(e.NewValue))
                now->Apply(d);
        }));
    return p;
}

double FrameworkElement::Width() const { return GetValue(WidthProperty()).toDouble(); }
void FrameworkElement::Width(double v) { SetValue(WidthProperty(), v); }
double FrameworkElement::Height() const { return GetValue(HeightProperty()).toDouble(); }
void FrameworkElement::Height(double v) { SetValue(HeightProperty(), v); }
double FrameworkElement::MinWidth() const { return GetValue(MinWidthProperty()).toDouble(); }
void FrameworkElement::MinWidth(double v) { SetValue(MinWidthProperty(), v); }
double FrameworkElement::MinHeight() const { return GetValue(MinHeightProperty()).toDouble(); }
void FrameworkElement::MinHeight(double v) { SetValue(MinHeightProperty(), v); }
double FrameworkElement::MaxWidth() const { return GetValue(MaxWidthProperty()).toDouble(); }
void FrameworkElement::MaxWidth(double v) { SetValue(MaxWidthProperty(), v); }
double FrameworkElement::MaxHeight() const { return GetValue(MaxHeightProperty()).toDouble(); }
void FrameworkElement::MaxHeight(double v) { SetValue(MaxHeightProperty(), v); }
Thickness FrameworkElement::Margin() const { return GetValueAs<Thickness>(MarginProperty()); }
void FrameworkElement::Margin(Thickness v) { SetValue(MarginProperty(), QVariant::fromValue(v)); }
xaml::HorizontalAlignment FrameworkElement::HorizontalAlignment() const
{
    return GetValueAs<xaml::HorizontalAlignment>(HorizontalAlignmentProperty());
}
void FrameworkElement::HorizontalAlignment(xaml::HorizontalAlignment v)
{
    SetValue(HorizontalAlignmentProperty(), QVariant::fromValue(v));
}
xaml::VerticalAlignment FrameworkElement::VerticalAlignment() const
{
    return GetValueAs<xaml::VerticalAlignment>(VerticalAlignmentProperty());
}
void FrameworkElement::VerticalAlignment(xaml::VerticalAlignment v)
{
    SetValue(VerticalAlignmentProperty(), QVariant::fromValue(v));
}
xaml::FlowDirection FrameworkElement::FlowDirection() const
{
    return GetValueAs<xaml::FlowDirection>(FlowDirectionProperty());
}
void FrameworkElement::FlowDirection(xaml::FlowDirection v) { SetValue(FlowDirectionProperty(), QVariant::fromValue(v)); }
ElementTheme FrameworkElement::RequestedTheme() const { return GetValueAs<ElementTheme>(RequestedThemeProperty()); }
void FrameworkElement::RequestedTheme(ElementTheme v) { SetValue(RequestedThemeProperty(), QVariant::fromValue(v)); }
QVariant FrameworkElement::Tag() const { return GetValue(TagProperty()); }
void FrameworkElement::Tag(const QVariant& v) { SetValue(TagProperty(), v); }
QVariant FrameworkElement::DataContext() const { return GetValue(DataContextProperty()); }
void FrameworkElement::DataContext(const QVariant& v) { SetValue(DataContextProperty(), v); }
QString FrameworkElement::Name() const { return GetValue(NameProperty()).toString(); }
void FrameworkElement::Name(const QString& v) { SetValue(NameProperty(), v); }
StylePtr FrameworkElement::Style() const { return Unbox<xaml::Style>(GetValue(StyleProperty())); }
void FrameworkElement::Style(const StylePtr& style) { SetValue(StyleProperty(), Box(style)); }

// Answers the nearest RequestedTheme other than Default, starting with this element. If this
// element and its parent are Default and the grandparent is Dark, the answer is Dark. Ancestors
// that are not FrameworkElements have no say, but the walk goes on past them. The result is always
// Light or Dark.
ElementTheme FrameworkElement::ActualTheme() const
{
    for (const UIElement* e = this; e; e = e->LogicalParentOverride() ? e->LogicalParentOverride() : e->VisualParent()) {
        if (auto* fe = dynamic_cast<const FrameworkElement*>(e)) {
            const ElementTheme t = fe->RequestedTheme();
            if (t != ElementTheme::Default)
                return t;
        }
    }
    // Reached when no element on the way up asks for a theme; Application::Current() must exist by
    // then.
    return Application::Current()->RequestedTheme() == ApplicationTheme::Dark ? ElementTheme::Dark : ElementTheme::Light;
}

ResourceDictionaryPtr FrameworkElement::Resources()
{
    // Created on first request, so reading Resources() gives the element a dictionary. Internal
    // lookups use _resources directly to avoid that.
    if (!_resources)
        _resources = std::make_shared<ResourceDictionary>();
    return _resources;
}

// Passing null drops the dictionary; the next call of the getter makes an empty one.
void FrameworkElement::Resources(ResourceDictionaryPtr resources) { _resources = std::move(resources); }

// Looks in this element's dictionary, then in those of its ancestors, then in the application's
// and last in the system's; the nearest hit wins.
QVariant FrameworkElement::TryFindResource(const QString& key) const
{
    // The theme is fixed once from the element that asks, so a dictionary higher up is read with
    // the asker's theme even when its owner has another one.
    const ApplicationTheme theme = ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark : ApplicationTheme::Light;
    for (const UIElement* e = this; e; e = e->LogicalParentOverride() ? e->LogicalParentOverride() : e->VisualParent()) {
        if (auto* fe = dynamic_cast<const FrameworkElement*>(e); fe && fe->_resources) {
            QVariant v = fe->_resources->TryLookup(key, theme);
            if (v.isValid())
                return v;
        }
    }
    if (auto app = Application::Current(); app && app->Resources()) {
        QVariant v = app->Resources()->TryLookup(key, theme);
        if (v.isValid())
            return v;
    }
    // The last level's answer is returned as it is, so an invalid QVariant tells the caller that
    // nothing was found.
    return theme::SystemResources()->TryLookup(key, theme);
}

// Searches depth first, the element itself before its visual children, so with duplicate names the
// first in that order is returned.
FrameworkElementPtr FrameworkElement::FindName(const QString& name)
{
    // Elements without a name hold an empty string, so an empty search would otherwise match the
    // first unnamed one.
    if (name.isEmpty())
        return nullptr;
    if (Name() == name)
        return std::static_pointer_cast<FrameworkElement>(SharedFromThis());
    for (size_t i = 0; i < VisualChildrenCount(); ++i)
        if (auto fe = std::dynamic_pointer_cast<FrameworkElement>(VisualChild(i)))
            if (auto found = fe->FindName(name))
                return found;
    return nullptr;
}

FrameworkElementPtr FrameworkElement::Parent() const
{
    // Looks one step up only: if that parent is not a FrameworkElement the answer is null, not
    // some ancestor further up.
    UIElement* p = LogicalParentOverride() ? LogicalParentOverride() : VisualParent();
    if (!p)
        return nullptr;
    return std::dynamic_pointer_cast<FrameworkElement>(p->SharedFromThis());
}

std::shared_ptr<data::BindingExpression> FrameworkElement::SetBinding(const DependencyProperty* property,
                                                                    const std::shared_ptr<data::Binding>& binding)
{
    return data::BindingOperations::SetBinding(SharedFromThis(), property, binding);
}

// ---- layout ----

Size FrameworkElement::MeasureOverride(Size availableSize)
{
    // Every child is offered the whole space, and each axis takes its largest wish: children of
    // 40x10 and 20x30 give 40x30.
    Size result;
    const auto children = VisualChildren();
    for (const auto& child : children) {
        child->Measure(availableSize);
        result.Width = std::max(result.Width, child->DesiredSize().Width);
        result.Height = std::max(result.Height, child->DesiredSize().Height);
    }
    return result;
}

Size FrameworkElement::ArrangeOverride(Size finalSize)
{
    // The children all get the same rectangle from the origin, so they lie on top of one another
    // unless a derived class places them.
    const auto children = VisualChildren();
    for (const auto& child : children)
        child->Arrange({0, 0, finalSize.Width, finalSize.Height});
    return finalSize;
}

QString FrameworkElement::StyleTypeKey() const
{
    return TypeNameOf(*this);
}

void FrameworkElement::ResolveStyles()
{
    if (_stylesResolved)
        return;
    // Set before any style is applied, so that a measure set off by one of the setters does not
    // start the work again.
    _stylesResolved = true;
    const QString key = StyleTypeKey();
    // The default style for the type goes on through ApplyAsDefault, separately from the Style
    // property, so an explicit or implicit style can still be set as well.
    if (auto style = xaml::Style::DefaultFor(key))
        style->ApplyAsDefault(*this);
    // The first test spares the walk up the tree while no dictionary holds a style. The second
    // keeps an implicit style from replacing a Style set on the element itself.
    if (ResourceDictionary::AnyHoldsStyle() && !HasOwnValue(StyleProperty())) {
        QVariant implicit = TryFindResource(key);
        // A resource that has the type's name as its key but is not a style counts as a miss, and
        // the qualified type name is tried next.
        if (!Unbox<xaml::Style>(implicit))
            implicit = TryFindResource(QualifiedTypeNameOf(typeid(*this)));
        // Nothing is applied directly here: the changed callback of StyleProperty calls Apply.
        if (Unbox<xaml::Style>(implicit))
            SetStyleValue(StyleProperty(), implicit);
    }
}

// Answers the desired size with the margin included. Example: 200 available, side margins of 10
// each, MaxWidth 120. The frame is 180, clamped to 120; if the content asks for 150,
// _unclippedDesired keeps 150, the size is cut to 120 and 140 is returned.
Size FrameworkElement::MeasureCore(Size available)
{
    // Has to come first, because a style may set the margin, sizes and limits read below.
    ResolveStyles();
    const Thickness m = Margin();
    // A margin larger than the space on offer leaves 0, never a negative size.
    Size frame{std::max(0.0, available.Width - m.Horizontal()), std::max(0.0, available.Height - m.Vertical())};
    const MinMax mm(*this);
    // An explicit size overrules the offer: Width 300 in 200 available measures the content at
    // 300. std::clamp requires its lower bound not to exceed the upper one, which the std::max
    // ensures.
    frame.Width = std::clamp(frame.Width, mm.minWidth, std::max(mm.minWidth, mm.maxWidth));
    frame.Height = std::clamp(frame.Height, mm.minHeight, std::max(mm.minHeight, mm.maxHeight));

    Size desired = MeasureOverride(frame);
    // An override may hand back the infinite space it was offered; an infinite or NaN wish becomes
    // 0 and is then raised to the minimum.
    if (!std::isfinite(desired.Width))
        desired.Width = 0;
    if (!std::isfinite(desired.Height))
        desired.Height = 0;
    desired.Width = std::max(desired.Width, mm.minWidth);
    desired.Height = std::max(desired.Height, mm.minHeight);
    // Stored after the minimum but before the maximum is applied, and without the margin.
    // ArrangeCore needs this full wish to lay the content out at the size it asked for.
    _unclippedDesired = desired;
    desired.Width = std::min(desired.Width, mm.maxWidth);
    desired.Height = std::min(desired.Height, mm.maxHeight);
    return {desired.Width + m.Horizontal(), desired.Height + m.Vertical()};
}

// Turns the slot given by the parent into a size for ArrangeOverride, then places the result by
// alignment. With a slot 200 wide, an unclipped wish of 50 and Center, the content is arranged at
// 50 and x is 75.
void FrameworkElement::ArrangeCore(Rect finalRect)
{
    const Thickness m = Margin();
    const Size slot{std::max(0.0, finalRect.Width - m.Horizontal()), std::max(0.0, finalRect.Height - m.Vertical())};
    Size arrangeSize = slot;
    const auto ha = HorizontalAlignment();
    const auto va = VerticalAlignment();
    // Only Stretch fills the slot; any other alignment starts from the size the element asked for.
    if (ha != xaml::HorizontalAlignment::Stretch)
        arrangeSize.Width = _unclippedDesired.Width;
    if (va != xaml::VerticalAlignment::Stretch)
        arrangeSize.Height = _unclippedDesired.Height;
    // An element is never arranged smaller than it asked to be; what does not fit is clipped.
    arrangeSize.Width = std::max(arrangeSize.Width, _unclippedDesired.Width);
    arrangeSize.Height = std::max(arrangeSize.Height, _unclippedDesired.Height);
    const MinMax mm(*this);
    // The maximum limits stretching but does not cut below the wish. With a slot of 400, MaxWidth
    // 120 and a wish of 100, the width becomes 120; with a wish of 150 it stays 150.
    arrangeSize.Width = std::min(arrangeSize.Width, std::max(_unclippedDesired.Width, mm.maxWidth));
    arrangeSize.Height = std::min(arrangeSize.Height, std::max(_unclippedDesired.Height, mm.maxHeight));

    Size render = ArrangeOverride(arrangeSize);
    // Here the maximum does apply: content arranged at 150 under MaxWidth 120 reports a render
    // width of 120, and the alignment below works with that.
    render.Width = std::min(render.Width, mm.maxWidth);
    render.Height = std::min(render.Height, mm.maxHeight);

    double x = 0;
    // A stretched element that stays smaller than its slot is centred, so Width 100 in a slot of
    // 300 starts at 100. Overflow depends on the alignment: a width of 140 in a slot of 100 gives
    // -40 for Right, -20 for Center, and 0 for Left and Stretch.
    switch (ha) {
    case xaml::HorizontalAlignment::Left: x = 0; break;
    case xaml::HorizontalAlignment::Right: x = slot.Width - render.Width; break;
    case xaml::HorizontalAlignment::Center: x = (slot.Width - render.Width) / 2; break;
    case xaml::HorizontalAlignment::Stretch: x = render.Width > slot.Width ? 0 : (slot.Width - render.Width) / 2; break;
    }
    double y = 0;
    switch (va) {
    case xaml::VerticalAlignment::Top: y = 0; break;
    case xaml::VerticalAlignment::Bottom: y = slot.Height - render.Height; break;
    case xaml::VerticalAlignment::Center: y = (slot.Height - render.Height) / 2; break;
    case xaml::VerticalAlignment::Stretch: y = render.Height > slot.Height ? 0 : (slot.Height - render.Height) / 2; break;
    }
    // The position is in the coordinates of finalRect, while the clip below is in the element's
    // own, hence its negated offsets. With x at -40 and a slot of 100, the visible part runs from
    // 40 to 140. The half unit of tolerance keeps rounding from causing a clip.
    SetArrangeResult(render, {finalRect.X + m.Left + x, finalRect.Y + m.Top + y});
    // What does not fit the slot is cut off at the slot's edges.
    if (render.Width > slot.Width + 0.5 || render.Height > slot.Height + 0.5)
        SetLayoutClip(Rect{-x, -y, slot.Width, slot.Height});
    else
        SetLayoutClip(std::nullopt);
}

// ---- events and property reactions ----

void FrameworkElement::OnLoadedChanged(bool loaded)
{
    // Holding a shared pointer keeps the element alive if a handler drops the last other reference
    // to it.
    auto self = SharedFromThis();
    RoutedEventArgs args;
    args.OriginalSource(InspectablePtr(self));
    Guarded(loaded ? "Loaded" : "Unloaded", [&] {
        if (loaded)
            Loaded.Raise(InspectablePtr(self), args);
        else
            Unloaded.Raise(InspectablePtr(self), args);
    });
}

void FrameworkElement::OnRenderSizeChanged(Size previous, Size now)
{
    auto self = SharedFromThis();
    SizeChangedEventArgs args(previous, now);
    args.OriginalSource(InspectablePtr(self));
    Guarded("SizeChanged", [&] { SizeChanged.Raise(InspectablePtr(self), args); });
}

void FrameworkElement::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    UIElement::OnDependencyPropertyChanged(args);
    if (args.Property == FlowDirectionProperty()) {
        const bool rtl = FlowDirection() == xaml::FlowDirection::RightToLeft;
        // Two sides are turned: the element's own children are mirrored by the tree, and a widget
        // peer gets the matching Qt direction for its contents.
        MirrorsChildren(rtl);
        if (Peer())
            Peer()->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        InvalidateRender();
    } else if (args.Property == RequestedThemeProperty()) {
        // Descendants that inherit their theme hold a cached result, so the whole subtree is
        // walked to bring it up to date.
        NotifyThemeChangedRecursive();
    } else if (args.Property == DataContextProperty()) {
        auto self = SharedFromThis();
        DataContextChangedEventArgs e(args.NewValue);
        Guarded("DataContextChanged", [&] { DataContextChanged.Raise(InspectablePtr(self), e); });
    }
}

void FrameworkElement::OnHostChanged()
{
    // The host change visits every element of the subtree from the top: this one only.
    NotifyThemeChanged(InheritedTheme(), false);
}

void FrameworkElement::ApplyThemeToPeer()
{
    // Painted elements read the theme when they paint; a widget peer takes its palette.
    if (QWidget* peer = Peer())
        peer->setPalette(theme::PaletteFor(ActualTheme() == ElementTheme::Dark ? ApplicationTheme::Dark
                                                                               : ApplicationTheme::Light));
}

// Gives the theme the element would have with RequestedTheme at Default. Without a parent the cast
// yields null and the application's theme is used.
ElementTheme FrameworkElement::InheritedTheme() const
{
    const UIElement* p = LogicalParentOverride() ? LogicalParentOverride() : VisualParent();
    auto* fe = dynamic_cast<const FrameworkElement*>(p);
    if (!fe)
        return Application::Current()->RequestedTheme() == ApplicationTheme::Dark ? ElementTheme::Dark : ElementTheme::Light;
    // The parent's theme as last worked out: walks go from the top down, so it is current.
    if (fe->_lastActualTheme != ElementTheme::Default)
        return fe->_lastActualTheme;
    // Default in the cache means the parent has not worked out its theme yet, so it is looked up
    // by walking.
    return fe->ActualTheme();
}

void FrameworkElement::NotifyThemeChangedRecursive()
{
    NotifyThemeChanged(InheritedTheme(), true);
}

// Works out the theme from the element's own request or else from `inherited`, and acts only on a
// difference. If the cache says Light, the request is Default and Dark is inherited, the element
// turns Dark and raises the event. If it requests Light itself, nothing changes here, and its
// children are passed Light.
void FrameworkElement::NotifyThemeChanged(ElementTheme inherited, bool recursive)
{
    const ElementTheme own = RequestedTheme();
    const ElementTheme actual = own != ElementTheme::Default ? own : inherited;
    if (actual != _lastActualTheme) {
        // The worked-out theme is Light or Dark, so Default in the cache marks the first time. The
        // peer still gets its palette then, but no change is announced.
        const bool first = _lastActualTheme == ElementTheme::Default;
        // Stored before anything is notified, so that handlers and the children's InheritedTheme
        // see the new value.
        _lastActualTheme = actual;
        ApplyThemeToPeer();
        InvalidateRender();
        if (!first) {
            auto self = SharedFromThis();
            Guarded("ActualThemeChanged", [&] {
                OnActualThemeChanged();
                ActualThemeChanged.Raise(InspectablePtr(self), InspectablePtr());
            });
        }
    }
    if (!recursive)
        return;
    // The count is read again at each step, since the handlers called during the walk may add or
    // remove children; `child` holds the current one alive.
    for (size_t i = 0; i < VisualChildrenCount(); ++i) {
        auto child = VisualChild(i);
        auto* fe = dynamic_cast<FrameworkElement*>(child.get());
        if (!fe)
            continue;
        // A child whose logical parent is another element takes its theme from there, so it starts
        // a walk of its own from InheritedTheme instead of receiving `actual`.
        if (child->LogicalParentOverride() && child->LogicalParentOverride() != this)
            fe->NotifyThemeChangedRecursive();
        else
            fe->NotifyThemeChanged(actual, true);
    }
}

} // namespace platform::xaml

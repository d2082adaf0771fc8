/*
 * Lays out a pane beside or over a content element, and closes an overlaid pane on a press outside
 * it or on Escape. Measure and arrange both take their geometry from ColumnsFor; arrange also
 * hands the pane surface its fill and edge and shows or hides the dismiss layer. A user's close
 * goes through LightDismiss, which raises PaneClosing before it clears IsPaneOpen, while code
 * clears IsPaneOpen directly. Both end in OnDependencyPropertyChanged, which raises the other
 * events and uses _dismissing to avoid announcing the same close twice.
 */
#include "platform/xaml/controls/SplitView.h"

#include "platform/xaml/Guarded.h"
#include "platform/xaml/controls/Look.h"

#include <QPainter>
#include <algorithm>

namespace platform::xaml::controls {

namespace {

// For the properties ColumnsFor reads: a change moves the columns, so it needs a new measure as
// well as a repaint.
constexpr unsigned kLayout = PropertyOptions::AffectsMeasure | PropertyOptions::AffectsRender;

// CompactOverlay belongs both here and in IsCompact: open, it covers the content and can be
// dismissed; closed, it leaves its strip.
bool IsOverlay(SplitViewDisplayMode m)
{
    return m == SplitViewDisplayMode::Overlay || m == SplitViewDisplayMode::CompactOverlay;
}
bool IsCompact(SplitViewDisplayMode m)
{
    return m == SplitViewDisplayMode::CompactOverlay || m == SplitViewDisplayMode::CompactInline;
}

} // namespace

// The pane's surface: its fill and the line that sets an overlay pane off the content, with
// the pane element inside. The split view sets both in each arrange.
class SplitView::PaneRoot : public FrameworkElement {
public:
    // Fill and Edge affect rendering but not measure, so the split view can set them during its
    // own arrange without asking for another measure.
    static const DependencyProperty* FillProperty()
    {
        static const auto* p = DependencyProperty::Register(QStringLiteral("Fill"), QMetaType::fromType<QColor>(),
                                                            QStringLiteral("SplitViewPane"),
                                                            PropertyMetadata(QColor(), {}, PropertyOptions::AffectsRender));
        return p;
    }
    // 0: none, 1: on the right edge, 2: on the left edge.
    static const DependencyProperty* EdgeProperty()
    {
        static const auto* p = DependencyProperty::Register(QStringLiteral("Edge"), QMetaType::fromType<int>(),
                                                            QStringLiteral("SplitViewPane"),
                                                            PropertyMetadata(0, {}, PropertyOptions::AffectsRender));
        return p;
    }
    void SetChild(const UIElementPtr& child)
    {
        ClearVisualChildren();
        if (child)
            AppendVisualChild(child);
    }
    void Render(QPainter& painter) override
    {
        painter.fillRect(QRectF(0, 0, ActualWidth(), ActualHeight()), GetValue(FillProperty()).value<QColor>());
        const int edge = GetValue(EdgeProperty()).toInt();
        if (edge != 0) {
            painter.setPen(QPen(look::ThemeColors(*this).ControlBorder, 1));
            // A pen 1 wide is centred on its path, so half a unit inwards keeps the line inside
            // the surface: at width 320 the right edge line runs at 319.5 and covers 319 to 320.
            const double x = edge == 1 ? ActualWidth() - 0.5 : 0.5;
            painter.drawLine(QPointF(x, 0), QPointF(x, ActualHeight()));
        }
    }
};

// Covers the content while an overlay pane is open: a press on it closes the pane.
class SplitView::DismissLayer : public FrameworkElement {
public:
    explicit DismissLayer(SplitView& owner) : _owner(owner) {}

protected:
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override
    {
        // Set before the dismissal, so the press is used up even when a PaneClosing handler
        // cancels the close.
        e.Handled(true);
        // A handler may drop the last other reference to the split view, which in turn holds this
        // layer; the local one keeps both alive until the call returns.
        auto keep = _owner.SharedFromThis();
        Guarded("PaneClosing", [this] { _owner.LightDismiss(); });
    }

private:
    // A plain reference, since the owner holds the layer through _dismiss; a shared pointer back
    // would form a cycle.
    SplitView& _owner;
};

SplitView::SplitView()
{
    IsTabStop(false);
    // Both helpers must exist before RebuildChildren appends them.
    _paneRoot = std::make_shared<PaneRoot>();
    _dismiss = std::make_shared<DismissLayer>(*this);
    _dismiss->Visibility(Visibility::Collapsed);
    RebuildChildren();
}

SplitView::~SplitView() = default;

const DependencyProperty* SplitView::DisplayModeProperty()
{
    static const auto* p = look::Register("SplitView", "DisplayMode", QMetaType::fromType<SplitViewDisplayMode>(),
                               QVariant::fromValue(SplitViewDisplayMode::Overlay), kLayout);
    return p;
}
const DependencyProperty* SplitView::IsPaneOpenProperty()
{
    static const auto* p = look::Register("SplitView", "IsPaneOpen", QMetaType::fromType<bool>(), false, kLayout);
    return p;
}
const DependencyProperty* SplitView::OpenPaneLengthProperty()
{
    static const auto* p = look::Register("SplitView", "OpenPaneLength", QMetaType::fromType<double>(), 320.0, kLayout);
    return p;
}
const DependencyProperty* SplitView::CompactPaneLengthProperty()
{
    static const auto* p = look::Register("SplitView", "CompactPaneLength", QMetaType::fromType<double>(), 48.0, kLayout);
    return p;
}
const DependencyProperty* SplitView::PanePlacementProperty()
{
    static const auto* p = look::Register("SplitView", "PanePlacement", QMetaType::fromType<SplitViewPanePlacement>(),
                               QVariant::fromValue(SplitViewPanePlacement::Left), kLayout);
    return p;
}
const DependencyProperty* SplitView::PaneBackgroundProperty()
{
    static const auto* p = look::Register("SplitView", "PaneBackground", DependencyProperty::AnyType(), QVariant(), PropertyOptions::AffectsRender);
    return p;
}

SplitViewDisplayMode SplitView::DisplayMode() const { return GetValueAs<SplitViewDisplayMode>(DisplayModeProperty()); }
void SplitView::DisplayMode(SplitViewDisplayMode v) { SetValue(DisplayModeProperty(), QVariant::fromValue(v)); }
bool SplitView::IsPaneOpen() const { return GetValue(IsPaneOpenProperty()).toBool(); }
void SplitView::IsPaneOpen(bool v) { SetValue(IsPaneOpenProperty(), v); }
double SplitView::OpenPaneLength() const { return GetValue(OpenPaneLengthProperty()).toDouble(); }
void SplitView::OpenPaneLength(double v) { SetValue(OpenPaneLengthProperty(), v); }
double SplitView::CompactPaneLength() const { return GetValue(CompactPaneLengthProperty()).toDouble(); }
void SplitView::CompactPaneLength(double v) { SetValue(CompactPaneLengthProperty(), v); }
SplitViewPanePlacement SplitView::PanePlacement() const
{
    return GetValueAs<SplitViewPanePlacement>(PanePlacementProperty());
}
void SplitView::PanePlacement(SplitViewPanePlacement v) { SetValue(PanePlacementProperty(), QVariant::fromValue(v)); }
media::BrushPtr SplitView::PaneBackground() const { return Unbox<media::Brush>(GetValue(PaneBackgroundProperty())); }
void SplitView::PaneBackground(const media::BrushPtr& b) { SetValue(PaneBackgroundProperty(), Box(b)); }

void SplitView::Pane(UIElementPtr pane)
{
    if (pane == _pane)
        return;
    _pane = std::move(pane);
    // The pane root keeps its place among the children and swaps its own child (none for a null
    // pane), so the drawing order needs no rebuilding here, unlike in Content.
    _paneRoot->SetChild(_pane);
    InvalidateMeasure();
}

void SplitView::Content(UIElementPtr content)
{
    if (content == _content)
        return;
    _content = std::move(content);
    // The content is a direct child and has to come before the two helpers, so a new one means
    // rebuilding the list.
    RebuildChildren();
    InvalidateMeasure();
}

void SplitView::RebuildChildren()
{
    // Drawing order: the content, the layer that catches clicks beside an overlay pane, the pane.
    ClearVisualChildren();
    if (_content)
        AppendVisualChild(_content);
    AppendVisualChild(_dismiss);
    AppendVisualChild(_paneRoot);
}

bool SplitView::IsLightDismissActive() const { return IsPaneOpen() && IsOverlay(DisplayMode()); }

// Reports the last arrange: after IsPaneOpen changes, the old width stands until layout has run
// again.
double SplitView::ActualPaneWidth() const { return _paneRoot->Visibility() == Visibility::Visible ? _paneRoot->RenderSize().Width : 0; }

// Changes no state. `width` must not be negative, because std::clamp needs its lower bound not to
// exceed the upper. With width 1000, lengths 320 and 48 and an open CompactOverlay pane on the
// left, the pane gets 320 at x 0 and the content 952 at x 48, so 272 of the content lies under the
// pane. Placed on the right, the pane starts at 680 and the content at 0.
SplitView::Columns SplitView::ColumnsFor(double width) const
{
    const SplitViewDisplayMode mode = DisplayMode();
    // A pane longer than the view is cut to it: a length of 320 in a width of 200 gives 200, which
    // leaves the content of an Inline view nothing.
    const double open = std::clamp(OpenPaneLength(), 0.0, width);
    const double compact = IsCompact(mode) ? std::clamp(CompactPaneLength(), 0.0, width) : 0.0;
    Columns c;
    c.pane = IsPaneOpen() ? open : compact;
    // The column the pane keeps for itself: inline modes push the content aside, the compact
    // overlay keeps only the strip.
    double reserved = 0;
    switch (mode) {
    case SplitViewDisplayMode::Inline:
    case SplitViewDisplayMode::CompactInline: reserved = c.pane; break;
    // Stays at the strip whether the pane is open or closed, so opening it does not resize the
    // content; CompactInline goes from 48 to 320 with the default lengths.
    case SplitViewDisplayMode::CompactOverlay: reserved = compact; break;
    case SplitViewDisplayMode::Overlay: reserved = 0; break;
    }
    c.contentWidth = std::max(0.0, width - reserved);
    if (PanePlacement() == SplitViewPanePlacement::Left) {
        c.paneX = 0;
        c.contentX = reserved;
    } else {
        c.paneX = width - c.pane;
        c.contentX = 0;
    }
    return c;
}

Size SplitView::MeasureOverride(Size available)
{
    // An unbounded width cannot be divided, so the open pane plus 640 for the content is assumed
    // (960 by default) and also returned as the desired width.
    const double width = std::isfinite(available.Width) ? available.Width : OpenPaneLength() + 640;
    const Columns c = ColumnsFor(width);
    Size content;
    if (_content) {
        _content->Measure({c.contentWidth, available.Height});
        content = _content->DesiredSize();
    }
    _paneRoot->Measure({c.pane, available.Height});
    _dismiss->Measure({c.contentWidth, available.Height});
    const double height = std::max(content.Height, _paneRoot->DesiredSize().Height);
    return {std::isfinite(available.Width) ? available.Width : width,
            std::isfinite(available.Height) ? available.Height : height};
}

Size SplitView::ArrangeOverride(Size finalSize)
{
    const Columns c = ColumnsFor(finalSize.Width);
    if (_content)
        _content->Arrange({c.contentX, 0, c.contentWidth, finalSize.Height});
    // ActualPaneWidth relies on this: a pane without width is collapsed and reported as 0.
    _paneRoot->Visibility(c.pane > 0 ? Visibility::Visible : Visibility::Collapsed);
    _paneRoot->Arrange({c.paneX, 0, c.pane, finalSize.Height});
    const auto& colors = look::ThemeColors(*_paneRoot);
    QColor fill = look::Resource(*this, QStringLiteral("SystemControlPageBackgroundChromeLowBrush"), colors.Surface);
    _paneRoot->SetValue(PaneRoot::FillProperty(), look::ColorOr(PaneBackground(), fill));
    // The line goes on the side that faces the content, and only while the pane lies over it.
    _paneRoot->SetValue(PaneRoot::EdgeProperty(), !IsLightDismissActive()                           ? 0
                                                  : PanePlacement() == SplitViewPanePlacement::Left ? 1
                                                                                                    : 2);
    _dismiss->Visibility(IsLightDismissActive() ? Visibility::Visible : Visibility::Collapsed);
    // Spans the whole view, the pane's area included; the pane is a later child and covers its
    // part of the layer.
    _dismiss->Arrange({0, 0, finalSize.Width, finalSize.Height});
    return finalSize;
}

void SplitView::LightDismiss()
{
    // _dismissing also stops a PaneClosing handler that calls LightDismiss from starting a second
    // round.
    if (!IsPaneOpen() || _dismissing)
        return;
    auto self = SharedFromThis();
    SplitViewPaneClosingEventArgs args;
    _dismissing = true;
    Guarded("PaneClosing", [&] { PaneClosing.Raise(InspectablePtr(self), args); });
    // Read once the handlers have run. Clearing IsPaneOpen leads to OnDependencyPropertyChanged,
    // so _dismissing has to stay set until that returns, or PaneClosing would be raised again.
    if (!args.Cancel())
        IsPaneOpen(false);
    _dismissing = false;
}

void SplitView::OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args)
{
    Control::OnDependencyPropertyChanged(args);
    // The value has already changed, so handlers read the new IsPaneOpen. PaneOpening and
    // PaneOpened follow each other directly, without waiting for layout to widen the pane.
    if (args.Property == IsPaneOpenProperty()) {
        auto self = SharedFromThis();
        if (IsPaneOpen()) {
            Guarded("PaneOpening", [&] { PaneOpening.Raise(InspectablePtr(self), InspectablePtr()); });
            Guarded("PaneOpened", [&] { PaneOpened.Raise(InspectablePtr(self), InspectablePtr()); });
        } else {
            // A close from code is announced too; only a light dismiss can be cancelled.
            if (!_dismissing) {
                SplitViewPaneClosingEventArgs closing;
                Guarded("PaneClosing", [&] { PaneClosing.Raise(InspectablePtr(self), closing); });
            }
            Guarded("PaneClosed", [&] { PaneClosed.Raise(InspectablePtr(self), InspectablePtr()); });
        }
        _paneRoot->InvalidateMeasure();
    } else if (args.Property == PaneBackgroundProperty()) {
        // The fill reaches the pane root in ArrangeOverride, so a repaint alone would keep the old
        // colour.
        InvalidateArrange();
    }
}

void SplitView::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    // With nothing to dismiss, Escape stays unhandled here.
    if (e.Key() == system::VirtualKey::Escape && IsLightDismissActive()) {
        e.Handled(true);
        LightDismiss();
    }
}

} // namespace platform::xaml::controls

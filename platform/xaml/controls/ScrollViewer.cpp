/*
 * Shows a part of larger content through a viewport, with a scroll bar for each axis. A bar does
 * not move itself: presses and drags go out through Scrolled, and the viewer answers with Update.
 * Bars, wheel, keys and ChangeView end in SetOffsets, which limits the position, refreshes the
 * bars, asks for a new arrange, tells the viewport listeners and raises ViewChanged. Measuring
 * decides which bars show; arranging then fixes viewport and extent, limits the offsets again and
 * places the content at minus the offset.
 */
#include "platform/xaml/controls/ScrollViewer.h"

#include "platform/xaml/Window.h"
#include "platform/xaml/controls/ItemsLook.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace platform::xaml::controls {

using system::VirtualKey;

namespace primitives {

ScrollBar::ScrollBar(controls::Orientation orientation) : _orientation(orientation) {}

// Called by the viewer to mirror its position. It does not call Scrolled, so a change cannot echo
// back.
void ScrollBar::Update(double value, double maximum, double viewport)
{
    if (value == _value && maximum == _maximum && viewport == _viewport)
        return;
    _value = value;
    _maximum = maximum;
    _viewport = viewport;
    look::InvalidateRender(*this);
}

Size ScrollBar::MeasureOverride(Size)
{
    return _orientation == controls::Orientation::Vertical ? Size{Thickness, 0} : Size{0, Thickness};
}

double ScrollBar::TrackLength() const
{
    return _orientation == controls::Orientation::Vertical ? RenderSize().Height : RenderSize().Width;
}

// The thumb takes the viewport's share of the whole length. With a track of 200, a maximum of 300
// and a viewport of 100 it is 50 long, and a value of 150 puts it at (200 - 50) * 0.5 = 75. It is
// at least 24 long unless the track is shorter; min() keeps clamp's lower bound from passing its
// upper one.
QRectF ScrollBar::ThumbRect() const
{
    const double track = TrackLength();
    const double total = _maximum + _viewport;
    double length = total > 0 ? track * _viewport / total : track;
    length = std::clamp(length, std::min(track, 24.0), track);
    const double pos = _maximum > 0 ? (track - length) * std::clamp(_value / _maximum, 0.0, 1.0) : 0;
    if (_orientation == controls::Orientation::Vertical)
        return QRectF(2, pos, RenderSize().Width - 4, length);
    return QRectF(pos, 2, length, RenderSize().Height - 4);
}

void ScrollBar::Render(QPainter& painter)
{
    const auto& colors = look::ThemeColors(*this);
    const QRectF all(0, 0, RenderSize().Width, RenderSize().Height);
    painter.fillRect(all, look::Resource(*this, QStringLiteral("SystemControlPageBackgroundChromeLowBrush"),
                                         look::WithAlpha(colors.ControlFillPressed, 160)));
    const QRectF thumb = ThumbRect().adjusted(1, 1, -1, -1);
    if (thumb.isEmpty() || _maximum <= 0)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(look::Resource(*this, QStringLiteral("SystemControlForegroundChromeDisabledLowBrush"),
                                    _dragging ? colors.SecondaryText : colors.ControlBorder.darker(115)));
    const double r = std::min(thumb.width(), thumb.height()) / 2;
    painter.drawRoundedRect(thumb, r, r);
}

// A press on the thumb starts a drag, one beside it scrolls by a page. Other buttons, or a bar
// with nothing to scroll, leave the event unhandled.
void ScrollBar::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    if (!e.Properties.IsLeftButtonPressed || _maximum <= 0)
        return;
    const Point p = e.GetCurrentPoint(SharedFromThis()).Position;
    const QRectF thumb = ThumbRect();
    const double at = Along(p);
    const double start = _orientation == controls::Orientation::Vertical ? thumb.top() : thumb.left();
    const double end = _orientation == controls::Orientation::Vertical ? thumb.bottom() : thumb.right();
    e.Handled(true);
    if (at >= start && at <= end) {
        _dragging = true;
        _dragStartPointer = at;
        _dragStartValue = _value;
        auto self = std::static_pointer_cast<ScrollBar>(SharedFromThis());
        // The move handler is added at the first drag and stays for later ones, so _dragging
        // decides whether a move counts.
        if (!_moveToken)
            _moveToken = PointerMoved([this](const InspectablePtr&, input::PointerRoutedEventArgs& m) {
                if (!_dragging)
                    return;
                if (!m.Properties.IsLeftButtonPressed) {
                    _dragging = false;
                    return;
                }
                const double track = TrackLength();
                const double thumbLength = _orientation == controls::Orientation::Vertical ? ThumbRect().height()
                                                                                           : ThumbRect().width();
                const double room = track - thumbLength;
                if (room <= 0)
                    return;
                const double delta = Along(m.GetCurrentPoint(SharedFromThis()).Position) - _dragStartPointer;
                // The pointer's way along the free track is scaled to the value range: with 150 of
                // free track and a maximum of 300, moving 30 scrolls by 60. Counting from the
                // values at the press, not from the last move, keeps rounding from adding up.
                const double v = std::clamp(_dragStartValue + delta * _maximum / room, 0.0, _maximum);
                m.Handled(true);
                if (Scrolled)
                    Scrolled(v, true);
            });
        look::InvalidateRender(*this);
        return;
    }
    // A press on the track moves a page towards the press.
    const double page = std::max(_viewport * 0.875, 1.0);
    const double v = std::clamp(at < start ? _value - page : _value + page, 0.0, _maximum);
    if (Scrolled)
        Scrolled(v, false);
}

// Sends the current value once more with intermediate false. SetOffsets then sees no change of
// position, but still raises the final ViewChanged that closes the drag.
void ScrollBar::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    if (!_dragging)
        return;
    _dragging = false;
    e.Handled(true);
    if (Scrolled)
        Scrolled(_value, false);
    look::InvalidateRender(*this);
}

} // namespace primitives

namespace {

ScrollBarVisibility VisibilityOf(const DependencyObject& d, const DependencyProperty* p)
{
    return d.GetValueAs<ScrollBarVisibility>(p);
}

// The two properties are registered without AffectsMeasure, so this callback asks for the measure
// that picks the bars anew.
void OnVisibilityChanged(DependencyObject& d, const DependencyPropertyChangedEventArgs&)
{
    static_cast<ScrollViewer&>(d).InvalidateMeasure();
}

} // namespace

// Disabled by default: the content is measured with the viewport's width, so text can wrap, and
// the horizontal offset stays 0.
const DependencyProperty* ScrollViewer::HorizontalScrollBarVisibilityProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("HorizontalScrollBarVisibility"), QMetaType::fromType<ScrollBarVisibility>(),
        QStringLiteral("ScrollViewer"),
        PropertyMetadata(QVariant::fromValue(ScrollBarVisibility::Disabled), OnVisibilityChanged));
    return p;
}

const DependencyProperty* ScrollViewer::VerticalScrollBarVisibilityProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("VerticalScrollBarVisibility"), QMetaType::fromType<ScrollBarVisibility>(),
        QStringLiteral("ScrollViewer"), PropertyMetadata(QVariant::fromValue(ScrollBarVisibility::Visible), OnVisibilityChanged));
    return p;
}

ScrollBarVisibility ScrollViewer::HorizontalScrollBarVisibility() const
{
    return VisibilityOf(*this, HorizontalScrollBarVisibilityProperty());
}
void ScrollViewer::HorizontalScrollBarVisibility(ScrollBarVisibility v)
{
    SetValue(HorizontalScrollBarVisibilityProperty(), QVariant::fromValue(v));
}
ScrollBarVisibility ScrollViewer::VerticalScrollBarVisibility() const
{
    return VisibilityOf(*this, VerticalScrollBarVisibilityProperty());
}
void ScrollViewer::VerticalScrollBarVisibility(ScrollBarVisibility v)
{
    SetValue(VerticalScrollBarVisibilityProperty(), QVariant::fromValue(v));
}

ScrollViewer::ScrollViewer()
    : _hBar(std::make_shared<primitives::ScrollBar>(Orientation::Horizontal)),
      _vBar(std::make_shared<primitives::ScrollBar>(Orientation::Vertical))
{
    IsTabStop(false);
    // The content moves under the viewport; what is scrolled out is cut off.
    ClipsToBounds(true);
    AppendVisualChild(_hBar);
    AppendVisualChild(_vBar);
    _hBar->Scrolled = [this](double v, bool intermediate) { SetOffsets(v, _offsetY, intermediate); };
    _vBar->Scrolled = [this](double v, bool intermediate) { SetOffsets(_offsetX, v, intermediate); };
    PointerWheelChanged([this](const InspectablePtr&, input::PointerRoutedEventArgs& e) { OnWheel(e); });
}

ScrollViewer::~ScrollViewer()
{
    // The bars are shared and can outlive the viewer, while their callbacks capture a raw this.
    _hBar->Scrolled = nullptr;
    _vBar->Scrolled = nullptr;
}

// The offsets are kept; the next arrange limits them to the new content.
void ScrollViewer::Content(UIElementPtr content)
{
    if (content == _content)
        return;
    if (_content)
        RemoveVisualChild(_content);
    _content = std::move(content);
    if (_content)
        InsertVisualChild(0, _content); // under the scroll bars
    InvalidateMeasure();
}

std::shared_ptr<ScrollViewer> ScrollViewer::FindAncestor(const UIElement* element)
{
    for (UIElement* p = element ? element->VisualParent() : nullptr; p; p = p->VisualParent())
        if (auto* sv = dynamic_cast<ScrollViewer*>(p))
            return std::static_pointer_cast<ScrollViewer>(sv->SharedFromThis());
    return nullptr;
}

// Adds up offsets from the element to the content, leaving out the content's own, which holds the
// scroll position. An element outside the content gives (0, 0), the same as the content itself.
Point ScrollViewer::OffsetInContent(const UIElement* element) const
{
    Point o;
    const UIElement* e = element;
    for (; e && e != _content.get(); e = e->VisualParent()) {
        o.X += e->ActualOffset().X;
        o.Y += e->ActualOffset().Y;
    }
    return e ? o : Point{};
}

// Listeners are held weakly and need not sign off; dead entries go at a later add or removal.
void ScrollViewer::AddViewportListener(const UIElementPtr& element)
{
    for (const auto& w : _listeners)
        if (w.lock() == element)
            return;
    std::erase_if(_listeners, [](const std::weak_ptr<UIElement>& w) { return w.expired(); });
    _listeners.push_back(element);
}

void ScrollViewer::RemoveViewportListener(const UIElement* element)
{
    std::erase_if(_listeners, [element](const std::weak_ptr<UIElement>& w) {
        auto p = w.lock();
        return !p || p.get() == element;
    });
}

void ScrollViewer::NotifyViewportListeners()
{
    const auto listeners = _listeners;
    for (const auto& w : listeners)
        if (auto p = w.lock())
            p->InvalidateMeasure();
}

// Before the first arrange the scrollable width is not known, so a requested offset is only kept
// from being negative. An early request for 500 thus survives until ArrangeOverride, which cuts it
// to 300 if no more can be scrolled. NaN and infinity become 0.
double ScrollViewer::ClampX(double x) const
{
    if (!std::isfinite(x))
        x = 0;
    return _hasLayout ? std::clamp(x, 0.0, ScrollableWidth()) : std::max(0.0, x);
}

double ScrollViewer::ClampY(double y) const
{
    if (!std::isfinite(y))
        y = 0;
    return _hasLayout ? std::clamp(y, 0.0, ScrollableHeight()) : std::max(0.0, y);
}

// Returns whether the position changed after limiting. Offsets and bars are brought up to date
// before ViewChanged is raised, so handlers find the new position in place.
bool ScrollViewer::SetOffsets(double x, double y, bool intermediate)
{
    x = HorizontalScrollBarVisibility() == ScrollBarVisibility::Disabled ? 0 : ClampX(x);
    y = VerticalScrollBarVisibility() == ScrollBarVisibility::Disabled ? 0 : ClampY(y);
    if (x == _offsetX && y == _offsetY) {
        if (!intermediate) {
            auto self = SharedFromThis();
            ViewChanged.Raise(InspectablePtr(self), ScrollViewerViewChangedEventArgs(false));
        }
        return false;
    }
    _offsetX = x;
    _offsetY = y;
    _hBar->Update(_offsetX, ScrollableWidth(), _viewport.Width);
    _vBar->Update(_offsetY, ScrollableHeight(), _viewport.Height);
    InvalidateArrange();
    NotifyViewportListeners();
    auto self = SharedFromThis();
    ViewChanged.Raise(InspectablePtr(self), ScrollViewerViewChangedEventArgs(intermediate));
    return true;
}

bool ScrollViewer::ChangeView(std::optional<double> h, std::optional<double> v, std::optional<float>, bool)
{
    SetOffsets(h.value_or(_offsetX), v.value_or(_offsetY), false);
    return true;
}

// Finds the set of bars that suits the content. Say both are Auto, the room is 300 by 200 and the
// content 300 by 500: round one asks for the vertical bar, round two, now narrower than 300, for
// the horizontal one, and round three confirms both.
Size ScrollViewer::MeasureOverride(Size available)
{
    const ScrollBarVisibility hv = HorizontalScrollBarVisibility();
    const ScrollBarVisibility vv = VerticalScrollBarVisibility();
    _hBar->Measure(available);
    _vBar->Measure(available);
    // Start from the bars of the last measure, so a settled view measures its content once.
    bool showH = hv == ScrollBarVisibility::Visible || (hv == ScrollBarVisibility::Auto && _showH);
    bool showV = vv == ScrollBarVisibility::Visible || (vv == ScrollBarVisibility::Auto && _showV);
    Size content;
    // A bar that appears takes room from the viewport, which may make the other bar needed: at most
    // three rounds settle it.
    for (int round = 0; round < 3; ++round) {
        _viewport = {std::max(0.0, available.Width - (showV ? primitives::ScrollBar::Thickness : 0)),
                     std::max(0.0, available.Height - (showH ? primitives::ScrollBar::Thickness : 0))};
        if (_content) {
            // On an axis that can scroll, the content reports its full size; on a disabled one it
            // has to make do with the viewport.
            const Size constraint{hv == ScrollBarVisibility::Disabled ? _viewport.Width : Infinity,
                                  vv == ScrollBarVisibility::Disabled ? _viewport.Height : Infinity};
            _content->Measure(constraint);
            content = _content->DesiredSize();
        }
        // The tolerance of 0.5 keeps rounding from bringing up a bar: 300.3 in 300 needs none.
        const bool needH = hv == ScrollBarVisibility::Visible ||
                           (hv == ScrollBarVisibility::Auto && content.Width > _viewport.Width + 0.5);
        const bool needV = vv == ScrollBarVisibility::Visible ||
                           (vv == ScrollBarVisibility::Auto && content.Height > _viewport.Height + 0.5);
        if (needH == showH && needV == showV)
            break;
        showH = needH;
        showV = needV;
    }
    _showH = showH;
    _showV = showV;
    const double barW = showV ? primitives::ScrollBar::Thickness : 0;
    const double barH = showH ? primitives::ScrollBar::Thickness : 0;
    return {std::min(available.Width, content.Width + barW), std::min(available.Height, content.Height + barH)};
}

Size ScrollViewer::ArrangeOverride(Size finalSize)
{
    const double barW = _showV ? primitives::ScrollBar::Thickness : 0;
    const double barH = _showH ? primitives::ScrollBar::Thickness : 0;
    const Size viewport{std::max(0.0, finalSize.Width - barW), std::max(0.0, finalSize.Height - barH)};
    const bool viewportChanged = viewport != _viewport;
    _viewport = viewport;
    _extent = _content ? _content->DesiredSize() : Size{};
    // A disabled axis has an extent no larger than the viewport, so nothing is left to scroll
    // there.
    if (HorizontalScrollBarVisibility() == ScrollBarVisibility::Disabled)
        _extent.Width = std::min(_extent.Width, _viewport.Width);
    if (VerticalScrollBarVisibility() == ScrollBarVisibility::Disabled)
        _extent.Height = std::min(_extent.Height, _viewport.Height);
    // Must be set before the clamps, which apply the upper limit only once it is true.
    _hasLayout = true;
    const double x = ClampX(_offsetX);
    const double y = ClampY(_offsetY);
    const bool moved = x != _offsetX || y != _offsetY;
    _offsetX = x;
    _offsetY = y;
    // An offset of 120 puts the content's top at -120. Content smaller than the viewport is still
    // given the whole of it.
    if (_content)
        _content->Arrange({-_offsetX, -_offsetY, std::max(_extent.Width, _viewport.Width),
                           std::max(_extent.Height, _viewport.Height)});
    _vBar->Update(_offsetY, ScrollableHeight(), _viewport.Height);
    _hBar->Update(_offsetX, ScrollableWidth(), _viewport.Width);
    _vBar->Arrange(_showV ? Rect{viewport.Width, 0, barW, viewport.Height} : Rect{});
    _hBar->Arrange(_showH ? Rect{0, viewport.Height, viewport.Width, barH} : Rect{});
    if (viewportChanged || moved)
        NotifyViewportListeners();
    // Layout itself moved the position, for instance from 700 to 300 when the content shrank so
    // that only 300 can be scrolled.
    if (moved) {
        auto self = SharedFromThis();
        ViewChanged.Raise(InspectablePtr(self), ScrollViewerViewChangedEventArgs(false));
    }
    return finalSize;
}

void ScrollViewer::Render(QPainter& painter)
{
    if (auto bg = Background())
        painter.fillRect(QRectF(0, 0, RenderSize().Width, RenderSize().Height), bg->ToQBrush());
    // Each bar stops short of the corner where they meet, so it is filled here.
    if (_showH && _showV) {
        const auto& colors = look::ThemeColors(*this);
        painter.fillRect(QRectF(_viewport.Width, _viewport.Height, primitives::ScrollBar::Thickness,
                                primitives::ScrollBar::Thickness),
                         look::WithAlpha(colors.ControlFillPressed, 160));
    }
}

// A delta of 120 scrolls by WheelStep and 60 by half of it; a positive delta lowers the offset.
// The event is marked handled only if the view moved, so at the end of the content an outer viewer
// can take it.
void ScrollViewer::OnWheel(input::PointerRoutedEventArgs& e)
{
    if (e.Handled() || !_wheelScrolling)
        return;
    const int delta = e.Properties.MouseWheelDelta;
    if (delta == 0)
        return;
    const double step = WheelStep * double(delta) / 120.0;
    // A plain wheel scrolls sideways when nothing can be scrolled vertically and the horizontal
    // axis is not disabled.
    const bool horizontal = e.Properties.IsHorizontalMouseWheel ||
                            (ScrollableHeight() <= 0 && HorizontalScrollBarVisibility() != ScrollBarVisibility::Disabled);
    if (horizontal) {
        const double before = _offsetX;
        SetOffsets(_offsetX - step, _offsetY, false);
        e.Handled(_offsetX != before);
    } else {
        const double before = _offsetY;
        SetOffsets(_offsetX, _offsetY - step, false);
        e.Handled(_offsetY != before);
    }
}

// The base class goes first and may use up the key. Targets may lie out of range, since SetOffsets
// limits them. Home and End act on the vertical axis alone, and a key that moves nothing stays
// unhandled.
void ScrollViewer::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    Control::OnKeyDown(e);
    if (e.Handled() || !_keyboardScrolling)
        return;
    double x = _offsetX, y = _offsetY;
    switch (e.Key()) {
    case VirtualKey::Up: y -= LineSize; break;
    case VirtualKey::Down: y += LineSize; break;
    case VirtualKey::Left: x -= LineSize; break;
    case VirtualKey::Right: x += LineSize; break;
    case VirtualKey::PageUp: y -= _viewport.Height; break;
    case VirtualKey::PageDown: y += _viewport.Height; break;
    case VirtualKey::Home: y = 0; break;
    case VirtualKey::End: y = ScrollableHeight(); break;
    default: return;
    }
    if (SetOffsets(x, y, false))
        e.Handled(true);
}

} // namespace platform::xaml::controls

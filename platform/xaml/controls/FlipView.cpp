/*
 * Shows one item at a time by scrolling a horizontal row of viewport-sized cells to the selected
 * index. Buttons, wheel and keys all end in Flip, which only changes SelectedIndex; the selection
 * hook then scrolls and refreshes the buttons. Changes of the items and of the control's size also
 * scroll again, because both can move the selected cell. The scroll viewer and both buttons exist
 * only once WrapItemsPanel has run, so code that may come earlier checks for them or forces their
 * creation.
 */
#include "platform/xaml/controls/FlipView.h"

#include "platform/xaml/controls/ItemsLook.h"
#include "platform/xaml/controls/Panel.h"

#include <QPainter>
#include <QPainterPath>

namespace platform::xaml::controls {

using system::VirtualKey;

namespace primitives {

FlipViewButton::FlipViewButton(bool next) : _next(next)
{
    Name(next ? QStringLiteral("NextButtonHorizontal") : QStringLiteral("PreviousButtonHorizontal"));
    HorizontalAlignment(next ? xaml::HorizontalAlignment::Right : xaml::HorizontalAlignment::Left);
    VerticalAlignment(xaml::VerticalAlignment::Center);
    Margin(Thickness(6));
    PointerEntered([this](const InspectablePtr&, input::PointerRoutedEventArgs&) {
        _pointerOver = true;
        look::InvalidateRender(*this);
    });
    PointerExited([this](const InspectablePtr&, input::PointerRoutedEventArgs&) {
        _pointerOver = false;
        look::InvalidateRender(*this);
    });
}

Size FlipViewButton::MeasureOverride(Size) { return {24, 40}; }

void FlipViewButton::OnTapped(input::TappedRoutedEventArgs& e)
{
    FrameworkElement::OnTapped(e);
    // Marking the tap handled keeps it from acting on the flip view or the item under the button
    // as well.
    e.Handled(true);
    if (Clicked)
        Clicked();
}

void FlipViewButton::Render(QPainter& painter)
{
    const auto& colors = look::ThemeColors(*this);
    const QRectF all(0, 0, RenderSize().Width, RenderSize().Height);
    if (all.isEmpty())
        return;
    QColor plate = _pointerOver ? colors.ControlFillPressed : colors.ControlFill;
    plate.setAlpha(230);
    painter.setPen(QPen(colors.ControlBorder, 1));
    painter.setBrush(plate);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so it stays sharp and inside
    // the bounds.
    painter.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    QPainterPath chevron;
    const QPointF c = all.center();
    // The sign of dx mirrors the arrow. With the centre at x = 12, next runs 9, 15, 9 and points
    // right; previous runs 15, 9, 15 and points left.
    const double dx = _next ? -3 : 3;
    chevron.moveTo(c.x() + dx, c.y() - 6);
    chevron.lineTo(c.x() - dx, c.y());
    chevron.lineTo(c.x() + dx, c.y() + 6);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colors.Text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

} // namespace primitives

FlipViewItem::FlipViewItem()
{
    HorizontalContentAlignment(xaml::HorizontalAlignment::Stretch);
    VerticalContentAlignment(xaml::VerticalAlignment::Stretch);
}

FlipViewPanel::FlipViewPanel()
{
    // A viewport's worth on each side: the neighbours of the item in view are realized.
    CacheLength(2.0);
}

Size FlipViewPanel::CellSize(Size available, Size) const
{
    // A cell is as large as the viewport, which is what lets ScrollToSelected compute an offset as
    // index times viewport width. Without a scroll viewer the available size is used, with 0 for
    // an infinite side, since a cell needs a finite size.
    if (auto sv = ScrollViewer::FindAncestor(this))
        return {sv->ViewportWidth(), sv->ViewportHeight()};
    return {std::isfinite(available.Width) ? available.Width : 0, std::isfinite(available.Height) ? available.Height : 0};
}

FlipView::FlipView()
{
    IsTabStop(true);
    PointerEntered([this](const InspectablePtr&, input::PointerRoutedEventArgs&) {
        _pointerOver = true;
        UpdateButtons();
    });
    PointerExited([this](const InspectablePtr&, input::PointerRoutedEventArgs&) {
        _pointerOver = false;
        UpdateButtons();
    });
    PointerWheelChanged([this](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        // Horizontal-only or already handled wheel events pass through untouched.
        if (e.Handled() || e.Properties.MouseWheelDelta == 0)
            return;
        // A negative delta, the wheel turned towards the user, goes to the next item. The event is
        // handled even at the first or last item, so a scroller around the control does not start
        // moving there.
        Flip(e.Properties.MouseWheelDelta < 0 ? 1 : -1);
        e.Handled(true);
    });
}

UIElementPtr FlipView::GetContainerForItemOverride() { return std::make_shared<FlipViewItem>(); }
bool FlipView::IsItemItsOwnContainerOverride(const QVariant& item) { return Unbox<FlipViewItem>(item) != nullptr; }
std::shared_ptr<Panel> FlipView::CreateDefaultItemsPanel() { return std::make_shared<FlipViewPanel>(); }

UIElementPtr FlipView::WrapItemsPanel(const std::shared_ptr<Panel>& panel)
{
    _scrollViewer = std::make_shared<ScrollViewer>();
    _scrollViewer->Name(QStringLiteral("ScrollingHost"));
    _scrollViewer->HorizontalScrollBarVisibility(ScrollBarVisibility::Hidden);
    _scrollViewer->VerticalScrollBarVisibility(ScrollBarVisibility::Disabled);
    // The scroll viewer must not react to keys or the wheel itself: it would move to offsets
    // between cells and leave SelectedIndex behind.
    _scrollViewer->IsKeyboardScrollingEnabled(false);
    _scrollViewer->IsWheelScrollingEnabled(false);
    _scrollViewer->Content(panel);
    _previous = std::make_shared<primitives::FlipViewButton>(false);
    _next = std::make_shared<primitives::FlipViewButton>(true);
    _previous->Clicked = [this] { Flip(-1); };
    _next->Clicked = [this] { Flip(1); };
    auto root = std::make_shared<Grid>();
    // The buttons come after the scroll viewer so that they lie on top of the items.
    root->Children().Append(_scrollViewer);
    root->Children().Append(_previous);
    root->Children().Append(_next);
    UpdateButtons();
    return root;
}

std::shared_ptr<ScrollViewer> FlipView::ScrollViewerPart()
{
    // The part is created in WrapItemsPanel, so the items host has to exist before the pointer is
    // read. The two button getters rely on the same step.
    EnsureItemsHost();
    return _scrollViewer;
}

std::shared_ptr<primitives::FlipViewButton> FlipView::PreviousButton()
{
    EnsureItemsHost();
    return _previous;
}

std::shared_ptr<primitives::FlipViewButton> FlipView::NextButton()
{
    EnsureItemsHost();
    return _next;
}

void FlipView::UpdateButtons()
{
    // WrapItemsPanel sets both buttons before it calls this, so testing one of them is enough.
    if (!_previous)
        return;
    const int index = SelectedIndex();
    const int count = int(Items().Size());
    _previous->Visibility(_pointerOver && index > 0 ? Visibility::Visible : Visibility::Collapsed);
    // With 3 items, index 2 hides the next button because 2 + 1 is not below 3. Index -1, no
    // selection, hides both.
    _next->Visibility(_pointerOver && index >= 0 && index + 1 < count ? Visibility::Visible : Visibility::Collapsed);
}

void FlipView::Flip(int delta)
{
    const int count = int(Items().Size());
    // An empty list must leave here, as std::clamp needs an upper bound that is not below the
    // lower one.
    if (count == 0)
        return;
    // Clamping stops at the ends instead of wrapping. From no selection (-1), either direction
    // lands on item 0.
    const int next = std::clamp(SelectedIndex() + delta, 0, count - 1);
    if (next != SelectedIndex())
        SelectedIndex(next);
}

void FlipView::ScrollToSelected()
{
    if (!_scrollViewer)
        return;
    const int index = std::max(0, SelectedIndex());
    // Cell 2 in a viewport 400 wide starts at 800. No selection counts as cell 0.
    const double target = index * _scrollViewer->ViewportWidth();
    // Every arrange pass comes here, so a view change is requested only when the offset differs.
    if (_scrollViewer->HorizontalOffset() != target)
        _scrollViewer->ChangeView(target, std::nullopt, std::nullopt, true);
}

void FlipView::OnSelectionCommitted(const SelectionModel& previous)
{
    Selector::OnSelectionCommitted(previous);
    ScrollToSelected();
    UpdateButtons();
}

void FlipView::OnItemsChanged(const interop::VectorChangedEventArgs& e)
{
    Selector::OnItemsChanged(e);
    if (SelectedIndex() < 0 && Items().Size() > 0)
        SelectedIndex(0);
    // Needed even when the selection stays as it was: adding an item behind the last one makes the
    // next button available.
    UpdateButtons();
    ScrollToSelected();
}

void FlipView::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    Selector::OnKeyDown(e);
    if (e.Handled())
        return;
    switch (e.Key()) {
    case VirtualKey::Left:
    case VirtualKey::PageUp:
        Flip(-1);
        break;
    case VirtualKey::Right:
    case VirtualKey::PageDown:
        Flip(1);
        break;
    case VirtualKey::Home:
        // A step of the whole item count is clamped to the end: at index 3 of 5, Home gives -2 and
        // so 0, End gives 8 and so 4.
        Flip(-int(Items().Size()));
        break;
    case VirtualKey::End:
        Flip(int(Items().Size()));
        break;
    default:
        return;
    }
    e.Handled(true);
}

Size FlipView::ArrangeOverride(Size finalSize)
{
    // The base class arranges first, so that the scroll below works with the new viewport width.
    const Size used = Selector::ArrangeOverride(finalSize);
    // A new size moves the cells; keep the selected one in view.
    ScrollToSelected();
    return used;
}

void FlipView::Render(QPainter& painter)
{
    const QRectF all(0, 0, RenderSize().Width, RenderSize().Height);
    if (auto bg = Background())
        painter.fillRect(all, bg->ToQBrush());
    else
        painter.fillRect(all, look::ThemeColors(*this).Surface);
}

} // namespace platform::xaml::controls

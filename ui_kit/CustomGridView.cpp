/*
 * Turns modified clicks, Space, Shift+arrows and a dragged rectangle into selection changes on a
 * virtualized grid. The key and band handlers edit a copy of the selection model and commit it
 * once. WrapItemsPanel has to run before a band can start, since it builds the layer the band is
 * drawn and measured in; after that a press records the start, moves recompute the selection and
 * EndBand resets the state. One-shot flags carry a decision from one handler to the next:
 * _keyTaken between the key handlers, _suppressTap from release to tap.
 */
#include "ui_kit/CustomGridView.h"

#include "platform/xaml/controls/ItemsLook.h"
#include "platform/xaml/Window.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

namespace ui_kit {

using namespace platform::xaml;
using namespace platform::xaml::controls;
using platform::Box;
using platform::InspectablePtr;
using platform::Unbox;
using platform::system::VirtualKey;
using primitives::SelectorItem;

namespace {

const DependencyProperty* SelectionRectBrushDp()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("SelectionRectBrush"), QMetaType::fromType<QVariant>(), QStringLiteral("CustomGridView"),
        PropertyMetadata(QVariant(), [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
            // The rectangle exists only after WrapItemsPanel has run. A brush set earlier still
            // takes effect, because OnPointerPressed reads the property again whenever a band
            // starts.
            auto& grid = static_cast<CustomGridView&>(d);
            if (auto rect = grid.SelectionRect())
                rect->Fill(Unbox<media::SolidColorBrush>(e.NewValue));
        }));
    return p;
}

bool KeyHeld(VirtualKey key)
{
    auto core = Window::Current()->CoreWindow();
    // The state is a set of flags, so Down is masked out before the comparison: a key that is both
    // toggled and down counts as held. Without a core window the answer is false.
    return core && (core->GetKeyState(key) & platform::ui::core::CoreVirtualKeyStates::Down) ==
                       platform::ui::core::CoreVirtualKeyStates::Down;
}

} // namespace

CustomGridView::CustomGridView()
{
    // Outside selection mode a click is an item click for the owner.
    SelectionMode(ListViewSelectionMode::None);
    IsItemClickEnabled(true);
    ItemClick([this](const InspectablePtr&, const ItemClickEventArgs& e) { OnItemClicked(e); });
}

const DependencyProperty* CustomGridView::SelectionRectBrushProperty() { return SelectionRectBrushDp(); }

std::shared_ptr<media::SolidColorBrush> CustomGridView::SelectionRectBrush() const
{
    return Unbox<media::SolidColorBrush>(GetValue(SelectionRectBrushProperty()));
}

void CustomGridView::SelectionRectBrush(const std::shared_ptr<media::SolidColorBrush>& brush)
{
    SetValue(SelectionRectBrushProperty(), brush ? Box(brush) : QVariant());
}

UIElementPtr CustomGridView::WrapItemsPanel(const std::shared_ptr<Panel>& panel)
{
    // RootGrid holds the items panel from its top-left corner and, over it, a canvas with the band.
    _rootGrid = std::make_shared<Grid>();
    _rootGrid->Name(QStringLiteral("RootGrid"));
    _rootGrid->Children().Append(panel);
    auto canvas = std::make_shared<Canvas>();
    // A Canvas places the rectangle by Left and Top without involving it in the layout of the
    // items. With hit testing off, presses go through to the items beneath.
    canvas->IsHitTestVisible(false);
    _overlayRect = std::make_shared<shapes::Rectangle>();
    _overlayRect->Name(QStringLiteral("SelectionRect"));
    _overlayRect->Visibility(Visibility::Collapsed);
    _overlayRect->IsHitTestVisible(false);
    canvas->Children().Append(_overlayRect);
    _rootGrid->Children().Append(canvas);
    // The base class wraps the grid in place of the bare panel. If it returns something other than
    // a ScrollViewer the cast gives null, hence the checks before capturing and releasing the
    // pointer.
    auto wrapped = GridView::WrapItemsPanel(_rootGrid);
    _scrollViewer = std::dynamic_pointer_cast<ScrollViewer>(wrapped);
    return wrapped;
}

// ---- item clicks ----

void CustomGridView::OnItemClicked(const ItemClickEventArgs& e)
{
    const bool ctrl = KeyHeld(VirtualKey::Control);
    const bool shift = KeyHeld(VirtualKey::Shift);
    if (ctrl && !shift) {
        SelectionMode(ListViewSelectionMode::Multiple);
    } else if (shift && !ctrl && SelectionMode() == ListViewSelectionMode::None) {
        uint32_t index = 0;
        if (!Items().IndexOf(e.ClickedItem(), index))
            return;
        SelectionMode(ListViewSelectionMode::Multiple);
        // The arguments are a first index and a length: a click on index 4 selects the 5 items 0
        // to 4. The mode is changed first because None allows no selection.
        SelectRange(ItemIndexRange(0, index + 1));
    }
}

void CustomGridView::OnItemTapped(SelectorItem& item, input::TappedRoutedEventArgs& e)
{
    // The release that ends a rubber band is no click on the item under it.
    if (_suppressTap) {
        // The flag serves for one tap only. OnPointerPressed clears it too, for a band that ended
        // where no tap followed.
        _suppressTap = false;
        e.Handled(true);
        return;
    }
    GridView::OnItemTapped(item, e);
}

// ---- focus requests ----

void CustomGridView::FocusContainer(int index)
{
    if (auto container = std::dynamic_pointer_cast<Control>(ContainerFromIndex(index))) {
        SetFocusedIndex(index);
        container->Focus(FocusState::Programmatic);
    }
}

void CustomGridView::Focus(int index, platform::xaml::FocusState state)
{
    if (index < 0 || uint32_t(index) >= Items().Size()) {
        Control::Focus(state);
        return;
    }
    // PrepareContainerForItemOverride compares newly prepared containers with this index while a
    // request waits. A later call overwrites index and state, so only the latest request can be
    // pending.
    _focusedIndex = index;
    ScrollIndexIntoView(index);
    if (auto container = std::dynamic_pointer_cast<Control>(ContainerFromIndex(index))) {
        _isFocusPostponed = false;
        SetFocusedIndex(index);
        container->Focus(state);
    } else {
        _isFocusPostponed = true;
        _postponedFocusState = state;
    }
}

void CustomGridView::PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item)
{
    GridView::PrepareContainerForItemOverride(element, item);
    if (!_isFocusPostponed || IndexFromContainer(element) != _focusedIndex)
        return;
    // Cleared before focusing, so a container prepared for the same index later, after scrolling
    // away and back, does not pull the focus again.
    _isFocusPostponed = false;
    SetFocusedIndex(_focusedIndex);
    if (auto container = std::dynamic_pointer_cast<GridViewItem>(element))
        container->Focus(_postponedFocusState);
}

// ---- keys ----

void CustomGridView::ToggleIndex(int index)
{
    if (index < 0 || uint32_t(index) >= Items().Size())
        return;
    SelectionModel next = Selection();
    if (next.Contains(index))
        next.Deselect(index, index);
    else
        next.Select(index, index);
    CommitSelection(next, index);
}

void CustomGridView::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    // Consumes the mark OnItemKeyDown leaves for an arrow key it acted on but did not mark
    // handled, such as Shift+Right on the last item. Otherwise the base class would act on the
    // same key as well.
    if (_keyTaken) {
        _keyTaken = false;
        return;
    }
    GridView::OnKeyDown(e);
}

void CustomGridView::OnItemKeyDown(SelectorItem& item, input::KeyRoutedEventArgs& e)
{
    _keyTaken = false;
    const int index = IndexFromContainer(item.SharedFromThis());
    if (index < 0 || KeyHeld(VirtualKey::Control) || KeyHeld(VirtualKey::Menu)) {
        GridView::OnItemKeyDown(item, e);
        return;
    }
    const VirtualKey key = e.Key();
    const auto toMultiple = [this] {
        if (SelectionMode() == ListViewSelectionMode::None)
            SelectionMode(ListViewSelectionMode::Multiple);
    };
    if (!KeyHeld(VirtualKey::Shift)) {
        if (key == VirtualKey::Space) {
            toMultiple();
            ToggleIndex(index);
            SetFocusedIndex(index);
            e.Handled(true);
            return;
        }
        GridView::OnItemKeyDown(item, e);
        return;
    }
    if (key == VirtualKey::Left || key == VirtualKey::Right || key == VirtualKey::Up || key == VirtualKey::Down) {
        ShiftArrow(index, key, e);
        // Unhandled, the key still is this grid's: the list's own handling must not act on it.
        _keyTaken = !e.Handled();
        return;
    }
    GridView::OnItemKeyDown(item, e);
}

void CustomGridView::ShiftArrow(int index, VirtualKey key, input::KeyRoutedEventArgs& e)
{
    if (SelectionMode() == ListViewSelectionMode::None)
        SelectionMode(ListViewSelectionMode::Multiple);
    if (key == VirtualKey::Left || key == VirtualKey::Right) {
        // The item being left is toggled, not the one arrived at. At either end of the items the
        // toggle still happens, while the focus stays and the key remains unhandled.
        ToggleIndex(index);
        const int next = key == VirtualKey::Left ? index - 1 : index + 1;
        if (next >= 0 && uint32_t(next) < Items().Size()) {
            ScrollIndexIntoView(next);
            // Containers are created during layout, so without this pass an item just scrolled to
            // could still have none and the focus would not move.
            UpdateLayout();
            if (ContainerFromIndex(next)) {
                FocusContainer(next);
                e.Handled(true);
            }
        }
        return;
    }
    {
        // The next item in that direction is the one a line away in the grid's cells.
        const int perLine = VirtualPanel() ? std::max(1, int(VirtualPanel()->ItemsPerLine())) : 1;
        const int next = key == VirtualKey::Down ? index + perLine : index - perLine;
        // A line further on may hold no item in this column: with 10 items, 4 a line, Down from
        // index 7 asks for 11. Then just the current item is toggled.
        if (next < 0 || uint32_t(next) >= Items().Size()) {
            ToggleIndex(index);
            return;
        }
        ScrollIndexIntoView(next);
        UpdateLayout();
        if (!ContainerFromIndex(next)) {
            ToggleIndex(index);
            return;
        }
        SelectionModel toggled = Selection();
        // With 4 items a line, Down from index 5 goes to 9 and toggles 5 to 8; Up from 5 goes to 1
        // and toggles 2 to 5. The item arrived at keeps its state.
        const int from = key == VirtualKey::Down ? index : next + 1;
        const int to = key == VirtualKey::Down ? next - 1 : index;
        for (int i = from; i <= to; ++i) {
            if (toggled.Contains(i))
                toggled.Deselect(i, i);
            else
                toggled.Select(i, i);
        }
        CommitSelection(toggled, next);
        FocusContainer(next);
        e.Handled(true);
    }
}

// ---- rubber band ----

namespace {

// The item container `source` belongs to, when it is one of `grid`'s.
bool IsOnItem(const InspectablePtr& source, const CustomGridView& grid)
{
    // Climbs the visual tree from the pressed element up to the grid. The owner test passes over
    // items of another list nested inside this one.
    for (auto* e = dynamic_cast<UIElement*>(source.get()); e && e != &grid; e = e->VisualParent())
        if (auto* item = dynamic_cast<SelectorItem*>(e); item && item->Owner() == &grid)
            return true;
    return false;
}

} // namespace

void CustomGridView::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    GridView::OnPointerPressed(e);
    _suppressTap = false;
    if (e.Pointer().PointerDeviceType() == input::PointerDeviceType::Touch)
        return;
    if (!e.Properties.IsLeftButtonPressed || e.Properties.IsRightButtonPressed || !_rootGrid)
        return;
    if (CanDragItems() && IsOnItem(e.OriginalSource(), *this))
        return;
    // Measured in the root grid, which lies inside the scrolled content, so the starting corner
    // stays with the same items if the view scrolls during the drag.
    _startPosition = e.GetCurrentPoint(_rootGrid).Position;
    _bandPointer = e.Pointer();
    _bandCaptured = false;
    Canvas::SetLeft(_overlayRect, _startPosition->X);
    Canvas::SetTop(_overlayRect, _startPosition->Y);
    _overlayRect->Width(0);
    _overlayRect->Height(0);
    if (auto brush = SelectionRectBrush()) {
        _overlayRect->Fill(brush);
        _overlayRect->Stroke(nullptr);
    } else {
        // The accent of the grid's theme, see-through over the items.
        const QColor accent = look::Resource(*this, QStringLiteral("SystemControlHighlightAccentBrush"),
                                             look::ThemeColors(*this).Accent);
        const auto color = [&](uint8_t alpha) {
            return platform::ui::Color{alpha, uint8_t(accent.red()), uint8_t(accent.green()), uint8_t(accent.blue())};
        };
        _overlayRect->Fill(std::make_shared<media::SolidColorBrush>(color(0x50)));
        _overlayRect->Stroke(std::make_shared<media::SolidColorBrush>(color(0xFF)));
        _overlayRect->StrokeThickness(1);
    }
    _overlayRect->Visibility(Visibility::Visible);
}

void CustomGridView::OnPointerMoved(input::PointerRoutedEventArgs& e)
{
    GridView::OnPointerMoved(e);
    if (!_startPosition)
        return;
    if (!e.Properties.IsLeftButtonPressed) {
        // The button went up where this grid did not see it.
        EndBand();
        return;
    }
    const Point p = e.GetCurrentPoint(_rootGrid).Position;
    // A drag can go in any direction, so the smaller coordinates form the corner: from (100, 100)
    // to (40, 130) gives X 40, Y 100, width 60 and height 30.
    const Rect r{std::min(p.X, _startPosition->X), std::min(p.Y, _startPosition->Y), std::abs(p.X - _startPosition->X),
                 std::abs(p.Y - _startPosition->Y)};
    if (!_bandCaptured) {
        // Below the drag distance a press stays a click.
        if (std::hypot(r.Width, r.Height) < QApplication::startDragDistance())
            return;
        // The distance is the band's diagonal: with a limit of 10, a drag of 6 by 8 just starts a
        // band. From here on it stays one even if it shrinks again, and the capture keeps moves
        // coming when the pointer leaves the grid.
        _bandCaptured = true;
        if (_scrollViewer)
            _scrollViewer->CapturePointer(e.Pointer());
    }
    SelectByBand(r);
    Canvas::SetLeft(_overlayRect, r.X);
    Canvas::SetTop(_overlayRect, r.Y);
    _overlayRect->Width(r.Width);
    _overlayRect->Height(r.Height);
    e.Handled(true);
}

void CustomGridView::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    GridView::OnPointerReleased(e);
    if (!_startPosition)
        return;
    // Has to be read before EndBand resets it. A press that never passed the drag distance leaves
    // it false, so its tap goes through as a click.
    _suppressTap = _bandCaptured;
    EndBand();
}

void CustomGridView::EndBand()
{
    if (_scrollViewer)
        _scrollViewer->ReleasePointerCaptures();
    _startPosition.reset();
    _bandPointer.reset();
    _bandCaptured = false;
    if (_overlayRect)
        _overlayRect->Visibility(Visibility::Collapsed);
}

void CustomGridView::SelectByBand(Rect r)
{
    auto* panel = VirtualPanel();
    if (!panel)
        return;
    // The realized containers under the band (the panel stands at the grid's origin).
    const Point panelAt = panel->TransformToVisual(_rootGrid).TransformPoint({0, 0});
    std::vector<std::pair<int, FrameworkElement*>> hits;
    panel->ForEachRealized([&](int index, const RealizedItem& realized) {
        auto* c = dynamic_cast<FrameworkElement*>(realized.Container.get());
        if (!c || c->Visibility() != Visibility::Visible)
            return;
        // ActualOffset is relative to the panel, so the panel's own position is added to get the
        // band's coordinates.
        const Rect bounds{panelAt.X + c->ActualOffset().X, panelAt.Y + c->ActualOffset().Y, c->ActualWidth(),
                          c->ActualHeight()};
        const bool hit = bounds.X <= r.Right() && r.X <= bounds.Right() && bounds.Y <= r.Bottom() && r.Y <= bounds.Bottom();
        if (hit)
            hits.emplace_back(index, c);
    });

    if (SelectionMode() == ListViewSelectionMode::None) {
        if (hits.empty())
            return;
        SelectionMode(ListViewSelectionMode::Multiple);
        // Starts from an empty model, so just the touched containers become selected. Later moves
        // of the same drag find the mode at Multiple and take the path by cells below.
        SelectionModel next;
        for (const auto& [index, c] : hits)
            next.Select(index, index);
        CommitSelection(next);
        return;
    }
    if (hits.empty()) {
        SelectedIndex(-1);
        return;
    }

    // Cells measured on one container; rows and columns the band covers, margins left out.
    const FrameworkElement& cell = *hits.front().second;
    const Thickness m = cell.Margin();
    const double cw = cell.ActualWidth() + m.Left + m.Right;
    const double ch = cell.ActualHeight() + m.Top + m.Bottom;
    if (cw <= 0 || ch <= 0)
        return;
    const int count = int(Items().Size());
    const int columns = std::max(1, int(panel->ItemsPerLine()));
    const double top = r.Top() - panelAt.Y, bottom = r.Bottom() - panelAt.Y;
    const double left = r.Left() - panelAt.X, right = r.Right() - panelAt.X;
    int topRow = int(std::floor(top / ch));
    if (top - topRow * ch > ch - m.Bottom)
        ++topRow;
    int bottomRow = int(std::floor(bottom / ch));
    if (m.Top > bottom - bottomRow * ch)
        --bottomRow;
    // With containers 100 wide and side margins of 4, a cell is 108. A left edge at 213 is 105
    // into column 1, beyond 104 and so in its right margin: column 2 is the first. A right edge at
    // 218 is 2 into column 2, short of its left margin: column 1 is the last.
    int leftColumn = int(std::floor(left / cw));
    if (left - leftColumn * cw > cw - m.Right)
        ++leftColumn;
    int rightColumn = int(std::floor(right / cw));
    if (m.Left > right - rightColumn * cw)
        --rightColumn;
    // A band reaching left of or above the origin, or past the last column, is cut at the cells.
    topRow = std::max(0, topRow);
    leftColumn = std::max(0, leftColumn);
    rightColumn = std::min(columns - 1, rightColumn);
    const int lastRow = (count - 1) / columns;
    bottomRow = std::min(lastRow, bottomRow);

    // The ranges below cover every index between them, so the earlier selection does not affect
    // the result. Take 10 items in 4 columns and a band over rows 1 to 2, columns 1 to 2: 0 to 3
    // are deselected, row 1 selects 5 and 6 and drops 4 and 7, row 2 selects 9 and drops 8.
    SelectionModel next = Selection();
    const auto deselect = [&](int first, int last) {
        last = std::min(last, count - 1);
        if (first <= last)
            next.Deselect(first, last);
    };
    if (topRow > 0)
        deselect(0, topRow * columns - 1);
    for (int row = topRow; row <= bottomRow; ++row) {
        const int base = row * columns;
        if (leftColumn <= rightColumn) {
            const int last = std::min(base + rightColumn, count - 1);
            if (base + leftColumn <= last)
                next.Select(base + leftColumn, last);
        }
        // For a band lying in the gap between two columns leftColumn exceeds rightColumn: nothing
        // is selected in the row, and this range and the next one clear it completely.
        if (leftColumn > 0)
            deselect(base, base + std::min(leftColumn, columns) - 1);
        if (rightColumn < columns - 1)
            deselect(base + std::max(rightColumn + 1, 0), base + columns - 1);
    }
    deselect(std::max(bottomRow + 1, topRow) * columns, count - 1);
    CommitSelection(next);
}

} // namespace ui_kit

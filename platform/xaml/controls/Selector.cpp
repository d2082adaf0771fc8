/*
 * Keeps a list's selected indexes, its SelectedIndex and SelectedItem properties, the state of its
 * realized containers and the SelectionChanged event in step. Containers paint their own state and
 * hand pointer, tap and key input to the owning selector. A write to SelectedIndex, SelectedItem
 * or a container's IsSelected builds a new index set and goes through CommitSelection, which
 * stores it, updates properties and containers, and then raises the event. Changes to the items
 * shift or trim the stored set directly in OnItemsChanged. Two flags, _syncing on the item and
 * _updatingProperties on the selector, stop the selector's own writes from coming back as new
 * requests.
 */
#include "platform/xaml/controls/Selector.h"

#include "platform/xaml/controls/ItemsLook.h"

#include <QPainter>
#include <QPainterPath>

namespace platform::xaml::controls::primitives {

using interop::CollectionChange;

// ---- SelectorItem ----

SelectorItemOverlay::SelectorItemOverlay(SelectorItem& owner) : _owner(&owner) { IsHitTestVisible(false); }

// The overlay has no state of its own: it is a separate child so that the item can paint a second
// time, above its content.
void SelectorItemOverlay::Render(QPainter& painter) { _owner->RenderOverlay(painter); }

SelectorItem::SelectorItem() : _overlay(std::make_shared<SelectorItemOverlay>(*this))
{
    IsTabStop(true);
    AppendVisualChild(_overlay);
    PointerEntered([this](const InspectablePtr&, input::PointerRoutedEventArgs&) {
        _pointerOver = true;
        InvalidateChrome();
    });
    // Leaving also ends the pressed look, so an item that the pointer was dragged off does not
    // stay painted as pressed until a release arrives.
    PointerExited([this](const InspectablePtr&, input::PointerRoutedEventArgs&) {
        _pointerOver = false;
        _pressed = false;
        InvalidateChrome();
    });
    PointerMoved([this](const InspectablePtr&, input::PointerRoutedEventArgs& e) {
        if (auto* owner = Owner())
            owner->OnItemPointerMoved(*this, e);
    });
}

// The item and its overlay are separate elements that each paint part of the chrome, so both are
// invalidated.
void SelectorItem::InvalidateChrome()
{
    look::InvalidateRender(*this);
    look::InvalidateRender(*_overlay);
}

void SelectorItem::OnContentChanged(const QVariant& oldContent, const QVariant& newContent)
{
    // The base class may replace the visual child that shows the content, which could put it above
    // the overlay; the order is therefore checked after the base call, here and when the template
    // changes.
    ContentControl::OnContentChanged(oldContent, newContent);
    KeepOverlayOnTop();
}

void SelectorItem::OnContentTemplateChanged(const DataTemplatePtr& oldTemplate, const DataTemplatePtr& newTemplate)
{
    ContentControl::OnContentTemplateChanged(oldTemplate, newTemplate);
    KeepOverlayOnTop();
}

// The overlay stays above the content.
void SelectorItem::KeepOverlayOnTop()
{
    // The children are touched only when the overlay is not already last, since later children
    // paint above earlier ones.
    if (VisualChildrenCount() > 0 && VisualChild(VisualChildrenCount() - 1) != _overlay) {
        RemoveVisualChild(_overlay);
        AppendVisualChild(_overlay);
    }
}

Size SelectorItem::MeasureOverride(Size available)
{
    const Size size = ContentControl::MeasureOverride(available);
    // The overlay is measured so that it can be arranged, but its size is left out of the result:
    // the content alone decides how large the item wants to be.
    _overlay->Measure(available);
    return size;
}

Size SelectorItem::ArrangeOverride(Size finalSize)
{
    const Size size = ContentControl::ArrangeOverride(finalSize);
    // The overlay gets the item's full final size at the origin, so RenderOverlay can use the
    // item's own coordinates and RenderSize.
    _overlay->Arrange({0, 0, finalSize.Width, finalSize.Height});
    return size;
}

const DependencyProperty* SelectorItem::IsSelectedProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("IsSelected"), QMetaType::fromType<bool>(), QStringLiteral("SelectorItem"),
        PropertyMetadata(false,
                         [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
                             auto& item = static_cast<SelectorItem&>(d);
                             look::InvalidateRender(*item._overlay);
                             // With _syncing set, the value came from the selector, which already
                             // holds it in its selection. Reporting it back would start another
                             // selection change for the same item. Other writes, such as one from
                             // application code, go on to the owner.
                             if (item._syncing)
                                 return;
                             if (auto* owner = item.Owner())
                                 owner->OnItemIsSelectedChanged(item, e.NewValue.toBool());
                         },
                         PropertyOptions::AffectsRender));
    return p;
}

bool SelectorItem::IsSelected() const { return GetValue(IsSelectedProperty()).toBool(); }
void SelectorItem::IsSelected(bool v) { SetValue(IsSelectedProperty(), v); }

void SelectorItem::ShowsFocusVisual(bool value)
{
    if (_focusVisual == value)
        return;
    _focusVisual = value;
    InvalidateChrome();
}

// Null when the container belongs to no items control or to one that is not a Selector, so callers
// test the result before using it.
Selector* SelectorItem::Owner() const { return dynamic_cast<Selector*>(ItemsControl::ItemsControlFromItemContainer(this)); }

void SelectorItem::SetStateFromOwner(bool selected, bool checkBox)
{
    // IsSelected runs its change callback during the call, so the flag has to be set before the
    // write and cleared after it.
    _syncing = true;
    IsSelected(selected);
    _syncing = false;
    // The check box can change ChromeThickness and with it the room left for the content, so a
    // switch needs a new measure and not just a repaint.
    if (checkBox != _checkBox) {
        _checkBox = checkBox;
        InvalidateMeasure();
        InvalidateChrome();
    }
}

bool SelectorItem::ShowsCheckBox() const { return _checkBox; }

Thickness SelectorItem::ChromeThickness() const
{
    Thickness t = ContentControl::ChromeThickness();
    // 32 is the 12 pixel margin plus the 20 pixel box that RenderOverlay draws at the left. A box
    // in the corner lies over the content and takes no room. Change these numbers together.
    if (_checkBox && !CheckBoxInCorner())
        t.Left += 32;
    return t;
}

void SelectorItem::OnPointerPressed(input::PointerRoutedEventArgs& e)
{
    ContentControl::OnPointerPressed(e);
    if (e.Properties.IsLeftButtonPressed) {
        _pressed = true;
        InvalidateChrome();
    }
    // The owner hears of presses from other buttons too; only the pressed look is limited to the
    // left one.
    if (auto* owner = Owner())
        owner->OnItemPointerPressed(*this, e);
}

void SelectorItem::OnPointerReleased(input::PointerRoutedEventArgs& e)
{
    ContentControl::OnPointerReleased(e);
    if (_pressed) {
        _pressed = false;
        InvalidateChrome();
    }
    if (auto* owner = Owner())
        owner->OnItemPointerReleased(*this, e);
}

void SelectorItem::OnTapped(input::TappedRoutedEventArgs& e)
{
    ContentControl::OnTapped(e);
    // The base class runs first and may mark the event as handled, in which case the owner is not
    // told; OnKeyDown follows the same rule.
    if (e.Handled())
        return;
    if (auto* owner = Owner())
        owner->OnItemTapped(*this, e);
}

void SelectorItem::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    ContentControl::OnKeyDown(e);
    if (e.Handled())
        return;
    if (auto* owner = Owner())
        owner->OnItemKeyDown(*this, e);
}

void SelectorItem::Render(QPainter& painter)
{
    const auto& colors = look::ThemeColors(*this);
    const QRectF all(0, 0, RenderSize().Width, RenderSize().Height);
    if (all.isEmpty())
        return;
    if (auto bg = Background())
        painter.fillRect(all, bg->ToQBrush());
    const bool selected = PaintsSelection() && IsSelected();
    // Stays invalid when the item is neither selected, pressed nor under the pointer, and then no
    // fill is drawn. Selection is tested first, so a selected item shows no separate pressed
    // colour.
    QColor fill;
    if (selected)
        fill = _pointerOver ? look::Resource(*this, QStringLiteral("SystemControlHighlightListAccentMediumBrush"),
                                             look::WithAlpha(colors.Accent, 0x66))
                            : look::Resource(*this, QStringLiteral("SystemControlHighlightListAccentLowBrush"),
                                             look::WithAlpha(colors.Accent, 0x40));
    else if (_pressed)
        fill = look::Resource(*this, QStringLiteral("SystemControlHighlightListMediumBrush"), colors.ControlFillPressed);
    else if (_pointerOver)
        fill = look::Resource(*this, QStringLiteral("SystemControlHighlightListLowBrush"), colors.ControlFillHover);
    const double radius = 4;
    painter.setPen(Qt::NoPen);
    if (fill.isValid()) {
        painter.setBrush(fill);
        painter.drawRoundedRect(all.adjusted(1, 1, -1, -1), radius, radius);
    }
    const QColor accent = look::Resource(*this, QStringLiteral("SystemControlHighlightAccentBrush"), colors.Accent);
    // The accent bar marks selection only when neither a border nor a check box does so. It takes
    // 40% of the height but at least 8 pixels: an item 40 high gets a bar of 16 starting at 12,
    // one 16 high gets 8 starting at 4.
    if (selected && !SelectionBorder() && !_checkBox) {
        const double h = std::max(8.0, all.height() * 0.4);
        painter.setBrush(accent);
        painter.drawRoundedRect(QRectF(2, (all.height() - h) / 2, 3, h), 1.5, 1.5);
    }
}

void SelectorItem::RenderOverlay(QPainter& painter)
{
    const auto& colors = look::ThemeColors(*this);
    const QRectF all(0, 0, RenderSize().Width, RenderSize().Height);
    if (all.isEmpty())
        return;
    const bool selected = PaintsSelection() && IsSelected();
    const double radius = 4;
    const QColor accent = look::Resource(*this, QStringLiteral("SystemControlHighlightAccentBrush"), colors.Accent);
    if (selected && SelectionBorder()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent, 2));
        // The inset of 1 is half the pen's width, which keeps the 2 pixel stroke inside the item's
        // bounds.
        painter.drawRoundedRect(all.adjusted(1, 1, -1, -1), radius, radius);
        painter.setPen(Qt::NoPen);
    }
    if (_checkBox) {
        // In the corner the box ends 6 pixels from the right edge: an item 100 wide has it from 74
        // to 94. Otherwise it is centred vertically at the left.
        const QRectF box = CheckBoxInCorner() ? QRectF(all.width() - 26, 6, 20, 20)
                                              : QRectF(12, (all.height() - 20) / 2, 20, 20);
        // Reads IsSelected directly, so the box shows the state even where PaintsSelection turns
        // the other selection marks off.
        if (IsSelected()) {
            painter.setBrush(accent);
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(box, 4, 4);
            QPainterPath check;
            check.moveTo(box.left() + 5, box.center().y());
            check.lineTo(box.left() + 8.5, box.bottom() - 6);
            check.lineTo(box.right() - 4.5, box.top() + 6);
            painter.setPen(QPen(colors.AccentText, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(check);
        } else {
            painter.setBrush(colors.InputFill);
            painter.setPen(QPen(colors.SecondaryText, 1));
            painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        painter.setPen(Qt::NoPen);
    }
    if (_focusVisual) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colors.Text, 1.5));
        painter.drawRoundedRect(all.adjusted(1, 1, -1, -1), radius, radius);
    }
}

// ---- Selector ----

Selector::Selector() = default;

const DependencyProperty* Selector::SelectedIndexProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("SelectedIndex"), QMetaType::fromType<int>(), QStringLiteral("Selector"),
        PropertyMetadata(-1, [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
            // An index outside the items, such as 7 in a list of three, yields an empty selection.
            // If the selection was empty already, CommitSelection returns early and leaves the
            // property at 7; the comparison after it then puts it back to -1.
            auto& self = static_cast<Selector&>(d);
            if (self._updatingProperties)
                return;
            const int index = e.NewValue.toInt();
            SelectionModel next;
            if (index >= 0 && uint32_t(index) < self.Items().Size())
                next.Select(index, index);
            self.CommitSelection(next, index);
            if (self.SelectedIndex() != next.First())
                self.SetSelectionProperties(next.First());
        }));
    return p;
}

const DependencyProperty* Selector::SelectedItemProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("SelectedItem"), DependencyProperty::AnyType(), QStringLiteral("Selector"),
        PropertyMetadata(QVariant(), [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
            auto& self = static_cast<Selector&>(d);
            if (self._updatingProperties)
                return;
            uint32_t index = 0;
            SelectionModel next;
            if (e.NewValue.isValid() && self.Items().IndexOf(e.NewValue, index))
                next.Select(int(index), int(index));
            // The properties are written again even if the selection did not change, because a
            // value that is not among the items must not stay in SelectedItem.
            self.CommitSelection(next, next.First());
            self.SetSelectionProperties(next.First());
        }));
    return p;
}

int Selector::SelectedIndex() const { return GetValue(SelectedIndexProperty()).toInt(); }
void Selector::SelectedIndex(int v) { SetValue(SelectedIndexProperty(), v); }
QVariant Selector::SelectedItem() const { return GetValue(SelectedItemProperty()); }
void Selector::SelectedItem(const QVariant& v) { SetValue(SelectedItemProperty(), v); }

// Writes both properties as a pair, taking the item from the index so that they agree. The flag
// keeps their callbacks from starting a new selection. It is also cleared when a write throws;
// left set, it would make later writes to either property have no effect on the selection.
void Selector::SetSelectionProperties(int index)
{
    _updatingProperties = true;
    try {
        SetValue(SelectedIndexProperty(), index);
        SetValue(SelectedItemProperty(), index >= 0 && uint32_t(index) < Items().Size() ? Items().GetAt(uint32_t(index))
                                                                                        : QVariant());
    } catch (...) {
        _updatingProperties = false;
        throw;
    }
    _updatingProperties = false;
}

std::vector<QVariant> Selector::ItemsOf(const std::vector<SelectionModel::Run>& runs) const
{
    std::vector<QVariant> items;
    size_t n = 0;
    for (const auto& r : runs)
        n += size_t(r.Last - r.First + 1);
    items.reserve(n);
    // Runs may reach past the current end of the items, and such indexes are dropped: {2,5} over
    // four items gives items 2 and 3.
    const uint32_t count = Items().Size();
    for (const auto& r : runs)
        for (int i = r.First; i <= r.Last && uint32_t(i) < count; ++i)
            items.push_back(Items().GetAt(uint32_t(i)));
    return items;
}

// Takes the wanted set and the index that caused the change, or -1 for none. `chosen` becomes
// SelectedIndex if it is in the set.
void Selector::CommitSelection(SelectionModel next, int chosen)
{
    // A single-selection list keeps one index out of a larger set: the chosen one if it is
    // selected, otherwise the lowest.
    if (!AllowsMultiple() && next.Count() > 1) {
        const int keep = next.Contains(chosen) ? chosen : next.First();
        next.Clear();
        next.Select(keep, keep);
    }
    // The same set means no event, yet SelectedIndex may still move to another index within it.
    if (next == _selection) {
        if (next.Contains(chosen) && chosen != SelectedIndex())
            SetSelectionProperties(chosen);
        return;
    }
    const auto added = SelectionModel::Minus(next, _selection);
    const auto removed = SelectionModel::Minus(_selection, next);
    const std::vector<QVariant> removedItems = ItemsOf(removed);
    const SelectionModel previous = _selection;
    _selection = std::move(next);
    int index = SelectedIndex();
    // Without a usable `chosen`, SelectedIndex stays where it is while still selected. With 2, 3
    // and 5 selected and SelectedIndex at 3, deselecting 5 keeps 3, while deselecting 3 moves it
    // to 2.
    if (_selection.Contains(chosen))
        index = chosen;
    else if (index < 0 || !_selection.Contains(index))
        index = _selection.First();
    // Properties and containers are brought up to date before the event is raised, so its handlers
    // read the new selection.
    SetSelectionProperties(index);
    RefreshContainerStates();
    OnSelectionCommitted(previous);
    // The shared pointer keeps the selector alive while handlers run, even if one of them drops
    // the last other reference.
    auto self = SharedFromThis();
    SelectionChangedEventArgs args(ItemsOf(added), removedItems);
    SelectionChanged.Raise(InspectablePtr(self), args);
}

// Reaches only realized containers; the others get their state in PrepareContainerForItemOverride.
// SetStateFromOwner does not report back, so this is no selection change in itself.
void Selector::RefreshContainerStates()
{
    const bool boxes = ShowsCheckBoxes();
    ForEachRealized([&](int index, const RealizedItem& r) {
        if (auto* item = dynamic_cast<SelectorItem*>(r.Container.get()))
            item->SetStateFromOwner(_selection.Contains(index), boxes);
    });
}

void Selector::PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item)
{
    ItemsControl::PrepareContainerForItemOverride(element, item);
    auto* container = dynamic_cast<SelectorItem*>(element.get());
    if (!container)
        return;
    // The container is not in the realized set yet: find the item's index among the realized
    // neighbours' by asking the items directly only when needed.
    bool selected = false;
    // With nothing selected the answer is already known, which spares a search of the items for
    // each container prepared.
    if (!_selection.Empty()) {
        const int index = IndexFromContainer(element);
        if (index >= 0) {
            selected = _selection.Contains(index);
        } else {
            uint32_t found = 0;
            selected = Items().IndexOf(item, found) && _selection.Contains(int(found));
        }
    }
    // Clears the focus mark so that a container which showed another item before does not bring it
    // along.
    container->ShowsFocusVisual(false);
    container->SetStateFromOwner(selected, ShowsCheckBoxes());
}

void Selector::OnItemsChanged(const interop::VectorChangedEventArgs& e)
{
    ItemsControl::OnItemsChanged(e);
    const int k = int(e.Index());
    // Read before the selection is shifted, so this is still the index from before the change and
    // the cases below compare it with `k`.
    const int selectedIndex = SelectedIndex();
    switch (e.CollectionChange()) {
    case CollectionChange::Reset: {
        OnIndexesShifted(0, 0);
        if (_selection.Empty() && selectedIndex < 0)
            return;
        // SelectedItem still holds the old value although the items were reset, so it has to be
        // read before the properties are cleared; it is what the event reports as removed.
        const QVariant old = SelectedItem();
        const SelectionModel previous = _selection;
        _selection.Clear();
        SetSelectionProperties(-1);
        RefreshContainerStates();
        OnSelectionCommitted(previous);
        auto self = SharedFromThis();
        SelectionChangedEventArgs args({}, old.isValid() ? std::vector<QVariant>{old} : std::vector<QVariant>{});
        SelectionChanged.Raise(InspectablePtr(self), args);
        return;
    }
    case CollectionChange::ItemInserted:
        // The same items stay selected, only at new indexes, so no SelectionChanged is raised.
        // With 2 and 3 selected, an insertion at 3 leaves 2 and 4, and a SelectedIndex of 3
        // becomes 4. A SelectedIndex of -1 is below any `k` and stays.
        _selection.OnInserted(k);
        OnIndexesShifted(k, 1);
        if (selectedIndex >= k)
            SetSelectionProperties(selectedIndex + 1);
        RefreshContainerStates();
        return;
    case CollectionChange::ItemRemoved:
    case CollectionChange::ItemChanged: {
        const bool wasSelected = _selection.Contains(k);
        const QVariant old = selectedIndex == k ? SelectedItem() : QVariant();
        const SelectionModel previous = _selection;
        if (e.CollectionChange() == CollectionChange::ItemRemoved) {
            _selection.OnRemoved(k);
            OnIndexesShifted(k, -1);
        } else {
            // A replaced item loses its selection, but the other indexes stay put, so nothing is
            // shifted.
            _selection.Deselect(k, k);
        }
        int index = selectedIndex;
        // If the current item itself went away, the lowest index still selected takes over, or -1.
        // Otherwise only a removal below it moves it: with 1 and 4 selected and SelectedIndex at
        // 4, removing 1 gives 3.
        if (index == k)
            index = _selection.First();
        else if (index > k && e.CollectionChange() == CollectionChange::ItemRemoved)
            --index;
        // The index can stay equal while its item changes: with 0 and 1 selected and SelectedIndex
        // at 0, removing 0 leaves index 0 selected but with another item. Testing wasSelected
        // makes sure SelectedItem is written again.
        if (index != selectedIndex || wasSelected)
            SetSelectionProperties(index);
        RefreshContainerStates();
        if (wasSelected) {
            OnSelectionCommitted(previous);
            auto self = SharedFromThis();
            SelectionChangedEventArgs args({}, old.isValid() ? std::vector<QVariant>{old} : std::vector<QVariant>{});
            SelectionChanged.Raise(InspectablePtr(self), args);
        }
        return;
    }
    }
}

void Selector::OnItemIsSelectedChanged(SelectorItem& item, bool selected)
{
    const int index = IndexFromContainer(item.SharedFromThis());
    // A container without an index is not showing an item at present, so its change leaves the
    // selection alone.
    if (index < 0)
        return;
    // Works on a copy, because CommitSelection compares the new set with _selection to find what
    // was added and removed.
    SelectionModel next = _selection;
    if (selected) {
        if (!AllowsMultiple())
            next.Clear();
        next.Select(index, index);
    } else {
        next.Deselect(index, index);
    }
    // Deselecting passes -1, which lets CommitSelection keep the current SelectedIndex if it is
    // still selected.
    CommitSelection(next, selected ? index : -1);
}

} // namespace platform::xaml::controls::primitives

/*
 * Gives list and grid controls their selection, keyboard, tap and item dragging behaviour on top
 * of Selector, then the default look and panels of the two concrete lists. Key and tap handlers
 * turn an event into an item index, build a new SelectionModel and hand it to CommitSelection;
 * OnSelectionCommitted then reports the difference through the SelectedItems vector. The handlers
 * share _focusedIndex (the item the keyboard moves from) and _anchorIndex (the fixed end of a
 * Shift range). Both are item indexes, not containers, because a virtualizing panel reuses
 * containers, and OnIndexesShifted must keep them in step with the items.
 */
#include "platform/xaml/controls/ListViewBase.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/DragDrop.h"
#include "platform/xaml/Window.h"

#include <QApplication>
#include <QPainter>
#include <cmath>

namespace platform::xaml::controls {

using interop::CollectionChange;
using interop::VectorChangedEventArgs;
using primitives::SelectorItem;
using system::VirtualKey;

// ---- SelectedItems ----

class ListViewBase::SelectedItemsView : public interop::IObservableVector {
public:
    // The view stores no items: it reads the owner's selection on each call, and each write edits
    // a copy of the selection and commits it once. Positions in the view are ranks in the
    // selection, not indexes in Items. The owner pointer is raw, so the list has to call Detach
    // before it goes away.
    explicit SelectedItemsView(ListViewBase& owner) : _owner(&owner) {}
    // From here on the view is an empty vector: Size is 0, IndexOf answers false, InsertAt and
    // Clear do nothing, and the calls that need an existing position throw.
    void Detach() { _owner = nullptr; }

    uint32_t Size() const override { return _owner ? uint32_t(_owner->Selection().Count()) : 0; }
    QVariant GetAt(uint32_t index) const override
    {
        // Nth turns a rank into an item index and is negative past the end. With only items 4 and
        // 9 of a list selected, Size is 2 although the item indexes go up to 9.
        const int i = _owner ? _owner->Selection().Nth(index) : -1;
        if (i < 0)
            throw ArgumentOutOfRangeException(QStringLiteral("index"));
        return _owner->Items().GetAt(uint32_t(i));
    }
    bool IndexOf(const QVariant& item, uint32_t& index) const override
    {
        uint32_t at = 0;
        // Two different misses give the same answer here: the value is not in Items at all, or it
        // is there but not selected.
        if (!_owner || !_owner->Items().IndexOf(item, at) || !_owner->Selection().Contains(int(at)))
            return false;
        index = uint32_t(_owner->Selection().RankOf(int(at)));
        return true;
    }
    // Replaces in terms of selection: the item at that rank is deselected and the given one
    // selected. The new item takes the rank its place in Items gives it, which need not be
    // `index`. If it is not in Items, the old one is still deselected.
    void SetAt(uint32_t index, const QVariant& item) override
    {
        SelectionModel next = Current();
        const int old = next.Nth(index);
        if (old < 0)
            throw ArgumentOutOfRangeException(QStringLiteral("index"));
        next.Deselect(old, old);
        Add(next, item);
        Commit(next);
    }
    // The position is ignored because rank follows from the selection itself. An item that is not
    // in Items leaves the selection as it was.
    void InsertAt(uint32_t, const QVariant& item) override
    {
        SelectionModel next = Current();
        Add(next, item);
        Commit(next);
    }
    void RemoveAt(uint32_t index) override
    {
        SelectionModel next = Current();
        const int i = next.Nth(index);
        if (i < 0)
            throw ArgumentOutOfRangeException(QStringLiteral("index"));
        next.Deselect(i, i);
        Commit(next);
    }
    void Clear() override { Commit({}); }
    void ReplaceAll(const std::vector<QVariant>& items) override
    {
        // Starts from an empty model, so items selected before and not named in `items` are
        // deselected, in one commit instead of a clear followed by inserts.
        SelectionModel next;
        for (const auto& item : items)
            Add(next, item);
        Commit(next);
    }
    std::vector<QVariant> GetMany() const override
    {
        return _owner ? _owner->ItemsOf(_owner->Selection().Runs()) : std::vector<QVariant>{};
    }

private:
    SelectionModel Current() const { return _owner ? _owner->Selection() : SelectionModel{}; }
    // A selection can only hold indexes of the owner's Items, so a value that is not found there
    // is skipped without an error.
    void Add(SelectionModel& model, const QVariant& item) const
    {
        uint32_t at = 0;
        if (_owner && _owner->Items().IndexOf(item, at))
            model.Select(int(at), int(at));
    }
    void Commit(const SelectionModel& next)
    {
        // With selection mode None, writes through the view are dropped silently, so callers
        // cannot select behind the mode's back.
        if (_owner && _owner->SelectionMode() != ListViewSelectionMode::None)
            _owner->CommitSelection(next);
    }

    ListViewBase* _owner;
};

// ---- properties ----

namespace {

void RefreshStates(DependencyObject& d, const DependencyPropertyChangedEventArgs&)
{
    // Only asks for a new measure; bringing the containers' states up to date is the separate
    // RefreshContainerStates call. The cast relies on the property being set on a ListViewBase.
    static_cast<ListViewBase&>(d).InvalidateMeasure();
}

} // namespace

const DependencyProperty* ListViewBase::SelectionModeProperty()
{
    // The function-local static registers the property once, on the first call, and later calls
    // return the same pointer. The other property functions here work the same way.
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("SelectionMode"), QMetaType::fromType<ListViewSelectionMode>(), QStringLiteral("ListViewBase"),
        PropertyMetadata(QVariant::fromValue(ListViewSelectionMode::Single),
                         [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
                             static_cast<ListViewBase&>(d).OnSelectionModeChanged(e.OldValue.value<ListViewSelectionMode>(),
                                                                                  e.NewValue.value<ListViewSelectionMode>());
                         }));
    return p;
}

const DependencyProperty* ListViewBase::IsItemClickEnabledProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("IsItemClickEnabled"), QMetaType::fromType<bool>(),
                                                        QStringLiteral("ListViewBase"), PropertyMetadata(false));
    return p;
}

const DependencyProperty* ListViewBase::IsMultiSelectCheckBoxEnabledProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("IsMultiSelectCheckBoxEnabled"), QMetaType::fromType<bool>(), QStringLiteral("ListViewBase"),
        PropertyMetadata(true, [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
            // The containers are refreshed first, as ShowsCheckBoxes may now answer differently,
            // and then the list is measured again.
            static_cast<ListViewBase&>(d).RefreshContainerStates();
            RefreshStates(d, e);
        }));
    return p;
}

const DependencyProperty* ListViewBase::CanDragItemsProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("CanDragItems"), QMetaType::fromType<bool>(),
                                                        QStringLiteral("ListViewBase"), PropertyMetadata(false));
    return p;
}

ListViewSelectionMode ListViewBase::SelectionMode() const { return GetValueAs<ListViewSelectionMode>(SelectionModeProperty()); }
void ListViewBase::SelectionMode(ListViewSelectionMode v) { SetValue(SelectionModeProperty(), QVariant::fromValue(v)); }
bool ListViewBase::IsItemClickEnabled() const { return GetValue(IsItemClickEnabledProperty()).toBool(); }
void ListViewBase::IsItemClickEnabled(bool v) { SetValue(IsItemClickEnabledProperty(), v); }
bool ListViewBase::IsMultiSelectCheckBoxEnabled() const { return GetValue(IsMultiSelectCheckBoxEnabledProperty()).toBool(); }
void ListViewBase::IsMultiSelectCheckBoxEnabled(bool v) { SetValue(IsMultiSelectCheckBoxEnabledProperty(), v); }
bool ListViewBase::CanDragItems() const { return GetValue(CanDragItemsProperty()).toBool(); }
void ListViewBase::CanDragItems(bool v) { SetValue(CanDragItemsProperty(), v); }

// ---- ListViewBase ----

ListViewBase::ListViewBase() : _selectedItems(std::make_shared<SelectedItemsView>(*this))
{
    // Lets the list itself take keyboard focus; OnKeyDown then handles keys when no item container
    // has.
    IsTabStop(true);
}

// The view is held by a shared pointer and may outlive the list, so its raw pointer back has to be
// cut here.
ListViewBase::~ListViewBase() { _selectedItems->Detach(); }

interop::IObservableVector& ListViewBase::SelectedItems() { return *_selectedItems; }

bool ListViewBase::AllowsMultiple() const
{
    const auto mode = SelectionMode();
    return mode == ListViewSelectionMode::Multiple || mode == ListViewSelectionMode::Extended;
}

bool ListViewBase::ShowsCheckBoxes() const
{
    // Extended mode also allows several items but shows no check boxes; there Ctrl and Shift do
    // the choosing.
    return SelectionMode() == ListViewSelectionMode::Multiple && IsMultiSelectCheckBoxEnabled();
}

void ListViewBase::OnSelectionModeChanged(ListViewSelectionMode, ListViewSelectionMode now)
{
    // An anchor set under the old mode must not become the start of a Shift range under the new
    // one.
    _anchorIndex = -1;
    if (now == ListViewSelectionMode::None) {
        // Commits directly on the list: the same clear through SelectedItems would be dropped,
        // since its Commit does nothing in mode None.
        CommitSelection({});
    } else if (!AllowsMultiple() && Selection().Count() > 1) {
        // Of several selected items only the one at SelectedIndex survives a change to Single. A
        // selection of one item or none is left alone.
        SelectionModel one;
        one.Select(SelectedIndex(), SelectedIndex());
        CommitSelection(one, SelectedIndex());
    }
    RefreshContainerStates();
}

void ListViewBase::OnSelectionCommitted(const SelectionModel& previous)
{
    // Compares both ways to choose the smallest truthful notification. From {2, 5} to {2, 4, 5}
    // adds the single run 4..4 and removes nothing, so ItemInserted is raised. From {3} to {5}
    // both differences are non-empty, so Reset is raised.
    const auto added = SelectionModel::Minus(Selection(), previous);
    const auto removed = SelectionModel::Minus(previous, Selection());
    const auto single = [](const std::vector<SelectionModel::Run>& runs) {
        // One run of one index, in other words exactly one item.
        return runs.size() == 1 && runs.front().First == runs.front().Last;
    };
    if (single(added) && removed.empty())
        _selectedItems->VectorChanged.Raise(_selectedItems.get(),
                                            VectorChangedEventArgs(CollectionChange::ItemInserted,
                                                                   uint32_t(Selection().RankOf(added.front().First))));
    else if (single(removed) && added.empty())
        _selectedItems->VectorChanged.Raise(_selectedItems.get(),
                                            VectorChangedEventArgs(CollectionChange::ItemRemoved,
                                                                   uint32_t(previous.RankOf(removed.front().First))));
    else
        _selectedItems->VectorChanged.Raise(_selectedItems.get(), VectorChangedEventArgs(CollectionChange::Reset, 0));
}

void ListViewBase::OnIndexesShifted(int index, int delta)
{
    // Keeps a remembered index on the same item after an insertion or removal. With delta 2 at
    // index 3, a focus of 5 becomes 7. With delta -1 at index 3, a focus of 5 becomes 4 and a
    // focus of 3 becomes -1, as its item is gone. A delta of 0 forgets the index altogether.
    const auto shift = [&](int& i) {
        if (delta == 0)
            i = -1;
        else if (delta > 0 && i >= index)
            i += delta;
        else if (delta < 0 && i == index)
            i = -1;
        else if (delta < 0 && i > index)
            i += delta;
    };
    shift(_focusedIndex);
    shift(_anchorIndex);
}

void ListViewBase::SelectRange(const ItemIndexRange& range)
{
    if (range.Length() == 0 || SelectionMode() == ListViewSelectionMode::None)
        return;
    const int count = int(Items().Size());
    // Cuts the range to the existing items: in a list of 100, a range of 95 to 110 selects 95 to
    // 99.
    const int first = std::max(0, range.FirstIndex());
    const int last = std::min(count - 1, range.LastIndex());
    // Starts from the current selection, so the range is added to what is selected already.
    SelectionModel next = Selection();
    next.Select(first, last);
    CommitSelection(next);
}

void ListViewBase::DeselectRange(const ItemIndexRange& range)
{
    if (range.Length() == 0)
        return;
    SelectionModel next = Selection();
    next.Deselect(range.FirstIndex(), range.LastIndex());
    CommitSelection(next);
}

void ListViewBase::SelectAll()
{
    // Does nothing in modes None and Single, or when there is no item to make a range from.
    if (!AllowsMultiple() || Items().Size() == 0)
        return;
    SelectionModel all;
    all.Select(0, int(Items().Size()) - 1);
    CommitSelection(all);
}

UIElementPtr ListViewBase::WrapItemsPanel(const std::shared_ptr<Panel>& panel)
{
    _scrollViewer = std::make_shared<ScrollViewer>();
    _scrollViewer->Name(QStringLiteral("ScrollViewer"));
    // The list moves through its items on arrow, page, Home and End keys and scrolls to the target
    // itself (HandleKey, MoveFocusTo). If the viewer reacted to those keys too, the view would
    // move twice.
    _scrollViewer->IsKeyboardScrollingEnabled(false);
    ConfigureScrollViewer(*_scrollViewer);
    // Has to follow ConfigureScrollViewer, whose settings suit vertical scrolling: a panel that
    // scrolls sideways needs the two bars the other way round.
    if (auto* vp = dynamic_cast<VirtualizingItemsPanel*>(panel.get()); vp && !vp->ScrollsVertically()) {
        _scrollViewer->HorizontalScrollBarVisibility(ScrollBarVisibility::Auto);
        _scrollViewer->VerticalScrollBarVisibility(ScrollBarVisibility::Disabled);
    }
    _scrollViewer->Content(panel);
    return _scrollViewer;
}

void ListViewBase::ConfigureScrollViewer(ScrollViewer& viewer) const
{
    viewer.VerticalScrollBarVisibility(ScrollBarVisibility::Auto);
    viewer.HorizontalScrollBarVisibility(ScrollBarVisibility::Disabled);
}

std::shared_ptr<ScrollViewer> ListViewBase::ScrollViewerPart()
{
    // The viewer is made in WrapItemsPanel, so the items host has to exist before the pointer
    // means anything.
    EnsureItemsHost();
    return _scrollViewer;
}

void ListViewBase::Render(QPainter& painter)
{
    // Without a Background nothing is painted and whatever lies behind the list shows through.
    if (auto bg = Background())
        painter.fillRect(QRectF(0, 0, RenderSize().Width, RenderSize().Height), bg->ToQBrush());
}

void ListViewBase::ScrollIntoView(const QVariant& item, ScrollIntoViewAlignment alignment)
{
    uint32_t index = 0;
    // An item that is not in Items is ignored.
    if (Items().IndexOf(item, index))
        ScrollIndexIntoView(int(index), alignment);
}

void ListViewBase::ScrollIndexIntoView(int index, ScrollIntoViewAlignment alignment)
{
    if (index < 0 || uint32_t(index) >= Items().Size())
        return;
    // The rectangles and offsets below come from the last layout, so the host is made and a stale
    // layout is brought up to date first.
    EnsureItemsHost();
    if (!IsMeasureValid() || !IsArrangeValid())
        UpdateLayout();
    if (!_scrollViewer)
        return;
    Rect r;
    // A virtualizing panel computes the rectangle from the index, so this works for an item that
    // has no container yet. With a plain panel the container itself is measured. Both end up in
    // the scroll viewer's content coordinates.
    if (auto* vp = VirtualPanel()) {
        r = vp->ItemRect(index);
        const Point o = _scrollViewer->OffsetInContent(vp);
        r.X += o.X;
        r.Y += o.Y;
    } else if (auto c = ContainerFromIndex(index)) {
        const Point o = _scrollViewer->OffsetInContent(c.get());
        r = {o.X, o.Y, c->RenderSize().Width, c->RenderSize().Height};
    } else {
        return;
    }
    const Rect view = _scrollViewer->Viewport();
    const bool leading = alignment == ScrollIntoViewAlignment::Leading;
    // Answers the new offset along one axis, moving as little as possible unless Leading is asked
    // for. With a view from 100 to 300, an item at 350 of length 40 gives 350 + 40 - 200 = 190,
    // its end flush with the end of the view. An item at 60 gives 60, and one at 150 leaves the
    // view at 100.
    const auto fit = [leading](double start, double length, double viewStart, double viewLength) {
        if (leading || start < viewStart)
            return start;
        if (start + length > viewStart + viewLength)
            return start + length - viewLength;
        return viewStart;
    };
    _scrollViewer->ChangeView(fit(r.X, r.Width, view.X, view.Width), fit(r.Y, r.Height, view.Y, view.Height), std::nullopt);
}

bool ListViewBase::KeyDown(VirtualKey key) const
{
    auto window = Window::Current();
    // The key state is a set of flags, so the Down bit is masked out before comparing; other bits,
    // such as that of a toggled lock key, do not matter.
    return (window->CoreWindow()->GetKeyState(key) & ui::core::CoreVirtualKeyStates::Down) ==
           ui::core::CoreVirtualKeyStates::Down;
}

// Moves only the remembered index and the focus visual. It neither scrolls nor takes keyboard
// focus, which is what MoveFocusTo adds.
void ListViewBase::SetFocusedIndex(int index)
{
    if (index == _focusedIndex)
        return;
    // The item may have no container at the moment; the cast then gives null and there is no
    // visual to take away.
    if (auto old = std::dynamic_pointer_cast<SelectorItem>(ContainerFromIndex(_focusedIndex)))
        old->ShowsFocusVisual(false);
    _focusedIndex = index;
    if (auto item = std::dynamic_pointer_cast<SelectorItem>(ContainerFromIndex(index)))
        item->ShowsFocusVisual(true);
}

void ListViewBase::MoveFocusTo(int index)
{
    if (auto old = std::dynamic_pointer_cast<SelectorItem>(ContainerFromIndex(_focusedIndex)))
        old->ShowsFocusVisual(false);
    // The order matters. The index is stored first so that PrepareContainerForItemOverride can
    // recognise the target if scrolling gives it a container. Scrolling and the layout pass then
    // realize that container, and only after them can it be looked up and focused.
    _focusedIndex = index;
    ScrollIndexIntoView(index);
    UpdateLayout();
    if (auto item = std::dynamic_pointer_cast<SelectorItem>(ContainerFromIndex(index))) {
        item->ShowsFocusVisual(true);
        item->Focus(xaml::FocusState::Keyboard);
    }
}

// -2 when `key` does not move through the items.
int ListViewBase::TargetIndex(int from, VirtualKey key) const
{
    // Callers must make sure there is at least one item, since the final clamp needs count - 1 not
    // to be below 0; HandleKey leaves early on an empty list.
    const int count = int(Items().Size());
    auto* vp = VirtualPanel();
    // A plain panel is treated as a vertical list with one item per line and pages of 10 items.
    const bool vertical = vp ? vp->ScrollsVertically() : true;
    const bool grid = dynamic_cast<ItemsWrapGrid*>(vp) != nullptr;
    const int perLine = vp ? int(vp->ItemsPerLine()) : 1;
    const int page = vp ? vp->ItemsPerPage() : 10;
    // Back and forward go along the scrolling direction by a whole line; before and after go
    // across it by one item and count only in a wrap grid. In a vertical list Left and Right
    // therefore fall through to -2.
    const VirtualKey back = vertical ? VirtualKey::Up : VirtualKey::Left;
    const VirtualKey forward = vertical ? VirtualKey::Down : VirtualKey::Right;
    const VirtualKey before = vertical ? VirtualKey::Left : VirtualKey::Up;
    const VirtualKey after = vertical ? VirtualKey::Right : VirtualKey::Down;
    int target;
    if (key == back)
        target = from - perLine;
    else if (key == forward)
        target = from + perLine;
    else if (grid && key == before)
        target = from - 1;
    else if (grid && key == after)
        target = from + 1;
    else if (key == VirtualKey::Home)
        target = 0;
    else if (key == VirtualKey::End)
        target = count - 1;
    else if (key == VirtualKey::PageUp)
        target = from - page;
    else if (key == VirtualKey::PageDown)
        target = from + page;
    else
        return -2;
    // With no current item, the first movement key goes to the first item; End still goes to the
    // last.
    if (from < 0 && key != VirtualKey::End)
        return 0;
    // A move past the first or last line stays put; a page move stops at the ends.
    if (key == back || key == forward || key == before || key == after)
        return target < 0 || target >= count ? from : target;
    return std::clamp(target, 0, count - 1);
}

// Shared by the list and its containers; `from` is the container's index, or -1 when the key came
// to the list itself. Answers true when the key was used, even if the focus could not move any
// further.
bool ListViewBase::HandleKey(int from, input::KeyRoutedEventArgs& e)
{
    const int count = int(Items().Size());
    if (count == 0)
        return false;
    const VirtualKey key = e.Key();
    const bool ctrl = KeyDown(VirtualKey::Control);
    const bool shift = KeyDown(VirtualKey::Shift);
    const auto mode = SelectionMode();
    // Without a container index the keyboard goes on from the last focused item, or else from the
    // selected one. The result may still be -1.
    int current = from >= 0 ? from : _focusedIndex >= 0 ? _focusedIndex : SelectedIndex();
    if (current >= count)
        current = count - 1;

    if (key == VirtualKey::A && ctrl) {
        // Left unhandled in the other modes, so Ctrl+A remains available to whoever else listens.
        if (!AllowsMultiple())
            return false;
        SelectAll();
        return true;
    }
    if (key == VirtualKey::Space) {
        if (current < 0 || mode == ListViewSelectionMode::None)
            return false;
        SelectionModel next = Selection();
        // In Extended mode with {2, 5} selected and the focus on 4, Space gives {4} and Ctrl+Space
        // gives {2, 4, 5}; a second Ctrl+Space takes 4 out again. Multiple mode toggles without
        // Ctrl, and Single clears before selecting so that one item at most remains.
        const bool toggle = mode == ListViewSelectionMode::Multiple || ctrl;
        if (toggle && next.Contains(current)) {
            next.Deselect(current, current);
        } else {
            if (!toggle || mode == ListViewSelectionMode::Single)
                next.Clear();
            next.Select(current, current);
        }
        _anchorIndex = current;
        _focusedIndex = current;
        CommitSelection(next, current);
        return true;
    }
    const int target = TargetIndex(current, key);
    if (target == -2)
        return false;
    MoveFocusTo(target);
    // Only a local value so far: each mode below decides whether it becomes the stored anchor.
    // Without a stored one, the range starts at the item the move began from.
    const int anchor = _anchorIndex >= 0 ? _anchorIndex : current >= 0 ? current : target;
    SelectionModel range;
    range.Select(std::min(anchor, target), std::max(anchor, target));
    switch (mode) {
    case ListViewSelectionMode::None:
        break;
    case ListViewSelectionMode::Single:
        // Ctrl with a movement key moves the focus and leaves the selection alone; Extended mode
        // does the same when Shift is up.
        if (!ctrl) {
            SelectionModel one;
            one.Select(target, target);
            CommitSelection(one, target);
        }
        break;
    case ListViewSelectionMode::Extended:
        if (shift) {
            _anchorIndex = anchor;
            // The range is rebuilt from the anchor each time, so it can shrink. With the anchor at
            // 3, Shift+Down twice selects 3..5 and Shift+Up then leaves 3..4. With Ctrl held as
            // well, the range is added to the existing selection instead.
            SelectionModel next = ctrl ? Selection() : SelectionModel{};
            for (const auto& r : range.Runs())
                next.Select(r.First, r.Last);
            CommitSelection(next, target);
        } else if (!ctrl) {
            // A plain move selects the target and makes it the anchor for a later Shift range.
            _anchorIndex = target;
            SelectionModel one;
            one.Select(target, target);
            CommitSelection(one, target);
        }
        break;
    case ListViewSelectionMode::Multiple:
        // Without Shift the arrows only move the focus in this mode, and Space does the selecting.
        // With Shift the range is added and nothing is deselected.
        if (shift) {
            _anchorIndex = anchor;
            SelectionModel next = Selection();
            for (const auto& r : range.Runs())
                next.Select(r.First, r.Last);
            CommitSelection(next, target);
        }
        break;
    }
    return true;
}

void ListViewBase::OnKeyDown(input::KeyRoutedEventArgs& e)
{
    Selector::OnKeyDown(e);
    // A key already marked as handled, by OnItemKeyDown for example, must not move the focus a
    // second time.
    if (!e.Handled() && HandleKey(-1, e))
        e.Handled(true);
}

void ListViewBase::OnItemKeyDown(SelectorItem& item, input::KeyRoutedEventArgs& e)
{
    const int index = IndexFromContainer(item.SharedFromThis());
    // A container that shows no item at present has index -1, which HandleKey would take to mean
    // the list itself, so it is stopped here.
    if (index >= 0 && HandleKey(index, e))
        e.Handled(true);
}

void ListViewBase::OnItemTapped(SelectorItem& item, input::TappedRoutedEventArgs& e)
{
    // The tap that ends a drag must not select or click; the flag is used up so that the next tap
    // counts again.
    if (_dragStarted) {
        _dragStarted = false;
        return;
    }
    const int index = IndexFromContainer(item.SharedFromThis());
    if (index < 0)
        return;
    if (auto old = std::dynamic_pointer_cast<SelectorItem>(ContainerFromIndex(_focusedIndex)))
        old->ShowsFocusVisual(false);
    _focusedIndex = index;
    // Focus from the pointer shows no focus visual; the old item's was taken away above, and the
    // next keyboard move starts from this item.
    item.Focus(xaml::FocusState::Pointer);
    e.Handled(true);
    if (IsItemClickEnabled()) {
        // With item click enabled a tap raises ItemClick and never reaches the selection code
        // below. The shared pointer keeps the list alive while the handlers run.
        auto self = SharedFromThis();
        ItemClick.Raise(InspectablePtr(self), ItemClickEventArgs(Items().GetAt(uint32_t(index))));
        return;
    }
    const bool ctrl = KeyDown(VirtualKey::Control);
    const bool shift = KeyDown(VirtualKey::Shift);
    SelectionModel next = Selection();
    // Extends from the anchor to the tapped item without moving the anchor, so repeated Shift taps
    // pivot on the same item. In Extended mode with the anchor at 2, Shift taps on 5 and then on 1
    // select 2..5 and then 1..2.
    const auto range = [&] {
        const int anchor = _anchorIndex >= 0 ? _anchorIndex : index;
        next.Select(std::min(anchor, index), std::max(anchor, index));
    };
    const auto toggle = [&] {
        if (next.Contains(index))
            next.Deselect(index, index);
        else
            next.Select(index, index);
        _anchorIndex = index;
    };
    switch (SelectionMode()) {
    case ListViewSelectionMode::None:
        return;
    case ListViewSelectionMode::Single:
        // Ctrl on the selected item is the way to end up with no selection in this mode; another
        // tap leaves exactly the tapped item selected.
        if (ctrl && next.Contains(index)) {
            next.Clear();
        } else {
            next.Clear();
            next.Select(index, index);
        }
        break;
    case ListViewSelectionMode::Multiple:
        // Until a tap or key has set an anchor, a Shift tap toggles like a plain one, and that
        // sets the anchor.
        if (shift && _anchorIndex >= 0) {
            range();
        } else {
            toggle();
        }
        break;
    case ListViewSelectionMode::Extended:
        if (shift) {
            if (!ctrl)
                next.Clear();
            range();
        } else if (ctrl) {
            toggle();
        } else {
            next.Clear();
            next.Select(index, index);
            _anchorIndex = index;
        }
        break;
    }
    CommitSelection(next, index);
}

void ListViewBase::OnItemPointerPressed(SelectorItem& item, input::PointerRoutedEventArgs& e)
{
    // Clears what an earlier gesture left behind: a drag may end without a tap, and its flag would
    // otherwise swallow the tap of this press.
    _dragStarted = false;
    _drag.reset();
    if (!e.Properties.IsLeftButtonPressed || !CanDragItems())
        return;
    const int index = IndexFromContainer(item.SharedFromThis());
    // Only a candidate: the drag begins in OnItemPointerMoved once the pointer has gone far
    // enough. The index is kept rather than the container, which can be reused for another item.
    if (index >= 0)
        _drag = DragCandidate{index, e.WindowPosition};
}

void ListViewBase::OnItemPointerMoved(SelectorItem&, input::PointerRoutedEventArgs& e)
{
    if (!_drag)
        return;
    // The button may have been released elsewhere, or dragging switched off, since the press.
    if (!e.Properties.IsLeftButtonPressed || !CanDragItems()) {
        _drag.reset();
        return;
    }
    const double dx = e.WindowPosition.X - _drag->Start.X;
    const double dy = e.WindowPosition.Y - _drag->Start.Y;
    const double threshold = QApplication::startDragDistance();
    // Measures the straight distance from the press point, so a shaky tap does not become a drag.
    // With a threshold of 10, a move by 6 and 7 (about 9.2) waits and one by 6 and 8 (exactly 10)
    // starts the drag.
    if (std::hypot(dx, dy) < threshold)
        return;
    const int index = _drag->Index;
    // Dropped before any handler runs, so that further moves cannot start a second drag for the
    // same press.
    _drag.reset();
    // The items may have become fewer since the press.
    if (uint32_t(index) >= Items().Size())
        return;
    // Dragging a selected item takes the whole selection along; dragging an unselected one takes
    // that item alone and leaves the selection unchanged.
    std::vector<QVariant> items = Selection().Contains(index) ? ItemsOf(Selection().Runs())
                                                              : std::vector<QVariant>{Items().GetAt(uint32_t(index))};
    DragItemsStartingEventArgs args(std::move(items), std::make_shared<applicationmodel::datatransfer::DataPackage>());
    // Set before the event is raised, so the release is not taken for a tap even when a handler
    // cancels the drag.
    _dragStarted = true;
    e.Handled(true);
    auto self = SharedFromThis();
    DragItemsStarting.Raise(InspectablePtr(self), args);
    // A cancelled drag raises no DragItemsCompleted; otherwise that event follows when DoDragDrop
    // has returned its operation.
    if (args.Cancel())
        return;
    const auto operation = DoDragDrop(self, args.Data());
    DragItemsCompletedEventArgs done(args.Items(), operation);
    DragItemsCompleted.Raise(InspectablePtr(self), done);
}

// Forgets only the candidate. _dragStarted stays as it is, because OnItemTapped still has to see
// it.
void ListViewBase::OnItemPointerReleased(SelectorItem&, input::PointerRoutedEventArgs&) { _drag.reset(); }

void ListViewBase::PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item)
{
    Selector::PrepareContainerForItemOverride(element, item);
    if (_focusedIndex < 0)
        return;
    // The focused item can scroll out, lose its container and come back in another one, so the
    // visual is restored from the index each time a container is prepared.
    if (auto* container = dynamic_cast<SelectorItem*>(element.get()); container && IndexFromContainer(element) == _focusedIndex)
        container->ShowsFocusVisual(true);
}

// ---- containers and lists ----

// The containers' own look is their default style, so a list's ItemContainerStyle (and local
// values) win over it.
ListViewItem::ListViewItem()
{
    SetDefaultStyleValue(MinHeightProperty(), 40.0);
    SetDefaultStyleValue(PaddingProperty(), QVariant::fromValue(Thickness(12, 0, 12, 0)));
    SetDefaultStyleValue(HorizontalContentAlignmentProperty(), QVariant::fromValue(xaml::HorizontalAlignment::Left));
    SetDefaultStyleValue(VerticalContentAlignmentProperty(), QVariant::fromValue(xaml::VerticalAlignment::Center));
}

GridViewItem::GridViewItem()
{
    // The right and bottom margin leaves a gap of 4 between neighbouring cells, as the cells
    // themselves are laid out edge to edge.
    SetDefaultStyleValue(MarginProperty(), QVariant::fromValue(Thickness(0, 0, 4, 4)));
    SetDefaultStyleValue(HorizontalContentAlignmentProperty(), QVariant::fromValue(xaml::HorizontalAlignment::Center));
    SetDefaultStyleValue(VerticalContentAlignmentProperty(), QVariant::fromValue(xaml::VerticalAlignment::Center));
}

ListView::ListView() = default;

UIElementPtr ListView::GetContainerForItemOverride() { return std::make_shared<ListViewItem>(); }
// An item that is itself a ListViewItem is shown as it is; others get a container made above.
bool ListView::IsItemItsOwnContainerOverride(const QVariant& item) { return Unbox<ListViewItem>(item) != nullptr; }
// This panel virtualizes, so looking up a container by index can give null for an item outside the
// realized range.
std::shared_ptr<Panel> ListView::CreateDefaultItemsPanel() { return std::make_shared<ItemsStackPanel>(); }

GridView::GridView() = default;

UIElementPtr GridView::GetContainerForItemOverride() { return std::make_shared<GridViewItem>(); }
bool GridView::IsItemItsOwnContainerOverride(const QVariant& item) { return Unbox<GridViewItem>(item) != nullptr; }
std::shared_ptr<Panel> GridView::CreateDefaultItemsPanel()
{
    auto grid = std::make_shared<ItemsWrapGrid>();
    // Horizontal fills rows from left to right and scrolls vertically, so in TargetIndex Up and
    // Down move by a row and Left and Right by one item.
    grid->Orientation(Orientation::Horizontal);
    return grid;
}

} // namespace platform::xaml::controls

/*
 * Turns a list of items into containers inside a panel, in one of two ways. A virtualizing panel
 * realizes just a window of items around the viewport during measure and recycles containers that
 * leave it, while another kind of panel gets a container per item at once, kept in _plain. The
 * control listens to one vector at a time and passes its changes to whichever panel is in use. The
 * panel calls back into its owner to make, prepare and clear containers, so it has to be attached
 * before it realizes anything and released before it is detached.
 */
#include "platform/xaml/controls/ItemsControl.h"

#include "platform/foundation/Error.h"
#include "platform/xaml/controls/ScrollViewer.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

namespace platform::xaml::controls {

using interop::CollectionChange;
using interop::VectorChangedEventArgs;

namespace {

// Where a viewport's size along the scrolling direction is unbounded (a panel outside any scroll
// viewer, measured with an infinite size), this much of the items is realized.
constexpr double kUnboundedViewport = 2048;

void RemeasurePanel(DependencyObject& d, const DependencyPropertyChangedEventArgs&)
{
    static_cast<UIElement&>(d).InvalidateMeasure();
}

} // namespace

// ---- VirtualizingItemsPanel ----

VirtualizingItemsPanel::VirtualizingItemsPanel() = default;

// The viewer was given this panel as a viewport listener during measure, so it is taken off before
// the panel goes. The viewer is held weakly and may already be gone.
VirtualizingItemsPanel::~VirtualizingItemsPanel()
{
    if (auto sv = _scrollViewer.lock())
        sv->RemoveViewportListener(this);
}

// The extra length realized outside the viewport, in viewport lengths and split evenly between the
// two sides: the default 1.0 adds half a viewport before and half after.
const DependencyProperty* VirtualizingItemsPanel::CacheLengthProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("CacheLength"), QMetaType::fromType<double>(),
                                                        QStringLiteral("VirtualizingItemsPanel"),
                                                        PropertyMetadata(1.0, {}, PropertyOptions::AffectsMeasure));
    return p;
}

double VirtualizingItemsPanel::CacheLength() const { return GetValue(CacheLengthProperty()).toDouble(); }
void VirtualizingItemsPanel::CacheLength(double value) { SetValue(CacheLengthProperty(), value); }

// Makes the next measure take the cell size from a container again instead of reusing the stored
// probe size.
void VirtualizingItemsPanel::ResetCellSize()
{
    _cellKnown = false;
    InvalidateMeasure();
}

UIElementPtr VirtualizingItemsPanel::ContainerFromIndex(int index) const
{
    const RealizedItem* slot = RealizedAt(index);
    return slot ? slot->Container : nullptr;
}

// _slots is a window onto the items: slot 0 holds item _first, so with _first at 40, item 43 is in
// slot 3. Gives null outside the window and also for a slot inside it that waits for its
// container.
const RealizedItem* VirtualizingItemsPanel::RealizedAt(int index) const
{
    if (index < _first || index >= _first + int(_slots.size()))
        return nullptr;
    const RealizedItem& slot = _slots[size_t(index - _first)];
    return slot.Container ? &slot : nullptr;
}

// Slots that wait for a container hold null, so a null argument could match one of them;
// ItemsControl turns null away before calling this.
int VirtualizingItemsPanel::IndexFromContainer(const UIElement* container) const
{
    for (size_t i = 0; i < _slots.size(); ++i)
        if (_slots[i].Container.get() == container)
            return _first + int(i);
    return -1;
}

void VirtualizingItemsPanel::ForEachRealized(const std::function<void(int, const RealizedItem&)>& f) const
{
    const auto snapshot = _slots; // a callback may change the realization
    // The start index is copied along with the slots, because a callback that moves the window
    // would otherwise shift the indexes reported for the rest of the snapshot.
    const int first = _first;
    for (size_t i = 0; i < snapshot.size(); ++i)
        if (snapshot[i].Container)
            f(first + int(i), snapshot[i]);
}

Rect VirtualizingItemsPanel::ItemRect(int index) const
{
    if (index < 0)
        return {};
    const bool vertical = IsVerticalScrolling();
    const double cellU = std::max(1.0, vertical ? _cell.Height : _cell.Width);
    const double cellV = vertical ? _cell.Width : _cell.Height;
    const int line = index / int(_perLine);
    const int col = index % int(_perLine);
    const double u = line * cellU;
    const double v = col * cellV;
    return vertical ? Rect{v, u, cellV, cellU} : Rect{u, v, cellU, cellV};
}

int VirtualizingItemsPanel::ItemsPerPage() const
{
    if (_firstVisible < 0)
        return 1;
    // A page is the visible range less one line, so that a line stays in view across a page step.
    // Items 10 to 29 with 5 per line give 20 - 5 = 15. Before the first measure, or with no items,
    // the page is 1.
    return std::max(1, _lastVisible - _firstVisible + 1 - int(_perLine));
}


void VirtualizingItemsPanel::Recycle(RealizedItem& slot)
{
    if (!slot.Container)
        return;
    // The slot is emptied before the owner is called, so a lookup made from the override no longer
    // finds this container at the old index.
    UIElementPtr container = std::move(slot.Container);
    const QVariant item = std::move(slot.Item);
    const bool own = slot.IsOwnContainer;
    slot = {};
    if (_owner)
        _owner->ClearContainerForItemOverride(container, item);
    // An element that is its own container belongs to one item and cannot serve another, so it
    // leaves the tree. Generated containers stay among the children while they wait in the pool,
    // which spares taking them out and adding them again.
    if (own)
        Children().Remove(container);
    else
        _pool.push_back(std::move(container));
}

// Fills one empty slot; the index must be within the owner's items. An item that is its own
// container is used directly, otherwise a pooled container is preferred to a new one.
void VirtualizingItemsPanel::Realize(int index, RealizedItem& slot)
{
    const QVariant item = _owner->Items().GetAt(uint32_t(index));
    if (_owner->IsItemItsOwnContainerOverride(item)) {
        if (auto element = Unbox<UIElement>(item)) {
            // The element may still be a child of this panel, and appending it again would list it
            // twice.
            if (element->VisualParent() != this)
                Children().Append(element);
            slot = {element, item, true};
            _owner->PrepareContainerForItemOverride(element, item);
            return;
        }
    }
    UIElementPtr container;
    if (!_pool.empty()) {
        container = std::move(_pool.back());
        _pool.pop_back();
    } else {
        container = _owner->GetContainerForItemOverride();
        if (!container)
            throw PlatformError(HResult(0x80004005), QStringLiteral("The items control made no item container."));
        Children().Append(container);
    }
    // The slot is filled before the container is prepared, so lookups by index or item made during
    // preparation already succeed.
    slot = {container, item, false};
    _owner->PrepareContainerForItemOverride(container, item);
}

// Empties the window but keeps the pool, so the generated containers can be used again by the next
// realization. The visible range goes back to -1, which ItemsPerPage reads as unknown.
void VirtualizingItemsPanel::ReleaseAll()
{
    for (auto& slot : _slots)
        Recycle(slot);
    _slots.clear();
    _first = 0;
    _firstVisible = _lastVisible = -1;
}

// Moves the window to exactly first..last. With items 10 to 19 realized and 15 to 24 wanted, 10 to
// 14 are recycled, 15 to 19 stay untouched, and 20 to 24 are realized from the five containers
// just freed. Trimming comes before filling for that reason.
void VirtualizingItemsPanel::EnsureRealized(int first, int last)
{
    if (last < first) {
        ReleaseAll();
        return;
    }
    while (!_slots.empty() && _first < first) {
        Recycle(_slots.front());
        _slots.pop_front();
        ++_first;
    }
    while (!_slots.empty() && _first + int(_slots.size()) - 1 > last) {
        Recycle(_slots.back());
        _slots.pop_back();
    }
    // If the old and new ranges do not overlap, trimming has emptied the window and it restarts at
    // the wanted index, rather than growing across the gap between them.
    if (_slots.empty())
        _first = first;
    while (_first > first) {
        _slots.emplace_front();
        --_first;
    }
    while (_first + int(_slots.size()) - 1 < last)
        _slots.emplace_back();
    // Fills the slots added above as well as the holes that OnItemsChanged leaves for inserted and
    // changed items.
    for (size_t i = 0; i < _slots.size(); ++i)
        if (!_slots[i].Container)
            Realize(_first + int(i), _slots[i]);
    // Keep a modest number of spare containers; the rest leave the tree.
    const size_t keep = std::max<size_t>(16, _slots.size());
    while (_pool.size() > keep) {
        Children().Remove(_pool.back());
        _pool.pop_back();
    }
}

// Keeps the window in step with the vector without making any containers; the measure requested at
// the end does that. Indexes are compared with the window as it was before the change.
void VirtualizingItemsPanel::OnItemsChanged(const VectorChangedEventArgs& e)
{
    const int k = int(e.Index());
    const int end = _first + int(_slots.size());
    switch (e.CollectionChange()) {
    case CollectionChange::Reset:
        ReleaseAll();
        // The new items may be of another size, so the old cell size is not carried over.
        _cellKnown = false;
        break;
    case CollectionChange::ItemInserted:
        if (_slots.empty())
            break;
        // An insertion before the window just shifts its start, so the realized containers stay
        // with their items. One inside the window opens an empty slot. One at or past the end
        // needs nothing here, as the next measure extends the window if required.
        if (k < _first)
            ++_first;
        else if (k < end)
            _slots.insert(_slots.begin() + (k - _first), RealizedItem{});
        break;
    case CollectionChange::ItemRemoved:
        if (_slots.empty())
            break;
        if (k < _first) {
            --_first;
        } else if (k < end) {
            Recycle(_slots[size_t(k - _first)]);
            _slots.erase(_slots.begin() + (k - _first));
        }
        break;
    case CollectionChange::ItemChanged:
        // Leaves an empty slot in place, which the next measure realizes again with the new item.
        if (k >= _first && k < end)
            Recycle(_slots[size_t(k - _first)]);
        break;
    }
    InvalidateMeasure();
}

// Realizes the items near the viewport and reports the extent of the whole list, so scrolling has
// its full range although few containers exist. One cell size is used for all items, which allows
// index and position to be converted by plain arithmetic.
Size VirtualizingItemsPanel::MeasureOverride(Size available)
{
    const int count = _owner ? int(_owner->Items().Size()) : 0;
    auto sv = ScrollViewer::FindAncestor(this);
    if (sv) {
        sv->AddViewportListener(SharedFromThis());
        _scrollViewer = sv;
    }
    if (count == 0) {
        ReleaseAll();
        // Spare containers are still children of the panel, so they are measured too, with no
        // room.
        for (const auto& c : _pool)
            c->Measure({0, 0});
        return {};
    }
    const bool vertical = IsVerticalScrolling();
    double vpStart = 0;
    double vpLength = vertical ? available.Height : available.Width;
    if (sv) {
        const Rect vp = sv->Viewport();
        const Point o = sv->OffsetInContent(this);
        // Converts the viewport to panel coordinates. A viewport starting at 300 over a panel
        // placed at 100 starts at 200 here. The result is negative while content above the panel
        // is in view, and lineAt clamps that to the first line.
        vpStart = vertical ? vp.Y - o.Y : vp.X - o.X;
        vpLength = vertical ? vp.Height : vp.Width;
    }
    if (!std::isfinite(vpLength))
        vpLength = kUnboundedViewport;

    const Size constraint = ContainerConstraint(available);
    const double across = vertical ? available.Width : available.Height;
    // The probe is measured again when the room across the scrolling direction changes, because
    // wrapped content may then need another length.
    if (!_cellKnown || across != _cellAcross) {
        // The cell size comes from one container: the first realized one, else the first item
        // the viewport would start at.
        if (_slots.empty() || !_slots.front().Container) {
            const int probe = std::clamp(_first, 0, count - 1);
            // Realizes a single item, which guarantees that the front slot read below has a
            // container.
            EnsureRealized(probe, probe);
        }
        const UIElementPtr& probe = _slots.front().Container;
        probe->Measure(constraint);
        const Size d = probe->DesiredSize();
        _probe = d;
        _cell = CellSize(available, d);
        _cellKnown = true;
        _cellAcross = across;
    } else {
        // Sizes given by properties (or the available width of a stack) apply at once.
        _cell = CellSize(available, _probe);
    }
    // At least 1, so the divisions by the cell length are defined and items that measure to
    // nothing do not bring the whole list into the window.
    const double cellU = std::max(1.0, vertical ? _cell.Height : _cell.Width);
    const double cellV = vertical ? _cell.Width : _cell.Height;
    _perLine = std::max<uint32_t>(1, PerLine(available, _cell));
    const int perLine = int(_perLine);
    // Rounds up, so a partly filled last line counts: 10 items at 3 per line make 4 lines.
    const int lines = (count + perLine - 1) / perLine;
    const double cache = vpLength * std::max(0.0, CacheLength()) / 2;
    const auto lineAt = [&](double u) { return int(std::clamp(std::floor(u / cellU), 0.0, double(lines - 1))); };

    const int firstLine = lineAt(vpStart - cache);
    const int lastLine = std::max(firstLine, lineAt(vpStart + vpLength + cache - 0.01));
    const int first = firstLine * perLine;
    const int last = std::min(count - 1, (lastLine + 1) * perLine - 1);
    // The visible range is computed without the cache, since paging is about what is on screen. In
    // the same example it is items 20 to 31.
    _firstVisible = std::min(count - 1, lineAt(vpStart) * perLine);
    _lastVisible = std::min(count - 1, (std::max(lineAt(vpStart), lineAt(vpStart + vpLength - 0.01)) + 1) * perLine - 1);

    EnsureRealized(first, last);
    double widest = 0;
    for (const auto& slot : _slots) {
        slot.Container->Measure(constraint);
        const Size d = slot.Container->DesiredSize();
        widest = std::max(widest, vertical ? d.Width : d.Height);
    }
    const double extentU = lines * cellU;
    double extentV = perLine * cellV;
    // Across the scrolling direction the cells may have no usable size; the widest realized
    // container then decides.
    if (!std::isfinite(extentV) || extentV <= 0)
        extentV = widest;
    return vertical ? Size{extentV, extentU} : Size{extentU, extentV};
}

// Places the realized containers by index, at the offsets that the last measure worked out.
Size VirtualizingItemsPanel::ArrangeOverride(Size finalSize)
{
    _finalSize = finalSize;
    const bool vertical = IsVerticalScrolling();
    const bool stretch = dynamic_cast<ItemsStackPanel*>(this) != nullptr;
    for (size_t i = 0; i < _slots.size(); ++i) {
        if (!_slots[i].Container)
            continue;
        Rect r = ItemRect(_first + int(i));
        // In a stack each container fills the final size across the scrolling direction, which can
        // differ from the size measured with. Wrapped cells keep their own size.
        if (stretch) {
            if (vertical)
                r.Width = finalSize.Width;
            else
                r.Height = finalSize.Height;
        }
        _slots[i].Container->Arrange(r);
    }
    // Spare containers take no room and show nothing.
    for (const auto& c : _pool)
        c->Arrange({});
    return finalSize;
}

// ---- ItemsStackPanel ----

ItemsStackPanel::ItemsStackPanel() = default;

const DependencyProperty* ItemsStackPanel::OrientationProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("Orientation"), QMetaType::fromType<controls::Orientation>(), QStringLiteral("ItemsStackPanel"),
        PropertyMetadata(QVariant::fromValue(controls::Orientation::Vertical),
                         [](DependencyObject& d, const DependencyPropertyChangedEventArgs&) {
                             // The stored probe size was measured under the other orientation's
                             // constraint, so it has to be taken anew. The reset also requests the
                             // measure.
                             static_cast<ItemsStackPanel&>(d).ResetCellSize();
                         }));
    return p;
}

controls::Orientation ItemsStackPanel::Orientation() const { return GetValueAs<controls::Orientation>(OrientationProperty()); }
void ItemsStackPanel::Orientation(controls::Orientation v) { SetValue(OrientationProperty(), QVariant::fromValue(v)); }

// The length along the scrolling direction is left open, so a container reports the length its
// content needs; across it, the container gets the room of the panel.
Size ItemsStackPanel::ContainerConstraint(Size available) const
{
    return IsVerticalScrolling() ? Size{available.Width, Infinity} : Size{Infinity, available.Height};
}

// A finite width (or height, when scrolling sideways) is taken over whole; with an unbounded one
// the probe's own size has to do.
Size ItemsStackPanel::CellSize(Size available, Size probe) const
{
    if (IsVerticalScrolling())
        return {std::isfinite(available.Width) ? available.Width : probe.Width, probe.Height};
    return {probe.Width, std::isfinite(available.Height) ? available.Height : probe.Height};
}

// ---- ItemsWrapGrid ----

ItemsWrapGrid::ItemsWrapGrid() = default;

namespace {

void ResetWrapCell(DependencyObject& d, const DependencyPropertyChangedEventArgs&)
{
    // A new measure is enough for the item sizes: CellSize is called on every measure with items
    // and lets a given width or height replace that of the stored probe.
    static_cast<ItemsWrapGrid&>(d).InvalidateMeasure();
}

} // namespace

const DependencyProperty* ItemsWrapGrid::OrientationProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("Orientation"), QMetaType::fromType<controls::Orientation>(), QStringLiteral("ItemsWrapGrid"),
        PropertyMetadata(QVariant::fromValue(controls::Orientation::Vertical), ResetWrapCell));
    return p;
}

const DependencyProperty* ItemsWrapGrid::ItemWidthProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("ItemWidth"), QMetaType::fromType<double>(),
                                                        QStringLiteral("ItemsWrapGrid"), PropertyMetadata(NaN, ResetWrapCell));
    return p;
}

const DependencyProperty* ItemsWrapGrid::ItemHeightProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("ItemHeight"), QMetaType::fromType<double>(),
                                                        QStringLiteral("ItemsWrapGrid"), PropertyMetadata(NaN, ResetWrapCell));
    return p;
}

const DependencyProperty* ItemsWrapGrid::MaximumRowsOrColumnsProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("MaximumRowsOrColumns"), QMetaType::fromType<int>(),
                                                        QStringLiteral("ItemsWrapGrid"), PropertyMetadata(-1, RemeasurePanel));
    // The default of -1, like any value below 1, sets no limit.
    return p;
}

controls::Orientation ItemsWrapGrid::Orientation() const { return GetValueAs<controls::Orientation>(OrientationProperty()); }
void ItemsWrapGrid::Orientation(controls::Orientation v) { SetValue(OrientationProperty(), QVariant::fromValue(v)); }
double ItemsWrapGrid::ItemWidth() const { return GetValue(ItemWidthProperty()).toDouble(); }
void ItemsWrapGrid::ItemWidth(double v) { SetValue(ItemWidthProperty(), v); }
double ItemsWrapGrid::ItemHeight() const { return GetValue(ItemHeightProperty()).toDouble(); }
void ItemsWrapGrid::ItemHeight(double v) { SetValue(ItemHeightProperty(), v); }
int ItemsWrapGrid::MaximumRowsOrColumns() const { return GetValue(MaximumRowsOrColumnsProperty()).toInt(); }
void ItemsWrapGrid::MaximumRowsOrColumns(int v) { SetValue(MaximumRowsOrColumnsProperty(), v); }

// A width or height that is not set is NaN and leaves that direction unbounded, so the container
// shows its natural size there.
Size ItemsWrapGrid::ContainerConstraint(Size) const
{
    const double w = ItemWidth();
    const double h = ItemHeight();
    return {IsAuto(w) ? Infinity : w, IsAuto(h) ? Infinity : h};
}

Size ItemsWrapGrid::CellSize(Size, Size probe) const
{
    const double w = ItemWidth();
    const double h = ItemHeight();
    return {IsAuto(w) ? probe.Width : w, IsAuto(h) ? probe.Height : h};
}

// Counts the cells that fit across the scrolling direction, never fewer than one. A room of 1000
// with cells of 100 gives 10, or 4 when the maximum is 4.
uint32_t ItemsWrapGrid::PerLine(Size available, Size cell) const
{
    const double room = IsVerticalScrolling() ? available.Width : available.Height;
    const double size = IsVerticalScrolling() ? cell.Width : cell.Height;
    uint32_t n = 1;
    // The 0.01 absorbs rounding in the layout: a room of 299.995 still takes three cells of 100.
    if (std::isfinite(room) && size > 0)
        n = uint32_t(std::max(1.0, std::floor((room + 0.01) / size)));
    else if (!std::isfinite(room))
        n = MaximumRowsOrColumns() > 0 ? uint32_t(MaximumRowsOrColumns()) : 1;
    if (MaximumRowsOrColumns() > 0)
        n = std::min(n, uint32_t(MaximumRowsOrColumns()));
    return n;
}

// ---- ItemsControl ----

const DependencyProperty* ItemsControl::ItemsSourceProperty()
{
    static const auto* p = DependencyProperty::Register(
        QStringLiteral("ItemsSource"), DependencyProperty::AnyType(), QStringLiteral("ItemsControl"),
        PropertyMetadata(QVariant(), [](DependencyObject& d, const DependencyPropertyChangedEventArgs& e) {
            auto& self = static_cast<ItemsControl&>(d);
            // The typed pointer is stored beside the property value. When the value is unset or is
            // no observable vector, the control goes back to its own collection, so there is a
            // vector to listen to in either case.
            self._source = Unbox<interop::IObservableVector>(e.NewValue);
            if (e.NewValue.isValid() && !self._source)
                qWarning("element tree: an items source that is not an observable vector shows no items");
            self.AttachSource(self._source ? self._source.get() : self._ownItems.get());
        }));
    return p;
}

namespace {

void RebuildContainers(DependencyObject& d, const DependencyPropertyChangedEventArgs&)
{
    // Asks for a measure; the style itself is put on in PrepareContainerForItemOverride.
    static_cast<ItemsControl&>(d).InvalidateMeasure();
}

} // namespace

// A property whose change makes the containers and the panel again.
const DependencyProperty* ItemsControl::RegisterHostProperty(const char* name)
{
    // The callers keep the result in a static, so each name is registered once.
    return DependencyProperty::Register(QString::fromLatin1(name), DependencyProperty::AnyType(), QStringLiteral("ItemsControl"),
                                        PropertyMetadata(QVariant(), [](DependencyObject& d, const DependencyPropertyChangedEventArgs&) {
                                            static_cast<ItemsControl&>(d).RebuildItemsHost();
                                        }));
}

const DependencyProperty* ItemsControl::ItemTemplateProperty()
{
    static const auto* p = RegisterHostProperty("ItemTemplate");
    return p;
}

const DependencyProperty* ItemsControl::ItemTemplateSelectorProperty()
{
    static const auto* p = RegisterHostProperty("ItemTemplateSelector");
    return p;
}

const DependencyProperty* ItemsControl::ItemsPanelProperty()
{
    static const auto* p = RegisterHostProperty("ItemsPanel");
    return p;
}

const DependencyProperty* ItemsControl::ItemContainerStyleProperty()
{
    static const auto* p = DependencyProperty::Register(QStringLiteral("ItemContainerStyle"), DependencyProperty::AnyType(),
                                                        QStringLiteral("ItemsControl"),
                                                        PropertyMetadata(QVariant(), RebuildContainers));
    return p;
}

QVariant ItemsControl::ItemsSource() const { return GetValue(ItemsSourceProperty()); }
void ItemsControl::ItemsSource(const QVariant& v) { SetValue(ItemsSourceProperty(), v); }
DataTemplatePtr ItemsControl::ItemTemplate() const { return Unbox<DataTemplate>(GetValue(ItemTemplateProperty())); }
void ItemsControl::ItemTemplate(const DataTemplatePtr& v) { SetValue(ItemTemplateProperty(), Box(v)); }
DataTemplateSelectorPtr ItemsControl::ItemTemplateSelector() const
{
    return Unbox<DataTemplateSelector>(GetValue(ItemTemplateSelectorProperty()));
}
void ItemsControl::ItemTemplateSelector(const DataTemplateSelectorPtr& v) { SetValue(ItemTemplateSelectorProperty(), Box(v)); }
ItemsPanelTemplatePtr ItemsControl::ItemsPanel() const { return Unbox<ItemsPanelTemplate>(GetValue(ItemsPanelProperty())); }
void ItemsControl::ItemsPanel(const ItemsPanelTemplatePtr& v) { SetValue(ItemsPanelProperty(), Box(v)); }
StylePtr ItemsControl::ItemContainerStyle() const { return Unbox<xaml::Style>(GetValue(ItemContainerStyleProperty())); }
void ItemsControl::ItemContainerStyle(const StylePtr& v) { SetValue(ItemContainerStyleProperty(), Box(v)); }

ItemsControl::ItemsControl() : _ownItems(std::make_shared<interop::ObservableCollection>())
{
    IsTabStop(false);
    // No panel exists yet, so this subscribes to the control's own items and realizes nothing.
    AttachSource(_ownItems.get());
}

ItemsControl::~ItemsControl()
{
    // The handler captures this without a guard, so it must be removed here. The panel can outlive
    // the control if someone else holds it, and must then no longer call its owner.
    if (_subscribed)
        _subscribed->VectorChanged(_vectorToken);
    if (_virtualPanel)
        _virtualPanel->Attach(nullptr);
}

// Swaps the one subscription and then reports a reset, so containers of the previous vector's
// items are released and the new items are taken up. The vector must not be null.
void ItemsControl::AttachSource(interop::IObservableVector* vector)
{
    if (_subscribed)
        _subscribed->VectorChanged(_vectorToken);
    _subscribed = vector;
    _vectorToken = vector->VectorChanged([this](interop::IObservableVector*, const VectorChangedEventArgs& e) {
        OnVectorChanged(e);
    });
    OnVectorChanged(VectorChangedEventArgs(CollectionChange::Reset, 0));
}

// The containers are brought up to date before the OnItemsChanged hook runs. Before the first
// measure there is no panel and just the hook and the measure request remain; EnsureItemsHost
// later reads the items as they are then.
void ItemsControl::OnVectorChanged(const VectorChangedEventArgs& e)
{
    if (_virtualPanel) {
        _virtualPanel->OnItemsChanged(e);
    } else if (_panel) {
        const uint32_t k = e.Index();
        switch (e.CollectionChange()) {
        case CollectionChange::Reset:
            ReleasePlain();
            _plain.resize(Items().Size());
            for (uint32_t i = 0; i < _plain.size(); ++i)
                RealizePlain(i, _plain[i]);
            break;
        case CollectionChange::ItemInserted:
            // The empty slot goes in first, so that later items already have their new indexes
            // when the container is prepared.
            _plain.insert(_plain.begin() + k, RealizedItem{});
            RealizePlain(k, _plain[k]);
            break;
        case CollectionChange::ItemRemoved:
            if (k < _plain.size()) {
                ClearPlain(_plain[k]);
                _plain.erase(_plain.begin() + k);
            }
            break;
        case CollectionChange::ItemChanged:
            if (k < _plain.size()) {
                ClearPlain(_plain[k]);
                RealizePlain(k, _plain[k]);
            }
            break;
        }
    }
    OnItemsChanged(e);
    InvalidateMeasure();
}

void ItemsControl::OnItemsChanged(const VectorChangedEventArgs&) {}

void ItemsControl::RealizePlain(uint32_t index, RealizedItem& slot)
{
    const QVariant item = Items().GetAt(index);
    UIElementPtr container;
    bool own = false;
    if (IsItemItsOwnContainerOverride(item))
        if ((container = Unbox<UIElement>(item)))
            own = true;
    if (!container)
        container = GetContainerForItemOverride();
    if (!container)
        throw PlatformError(HResult(0x80004005), QStringLiteral("The items control made no item container."));
    slot = {container, item, own};
    // Inserting at the item's index keeps the children in item order, which is the order the panel
    // lays them out in. The limit guards against a panel that holds fewer children than the index.
    _panel->Children().InsertAt(std::min<size_t>(index, _panel->Children().Size()), container);
    PrepareContainerForItemOverride(container, item);
}

void ItemsControl::ClearPlain(RealizedItem& slot)
{
    if (!slot.Container)
        return;
    auto container = std::move(slot.Container);
    const QVariant item = std::move(slot.Item);
    slot = {};
    // The override runs while the container is still in the tree; it is removed afterwards.
    ClearContainerForItemOverride(container, item);
    _panel->Children().Remove(container);
}

void ItemsControl::ReleasePlain()
{
    // Goes from the last item to the first, so a removal does not shift the children that are
    // still to be removed.
    for (auto it = _plain.rbegin(); it != _plain.rend(); ++it)
        ClearPlain(*it);
    _plain.clear();
}

std::shared_ptr<Panel> ItemsControl::CreateDefaultItemsPanel() { return std::make_shared<StackPanel>(); }

// Lets a derived control put something round the panel. What is returned becomes the visual child
// that is measured and arranged, while _panel still points to the panel inside.
UIElementPtr ItemsControl::WrapItemsPanel(const std::shared_ptr<Panel>& panel) { return panel; }

// Builds the panel on first need, which lets properties be set beforehand without work being
// thrown away. Later calls return at once until RebuildItemsHost clears the root.
void ItemsControl::EnsureItemsHost()
{
    if (_hostRoot)
        return;
    std::shared_ptr<Panel> panel;
    if (auto t = ItemsPanel())
        panel = t->LoadContent();
    if (!panel)
        panel = CreateDefaultItemsPanel();
    _panel = panel;
    // A plain pointer to the same object that _panel owns, so the two have to be set and cleared
    // together.
    _virtualPanel = dynamic_cast<VirtualizingItemsPanel*>(panel.get());
    if (_virtualPanel)
        _virtualPanel->Attach(this);
    _hostRoot = WrapItemsPanel(panel);
    AppendVisualChild(_hostRoot);
    // A virtualizing panel waits for its measure, when the viewport is known. Another panel has
    // missed the changes made before it existed, so its containers are made here from the current
    // items.
    if (!_virtualPanel) {
        _plain.resize(Items().Size());
        for (uint32_t i = 0; i < _plain.size(); ++i)
            RealizePlain(i, _plain[i]);
    }
}

// Tears the panel down and leaves the building to the next measure, so several property changes in
// a row cost one rebuild. If nothing has been built yet there is nothing to undo.
void ItemsControl::RebuildItemsHost()
{
    if (!_hostRoot)
        return;
    if (_virtualPanel) {
        // The containers are released while the owner is still attached, since Recycle reaches the
        // owner's clear override through it.
        _virtualPanel->ReleaseAll();
        _virtualPanel->Attach(nullptr);
    } else {
        ReleasePlain();
    }
    RemoveVisualChild(_hostRoot);
    _hostRoot = nullptr;
    _panel = nullptr;
    _virtualPanel = nullptr;
    InvalidateMeasure();
}

// Builds the panel if needed, so it can be asked for before the first measure.
std::shared_ptr<Panel> ItemsControl::ItemsPanelRoot()
{
    EnsureItemsHost();
    return _panel;
}

Size ItemsControl::MeasureOverride(Size available)
{
    EnsureItemsHost();
    _hostRoot->Measure(available);
    return _hostRoot->DesiredSize();
}

Size ItemsControl::ArrangeOverride(Size finalSize)
{
    if (_hostRoot)
        _hostRoot->Arrange({0, 0, finalSize.Width, finalSize.Height});
    return finalSize;
}

UIElementPtr ItemsControl::GetContainerForItemOverride() { return std::make_shared<ContentControl>(); }

bool ItemsControl::IsItemItsOwnContainerOverride(const QVariant& item) { return Unbox<UIElement>(item) != nullptr; }

// A fixed template wins over the selector. With neither the result is null, and the container is
// then left without a content template.
DataTemplatePtr ItemsControl::TemplateFor(const QVariant& item, const UIElementPtr& container)
{
    if (auto t = ItemTemplate())
        return t;
    if (auto selector = ItemTemplateSelector())
        return selector->SelectTemplate(item, container);
    return nullptr;
}

// Runs for new and recycled containers alike, so an override has to set whatever an earlier item
// may have changed.
void ItemsControl::PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item)
{
    // An item that is its own container keeps its own style, data context and content.
    if (Unbox<UIElement>(item) == element)
        return;
    auto fe = std::dynamic_pointer_cast<FrameworkElement>(element);
    if (!fe)
        return;
    // With no container style set, the style the container already has is left alone.
    if (auto style = ItemContainerStyle(); style && fe->Style() != style)
        fe->Style(style);
    fe->DataContext(item);
    auto cc = std::dynamic_pointer_cast<ContentControl>(element);
    if (!cc)
        return;
    // The same template keeps the container's tree: a reused container only changes its data.
    const DataTemplatePtr tmpl = TemplateFor(item, element);
    if (cc->ContentTemplate() != tmpl)
        cc->ContentTemplate(tmpl);
    // Set after the template, so the new item is not first shown with the template of the previous
    // one.
    cc->Content(item);
}

// Does nothing here, so a pooled container keeps its old data context and content until it is
// prepared for another item.
void ItemsControl::ClearContainerForItemOverride(const UIElementPtr&, const QVariant&) {}

// With a virtualizing panel, null also means that the item exists but is not realized at present.
UIElementPtr ItemsControl::ContainerFromIndex(int index) const
{
    if (_virtualPanel)
        return _virtualPanel->ContainerFromIndex(index);
    if (index < 0 || size_t(index) >= _plain.size())
        return nullptr;
    return _plain[size_t(index)].Container;
}

int ItemsControl::IndexFromContainer(const UIElementPtr& container) const
{
    if (!container)
        return -1;
    if (_virtualPanel)
        return _virtualPanel->IndexFromContainer(container.get());
    for (size_t i = 0; i < _plain.size(); ++i)
        if (_plain[i].Container == container)
            return int(i);
    return -1;
}

// Searches realized items alone. If the same item occurs more than once, the container with the
// lowest index is returned.
UIElementPtr ItemsControl::ContainerFromItem(const QVariant& item) const
{
    UIElementPtr found;
    ForEachRealized([&](int, const RealizedItem& r) {
        if (!found && interop::SameItem(r.Item, item))
            found = r.Container;
    });
    return found;
}

// Gives an invalid QVariant when the container is not in use for an item, as with a spare one in
// the pool.
QVariant ItemsControl::ItemFromContainer(const UIElementPtr& container) const
{
    QVariant found;
    ForEachRealized([&](int, const RealizedItem& r) {
        if (r.Container == container)
            found = r.Item;
    });
    return found;
}

void ItemsControl::ForEachRealized(const std::function<void(int, const RealizedItem&)>& f) const
{
    if (_virtualPanel) {
        _virtualPanel->ForEachRealized(f);
        return;
    }
    // Works on a copy, so a callback may add or remove items without disturbing the loop.
    const auto plain = _plain;
    for (size_t i = 0; i < plain.size(); ++i)
        if (plain[i].Container)
            f(int(i), plain[i]);
}

ItemsControl* ItemsControl::ItemsControlFromItemContainer(const UIElement* element)
{
    if (!element)
        return nullptr;
    UIElement* parent = element->VisualParent();
    // A virtualizing panel knows its owner directly, which also holds when the panel has been
    // wrapped in other elements.
    if (auto* vp = dynamic_cast<VirtualizingItemsPanel*>(parent))
        return vp->ItemsOwner();
    for (UIElement* p = parent; p; p = p->VisualParent())
        if (auto* ic = dynamic_cast<ItemsControl*>(p))
            return ic->_panel.get() == parent ? ic : nullptr;
    return nullptr;
}

} // namespace platform::xaml::controls

#pragma once
// ItemsControl: shows the items of an observable vector (its own Items, or ItemsSource) through
// item containers laid out by an items panel. Each item gets a container (GetContainerForItemOverride,
// unless IsItemItsOwnContainerOverride says the item is an element to show as it is), prepared for
// the item (PrepareContainerForItemOverride: the container's DataContext is the item and its content
// is the item through the ItemTemplate, or the template the ItemTemplateSelector picks) and
// cleared when it stops showing it (ClearContainerForItemOverride).
//
// With a plain panel (StackPanel, Grid, Canvas: the default) every item has a container. With a
// virtualizing panel (ItemsStackPanel, ItemsWrapGrid) inside a ScrollViewer only the items in and
// near the viewport have one; containers that scroll out are cleared and reused for the items that
// scroll in, so a container is tied to an item only while it is realized. Ask ContainerFromItem /
// ContainerFromIndex for the current one, and keep per-item state (selection) on the items.
#include "platform/xaml/DataTemplate.h"
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/Panel.h"
#include "platform/xaml/interop/ObservableCollection.h"

#include <deque>
#include <functional>
#include <vector>

namespace platform::xaml::controls {

class ItemsControl;
class ScrollViewer;

// A factory of the panel that lays out an items control's containers.
class ItemsPanelTemplate : public virtual IInspectable {
public:
    using Factory = std::function<std::shared_ptr<Panel>()>;
    explicit ItemsPanelTemplate(Factory factory) : _factory(std::move(factory)) {}
    std::shared_ptr<Panel> LoadContent() const { return _factory ? _factory() : nullptr; }

private:
    Factory _factory;
};

using ItemsPanelTemplatePtr = std::shared_ptr<ItemsPanelTemplate>;

// One realized item: its container and the item it shows.
struct RealizedItem {
    UIElementPtr Container;
    QVariant Item;
    bool IsOwnContainer = false;
};

// The base of the virtualizing panels: the items are cells of equal size in lines along the
// scrolling direction (one item per line for ItemsStackPanel). Measure realizes the lines that
// meet the viewport plus CacheLength / 2 viewports on each side and answers the whole extent
// computed from the item count, so its cost does not depend on the number of items.
class VirtualizingItemsPanel : public Panel {
public:
    ~VirtualizingItemsPanel() override;

    static const DependencyProperty* CacheLengthProperty();
    // The realized buffer before and after the viewport, in viewports, both sides together
    // (1: half a viewport each side).
    double CacheLength() const;
    void CacheLength(double value);

    // Indexes of the first and last item in the viewport and of the first and last realized one;
    // -1 when there are none.
    int FirstVisibleIndex() const { return _firstVisible; }
    int LastVisibleIndex() const { return _lastVisible; }
    int FirstCacheIndex() const { return _slots.empty() ? -1 : _first; }
    int LastCacheIndex() const { return _slots.empty() ? -1 : _first + int(_slots.size()) - 1; }

    UIElementPtr ContainerFromIndex(int index) const;
    // -1 when `container` shows no item now.
    int IndexFromContainer(const UIElement* container) const;
    const RealizedItem* RealizedAt(int index) const;
    void ForEachRealized(const std::function<void(int, const RealizedItem&)>& f) const;
    // Containers kept for reuse (children of the panel that show no item).
    size_t RecycledCount() const { return _pool.size(); }

    // The rectangle of the item at `index` in the panel's coordinates (after a measure).
    Rect ItemRect(int index) const;
    // Items in one line across the scrolling direction, and the line pitch along it.
    uint32_t ItemsPerLine() const { return _perLine; }
    bool ScrollsVertically() const { return IsVerticalScrolling(); }
    // Items that fit in one viewport (for Page Up / Page Down).
    int ItemsPerPage() const;

    ItemsControl* ItemsOwner() const { return _owner; }

protected:
    VirtualizingItemsPanel();

    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;

    virtual bool IsVerticalScrolling() const = 0;
    // The constraint containers are measured with.
    virtual Size ContainerConstraint(Size available) const = 0;
    // The cell size given the available size and the first container's desired size.
    virtual Size CellSize(Size available, Size probe) const = 0;
    virtual uint32_t PerLine(Size available, Size cell) const = 0;
    // Forgets the measured cell size (after a change of the item size properties).
    void ResetCellSize();

private:
    friend class ItemsControl;
    void Attach(ItemsControl* owner) { _owner = owner; }
    void OnItemsChanged(const interop::VectorChangedEventArgs& e);
    void ReleaseAll();
    void EnsureRealized(int first, int last);
    void Realize(int index, RealizedItem& slot);
    void Recycle(RealizedItem& slot);

    ItemsControl* _owner = nullptr;
    std::deque<RealizedItem> _slots;
    std::vector<UIElementPtr> _pool;
    int _first = 0;
    int _firstVisible = -1;
    int _lastVisible = -1;
    bool _cellKnown = false;
    Size _cell;
    Size _probe;
    double _cellAcross = -1; // the across size the cell was measured for (stack panels)
    uint32_t _perLine = 1;
    Size _finalSize;
    std::weak_ptr<ScrollViewer> _scrollViewer;
};

// A vertical (or horizontal) list of items of the height (width) of the first realized container.
class ItemsStackPanel : public VirtualizingItemsPanel {
public:
    ItemsStackPanel();
    static const DependencyProperty* OrientationProperty();
    controls::Orientation Orientation() const;
    void Orientation(controls::Orientation value);

protected:
    bool IsVerticalScrolling() const override { return Orientation() == controls::Orientation::Vertical; }
    Size ContainerConstraint(Size available) const override;
    Size CellSize(Size available, Size probe) const override;
    uint32_t PerLine(Size, Size) const override { return 1; }
};

// Items in cells of ItemWidth x ItemHeight (the first container's desired size where NaN). With
// Orientation Horizontal the cells fill rows left to right and the panel scrolls vertically; with
// Vertical they fill columns top to bottom and it scrolls horizontally. MaximumRowsOrColumns
// (-1: as many as fit) limits the cells per row (column).
class ItemsWrapGrid : public VirtualizingItemsPanel {
public:
    ItemsWrapGrid();
    static const DependencyProperty* OrientationProperty();
    static const DependencyProperty* ItemWidthProperty();
    static const DependencyProperty* ItemHeightProperty();
    static const DependencyProperty* MaximumRowsOrColumnsProperty();
    controls::Orientation Orientation() const;
    void Orientation(controls::Orientation value);
    double ItemWidth() const;
    void ItemWidth(double value);
    double ItemHeight() const;
    void ItemHeight(double value);
    int MaximumRowsOrColumns() const;
    void MaximumRowsOrColumns(int value);

protected:
    bool IsVerticalScrolling() const override { return Orientation() == controls::Orientation::Horizontal; }
    Size ContainerConstraint(Size available) const override;
    Size CellSize(Size available, Size probe) const override;
    uint32_t PerLine(Size available, Size cell) const override;
};

class ItemsControl : public Control {
public:
    ItemsControl();
    ~ItemsControl() override;

    static const DependencyProperty* ItemsSourceProperty();
    static const DependencyProperty* ItemTemplateProperty();
    static const DependencyProperty* ItemTemplateSelectorProperty();
    static const DependencyProperty* ItemsPanelProperty();
    static const DependencyProperty* ItemContainerStyleProperty();

    // The items shown: ItemsSource when it is set, else the control's own collection.
    interop::IObservableVector& Items() const { return _source ? *_source : *_ownItems; }
    // A boxed IObservableVector (an ObservableCollection), or empty for the own Items.
    QVariant ItemsSource() const;
    void ItemsSource(const QVariant& value);
    void ItemsSource(const interop::IObservableVectorPtr& source) { ItemsSource(Box(source)); }
    DataTemplatePtr ItemTemplate() const;
    void ItemTemplate(const DataTemplatePtr& value);
    DataTemplateSelectorPtr ItemTemplateSelector() const;
    void ItemTemplateSelector(const DataTemplateSelectorPtr& value);
    ItemsPanelTemplatePtr ItemsPanel() const;
    void ItemsPanel(const ItemsPanelTemplatePtr& value);
    StylePtr ItemContainerStyle() const;
    void ItemContainerStyle(const StylePtr& value);

    // The panel made from ItemsPanel (made on first use).
    std::shared_ptr<Panel> ItemsPanelRoot();

    // Realized containers and their items; null / invalid / -1 when not realized.
    UIElementPtr ContainerFromItem(const QVariant& item) const;
    QVariant ItemFromContainer(const UIElementPtr& container) const;
    UIElementPtr ContainerFromIndex(int index) const;
    int IndexFromContainer(const UIElementPtr& container) const;
    // Calls `f` with the index, container and item of every realized container.
    void ForEachRealized(const std::function<void(int, const RealizedItem&)>& f) const;

    // The items control whose container `element` is, or null.
    static ItemsControl* ItemsControlFromItemContainer(const UIElement* element);

protected:
    virtual UIElementPtr GetContainerForItemOverride();
    virtual bool IsItemItsOwnContainerOverride(const QVariant& item);
    virtual void PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item);
    virtual void ClearContainerForItemOverride(const UIElementPtr& element, const QVariant& item);
    // After the items changed (the containers have followed already).
    virtual void OnItemsChanged(const interop::VectorChangedEventArgs& e);
    // The panel used when ItemsPanel is not set.
    virtual std::shared_ptr<Panel> CreateDefaultItemsPanel();
    // The control's tree around the panel (the panel itself here; a ScrollViewer around it for lists).
    virtual UIElementPtr WrapItemsPanel(const std::shared_ptr<Panel>& panel);
    // The template the item's content is made from, or null to show the item itself.
    DataTemplatePtr TemplateFor(const QVariant& item, const UIElementPtr& container);

    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;

    VirtualizingItemsPanel* VirtualPanel() const { return _virtualPanel; }
    void EnsureItemsHost();

private:
    friend class VirtualizingItemsPanel;
    static const DependencyProperty* RegisterHostProperty(const char* name);
    void AttachSource(interop::IObservableVector* vector);
    void OnVectorChanged(const interop::VectorChangedEventArgs& e);
    void RebuildItemsHost();
    void ReleasePlain();
    void RealizePlain(uint32_t index, RealizedItem& slot);
    void ClearPlain(RealizedItem& slot);

    interop::ObservableCollectionPtr _ownItems;
    interop::IObservableVectorPtr _source;
    interop::IObservableVector* _subscribed = nullptr;
    EventToken _vectorToken;
    std::shared_ptr<Panel> _panel;
    VirtualizingItemsPanel* _virtualPanel = nullptr;
    UIElementPtr _hostRoot;
    std::vector<RealizedItem> _plain;
};

using ItemsControlPtr = std::shared_ptr<ItemsControl>;

} // namespace platform::xaml::controls

#pragma once
// ListViewBase and its lists: ListView (a vertical ItemsStackPanel of ListViewItems) and GridView
// (an ItemsWrapGrid of GridViewItems filling rows), each in a ScrollViewer named "ScrollViewer".
//
// Selection modes: None (clicks may raise ItemClick, nothing is selected), Single, Multiple (a
// click or Space toggles; check boxes when IsMultiSelectCheckBoxEnabled) and Extended (a click
// selects one item, Ctrl+click toggles, Shift+click selects the range from the anchor). Arrow keys,
// Home/End and PageUp/PageDown move through the items (selecting in Single and Extended; Shift
// extends a range, Ctrl only moves), Ctrl+A selects all. SelectedItems is an observable view of
// the selection; SelectRange, DeselectRange and SelectAll work on index ranges and cost nothing
// per item beyond reporting the change.
//
// Drag of items: with CanDragItems, a press on an item followed by a move beyond the system's drag
// distance raises DragItemsStarting with the dragged items (the selection when the pressed item
// is selected, else that item) and an empty DataPackage for the handlers to fill; unless a
// handler cancels, the package is then dragged out (DoDragDrop, DragDrop.h) and
// DragItemsCompleted tells what the target did (None for a cancelled drag).
#include "platform/datatransfer/DataPackage.h"
#include "platform/xaml/controls/ScrollViewer.h"
#include "platform/xaml/controls/Selector.h"

#include <optional>

namespace platform::xaml::controls {

enum class ListViewSelectionMode { None = 0, Single = 1, Multiple = 2, Extended = 3 };
enum class ScrollIntoViewAlignment { Default = 0, Leading = 1 };

class ItemClickEventArgs : public RoutedEventArgs {
public:
    explicit ItemClickEventArgs(QVariant item) : _item(std::move(item)) {}
    const QVariant& ClickedItem() const { return _item; }

private:
    QVariant _item;
};

class DragItemsStartingEventArgs : public RoutedEventArgs {
public:
    DragItemsStartingEventArgs(std::vector<QVariant> items, applicationmodel::datatransfer::DataPackagePtr data)
        : _items(std::move(items)), _data(std::move(data))
    {
    }
    const std::vector<QVariant>& Items() const { return _items; }
    const applicationmodel::datatransfer::DataPackagePtr& Data() const { return _data; }
    bool Cancel() const { return _cancel; }
    void Cancel(bool value) { _cancel = value; }

private:
    std::vector<QVariant> _items;
    applicationmodel::datatransfer::DataPackagePtr _data;
    bool _cancel = false;
};

class DragItemsCompletedEventArgs {
public:
    DragItemsCompletedEventArgs(std::vector<QVariant> items, applicationmodel::datatransfer::DataPackageOperation result)
        : _items(std::move(items)), _result(result)
    {
    }
    const std::vector<QVariant>& Items() const { return _items; }
    applicationmodel::datatransfer::DataPackageOperation DropResult() const { return _result; }

private:
    std::vector<QVariant> _items;
    applicationmodel::datatransfer::DataPackageOperation _result;
};

class ListViewBase : public primitives::Selector {
public:
    ~ListViewBase() override;

    static const DependencyProperty* SelectionModeProperty();
    static const DependencyProperty* IsItemClickEnabledProperty();
    static const DependencyProperty* IsMultiSelectCheckBoxEnabledProperty();
    static const DependencyProperty* CanDragItemsProperty();

    ListViewSelectionMode SelectionMode() const;
    void SelectionMode(ListViewSelectionMode value);
    bool IsItemClickEnabled() const;
    void IsItemClickEnabled(bool value);
    bool IsMultiSelectCheckBoxEnabled() const;
    void IsMultiSelectCheckBoxEnabled(bool value);
    bool CanDragItems() const;
    void CanDragItems(bool value);

    // The selected items in index order. Appending an item selects it, removing one deselects it.
    interop::IObservableVector& SelectedItems();
    void SelectRange(const ItemIndexRange& range);
    void DeselectRange(const ItemIndexRange& range);
    void SelectAll();

    // Scrolls so the item is in view: the least scroll (Default) or at the top (Leading).
    void ScrollIntoView(const QVariant& item, ScrollIntoViewAlignment alignment = ScrollIntoViewAlignment::Default);
    void ScrollIndexIntoView(int index, ScrollIntoViewAlignment alignment = ScrollIntoViewAlignment::Default);
    // The list's scroll viewer (made with the list's tree on first use).
    std::shared_ptr<ScrollViewer> ScrollViewerPart();
    // The item keyboard navigation is at (-1 before any).
    int FocusedIndex() const { return _focusedIndex; }
    int AnchorIndex() const { return _anchorIndex; }

    Event<const InspectablePtr&, const ItemClickEventArgs&> ItemClick;
    Event<const InspectablePtr&, DragItemsStartingEventArgs&> DragItemsStarting;
    Event<const InspectablePtr&, const DragItemsCompletedEventArgs&> DragItemsCompleted;

    void Render(QPainter& painter) override;

protected:
    ListViewBase();

    UIElementPtr WrapItemsPanel(const std::shared_ptr<Panel>& panel) override;
    bool AllowsMultiple() const override;
    bool ShowsCheckBoxes() const override;
    void OnSelectionCommitted(const SelectionModel& previous) override;
    void OnIndexesShifted(int index, int delta) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnItemTapped(primitives::SelectorItem& item, input::TappedRoutedEventArgs& e) override;
    void OnItemPointerPressed(primitives::SelectorItem& item, input::PointerRoutedEventArgs& e) override;
    void OnItemPointerMoved(primitives::SelectorItem& item, input::PointerRoutedEventArgs& e) override;
    void OnItemPointerReleased(primitives::SelectorItem& item, input::PointerRoutedEventArgs& e) override;
    void OnItemKeyDown(primitives::SelectorItem& item, input::KeyRoutedEventArgs& e) override;
    void PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item) override;
    // Configures the list's scroll viewer (bars and directions).
    virtual void ConfigureScrollViewer(ScrollViewer& viewer) const;
    // Makes `index` the item keyboard navigation is at and moves the focus rectangle there,
    // without focusing anything (for subclasses that focus the container themselves).
    void SetFocusedIndex(int index);

private:
    class SelectedItemsView;
    friend class SelectedItemsView;
    void OnSelectionModeChanged(ListViewSelectionMode old, ListViewSelectionMode now);
    // Handles a navigation or selection key from `from` (-1: the list itself); true when taken.
    bool HandleKey(int from, input::KeyRoutedEventArgs& e);
    int TargetIndex(int from, system::VirtualKey key) const;
    void MoveFocusTo(int index);
    bool KeyDown(system::VirtualKey key) const;

    std::shared_ptr<SelectedItemsView> _selectedItems;
    std::shared_ptr<ScrollViewer> _scrollViewer;
    int _focusedIndex = -1;
    int _anchorIndex = -1;
    struct DragCandidate {
        int Index;
        Point Start;
    };
    std::optional<DragCandidate> _drag;
    bool _dragStarted = false;
};

class ListViewItem : public primitives::SelectorItem {
public:
    ListViewItem();
};

class GridViewItem : public primitives::SelectorItem {
public:
    GridViewItem();

protected:
    bool CheckBoxInCorner() const override { return true; }
    bool SelectionBorder() const override { return true; }
};

class ListView : public ListViewBase {
public:
    ListView();

protected:
    UIElementPtr GetContainerForItemOverride() override;
    bool IsItemItsOwnContainerOverride(const QVariant& item) override;
    std::shared_ptr<Panel> CreateDefaultItemsPanel() override;
};

class GridView : public ListViewBase {
public:
    GridView();

protected:
    UIElementPtr GetContainerForItemOverride() override;
    bool IsItemItsOwnContainerOverride(const QVariant& item) override;
    std::shared_ptr<Panel> CreateDefaultItemsPanel() override;
};

} // namespace platform::xaml::controls

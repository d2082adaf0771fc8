#pragma once
// Selector: an items control whose items can be selected. The selection belongs to the items (by
// index, kept as ranges and moved along with insertions and removals), not to the containers: a
// container shows the state of whatever item it is prepared for (SelectorItem::IsSelected).
// SelectedIndex is the first selected item (or the one most recently chosen while it stays
// selected), SelectedItem its item; SelectionChanged reports the items added and removed.
#include "platform/xaml/controls/ItemsControl.h"
#include "platform/xaml/controls/SelectionChangedEventArgs.h"
#include "platform/xaml/controls/SelectionModel.h"

#include <vector>

namespace platform::xaml::controls {

namespace primitives {

class Selector;
class SelectorItem;

// Paints what a container shows over its content: the selection border, the check box and the
// focus rectangle. It takes no pointer input.
class SelectorItemOverlay : public FrameworkElement {
public:
    explicit SelectorItemOverlay(SelectorItem& owner);
    void Render(QPainter& painter) override;

private:
    SelectorItem* _owner;
};

// The container of a selectable item: paints its selected, pointer-over and pressed states and
// hands clicks, keys and pointer moves to its selector.
class SelectorItem : public ContentControl {
public:
    SelectorItem();
    // An item of a list to assistive technology, named by what it shows.
    int AccessibleRole() const override { return 0x22; /* QAccessible::ListItem */ }
    QString AccessibleName() const override
    {
        if (ContentElement())
            return ContentElement()->AccessibleName().isEmpty() ? Content().toString() : ContentElement()->AccessibleName();
        return Content().toString();
    }
    static const DependencyProperty* IsSelectedProperty();
    bool IsSelected() const;
    void IsSelected(bool value);

    bool IsPointerOver() const { return _pointerOver; }
    bool IsPressed() const { return _pressed; }
    // Set by the list on the item that keyboard navigation is at; painted as a focus rectangle.
    bool ShowsFocusVisual() const { return _focusVisual; }
    void ShowsFocusVisual(bool value);
    // The selector whose container this is, or null.
    Selector* Owner() const;

    void Render(QPainter& painter) override;
    // Paints the parts over the content (called by the overlay with the same coordinates).
    void RenderOverlay(QPainter& painter);

protected:
    Size MeasureOverride(Size available) override;
    Size ArrangeOverride(Size finalSize) override;
    void OnContentChanged(const QVariant& oldContent, const QVariant& newContent) override;
    void OnContentTemplateChanged(const DataTemplatePtr& oldTemplate, const DataTemplatePtr& newTemplate) override;
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;
    void OnTapped(input::TappedRoutedEventArgs& e) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    Thickness ChromeThickness() const override;

    // Whether a selection check box is shown (a list in Multiple mode with check boxes enabled).
    bool ShowsCheckBox() const;
    // Where the check box goes: at the left, beside the content (lists), or in the top-right
    // corner over it (grids).
    virtual bool CheckBoxInCorner() const { return false; }
    // Lists mark the selection with a bar at the left edge, grids with a border.
    virtual bool SelectionBorder() const { return false; }
    virtual bool PaintsSelection() const { return true; }

private:
    friend class Selector;
    void SetStateFromOwner(bool selected, bool checkBox);
    void InvalidateChrome();
    void KeepOverlayOnTop();

    std::shared_ptr<SelectorItemOverlay> _overlay;
    bool _syncing = false;
    bool _pointerOver = false;
    bool _pressed = false;
    bool _focusVisual = false;
    bool _checkBox = false;
};

class Selector : public ItemsControl {
public:
    // A list to assistive technology; its items are its containers.
    int AccessibleRole() const override { return 0x21; /* QAccessible::List */ }
    static const DependencyProperty* SelectedIndexProperty();
    static const DependencyProperty* SelectedItemProperty();

    int SelectedIndex() const;
    void SelectedIndex(int value);
    QVariant SelectedItem() const;
    void SelectedItem(const QVariant& value);
    bool IsIndexSelected(int index) const { return _selection.Contains(index); }
    const SelectionModel& Selection() const { return _selection; }

    Event<const InspectablePtr&, const SelectionChangedEventArgs&> SelectionChanged;

protected:
    Selector();

    // Makes `next` the selection: updates SelectedIndex/SelectedItem and the realized containers,
    // then raises SelectionChanged when items were added or removed. `chosen` becomes
    // SelectedIndex when it is selected.
    void CommitSelection(SelectionModel next, int chosen = -1);
    // Whether several items can be selected at once.
    virtual bool AllowsMultiple() const { return false; }
    // Whether the containers show selection check boxes.
    virtual bool ShowsCheckBoxes() const { return false; }
    // After a committed change, before SelectionChanged is raised.
    virtual void OnSelectionCommitted(const SelectionModel& previous) { (void)previous; }
    // Indexes the subclass tracks (anchor, focus) follow insertions and removals through this.
    virtual void OnIndexesShifted(int index, int delta) { (void)index, (void)delta; }
    void RefreshContainerStates();

    void PrepareContainerForItemOverride(const UIElementPtr& element, const QVariant& item) override;
    void OnItemsChanged(const interop::VectorChangedEventArgs& e) override;

    // Input of the containers, forwarded by SelectorItem.
    virtual void OnItemIsSelectedChanged(SelectorItem& item, bool selected);
    virtual void OnItemTapped(SelectorItem&, input::TappedRoutedEventArgs&) {}
    virtual void OnItemPointerPressed(SelectorItem&, input::PointerRoutedEventArgs&) {}
    virtual void OnItemPointerMoved(SelectorItem&, input::PointerRoutedEventArgs&) {}
    virtual void OnItemPointerReleased(SelectorItem&, input::PointerRoutedEventArgs&) {}
    virtual void OnItemKeyDown(SelectorItem&, input::KeyRoutedEventArgs&) {}

    // The items of the given runs, in order.
    std::vector<QVariant> ItemsOf(const std::vector<SelectionModel::Run>& runs) const;

private:
    friend class SelectorItem;
    void SetSelectionProperties(int index);

    SelectionModel _selection;
    bool _updatingProperties = false;
};

} // namespace primitives
} // namespace platform::xaml::controls

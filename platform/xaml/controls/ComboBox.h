#pragma once
// ComboBox: a drop-down choice among texts. ItemsSource holds the choices (a QStringList, or a
// QVariantList whose entries read as texts); SelectedItem and SelectedIndex follow each other;
// SelectionChanged is raised whenever the selection changes, by the user or by code.
#include "platform/xaml/controls/Control.h"

#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace platform::xaml::controls {

class SelectionChangedEventArgs : public RoutedEventArgs {
public:
    SelectionChangedEventArgs(QVariantList removedItems, QVariantList addedItems)
        : _removed(std::move(removedItems)), _added(std::move(addedItems))
    {
    }
    const QVariantList& RemovedItems() const { return _removed; }
    const QVariantList& AddedItems() const { return _added; }

private:
    QVariantList _removed;
    QVariantList _added;
};

namespace primitives {
class Popup;
}

class ComboBox : public Control {
public:
    ComboBox();
    ~ComboBox() override;

    static const DependencyProperty* ItemsSourceProperty();
    static const DependencyProperty* SelectedItemProperty();
    static const DependencyProperty* SelectedIndexProperty();
    static const DependencyProperty* PlaceholderTextProperty();

    QVariant ItemsSource() const;
    void ItemsSource(const QVariant& value);
    // The texts of ItemsSource as shown.
    QStringList Items() const { return _items; }
    // The selected text; invalid when nothing is selected. A value that is not one of the
    // items is kept and selected as soon as the items contain it (so the order in which the
    // two are set does not matter).
    QVariant SelectedItem() const;
    void SelectedItem(const QVariant& value);
    // -1 when nothing is selected.
    int SelectedIndex() const;
    void SelectedIndex(int value);
    QString PlaceholderText() const;
    void PlaceholderText(const QString& value);
    // What the closed box shows: the selected text, else the placeholder.
    QString DisplayedText() const;

    Event<const InspectablePtr&, const SelectionChangedEventArgs&> SelectionChanged;
    Event<const InspectablePtr&, const InspectablePtr&> DropDownOpened;
    Event<const InspectablePtr&, const InspectablePtr&> DropDownClosed;

    // Opens or closes the drop-down list (placed under the box, or above it near the window's
    // bottom edge); choosing an entry selects it and closes the list.
    void IsDropDownOpen(bool open);
    bool IsDropDownOpen() const;
    // The list's entry `index` in window coordinates while the list is open (empty otherwise).
    Rect DropDownItemBounds(int index) const;

    void Render(QPainter& painter) override;
    int AccessibleRole() const override;
    QString AccessibleName() const override;

protected:
    Size MeasureOverride(Size available) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;
    void OnPointerPressed(input::PointerRoutedEventArgs& e) override;
    void OnPointerReleased(input::PointerRoutedEventArgs& e) override;

private:
    class DropDown;
    friend class DropDown;
    void SyncSelection();
    void Choose(int index);

    QStringList _items;
    QVariant _lastSelected; // the item selected when SelectionChanged was last raised
    bool _syncing = false;
    std::shared_ptr<primitives::Popup> _popup;
    std::shared_ptr<DropDown> _dropDown;
};

} // namespace platform::xaml::controls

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

    Event<const InspectablePtr&, const SelectionChangedEventArgs&> SelectionChanged;

    // Opens the drop-down list.
    void IsDropDownOpen(bool open);

protected:
    Size MeasureOverride(Size available) override;
    void OnDependencyPropertyChanged(const DependencyPropertyChangedEventArgs& args) override;
    void UpdatePeerLook() override;
    // The keys the box acts on itself (moving the selection, opening the list, finding an item by
    // its first letter) are marked handled for the route and still given to the box, so a
    // container's own key handling (a dialog's focus cycling) never takes them away.
    void OnKeyDown(input::KeyRoutedEventArgs& e) override;

private:
    void RefillPeer();
    void SyncSelection();

    QStringList _items;
    QVariant _lastSelected; // the item selected when SelectionChanged was last raised
    bool _syncing = false;
};

} // namespace platform::xaml::controls

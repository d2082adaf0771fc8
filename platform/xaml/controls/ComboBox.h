#pragma once
// ComboBox: a drop-down choice. ItemsSource holds the choices: a QStringList, a QVariantList, or
// a boxed observable vector (followed as it changes), of texts or of objects. An object shows as
// its DisplayMemberPath (a dotted path of its dependency properties or of the names its
// ICustomPropertyProvider answers), a plain value as its text. SelectedItem, SelectedIndex and
// SelectedValue (the item's SelectedValuePath, or the item itself) follow each other;
// SelectionChanged is raised whenever the selection changes, by the user or by code.
#include "platform/xaml/controls/Control.h"
#include "platform/xaml/controls/SelectionChangedEventArgs.h"
#include "platform/xaml/interop/ObservableCollection.h"

#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace platform::xaml::controls {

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
    static const DependencyProperty* DisplayMemberPathProperty();
    static const DependencyProperty* SelectedValuePathProperty();
    static const DependencyProperty* SelectedValueProperty();

    QVariant ItemsSource() const;
    void ItemsSource(const QVariant& value);
    // The texts of ItemsSource as shown.
    QStringList Items() const { return _items; }
    // The items of ItemsSource themselves.
    const QVariantList& ItemValues() const { return _values; }
    // The selected item; invalid when nothing is selected. A value that is not one of the
    // items is kept and selected as soon as the items contain it (so the order in which the
    // two are set does not matter). Objects match by identity; a text also matches the item
    // shown with that text.
    QVariant SelectedItem() const;
    void SelectedItem(const QVariant& value);
    // -1 when nothing is selected.
    int SelectedIndex() const;
    void SelectedIndex(int value);
    QString PlaceholderText() const;
    void PlaceholderText(const QString& value);
    // The path of the text an object item shows as (empty: the item's own text).
    QString DisplayMemberPath() const;
    void DisplayMemberPath(const QString& value);
    // The path of the value SelectedValue reads from the selected item (empty: the item).
    QString SelectedValuePath() const;
    void SelectedValuePath(const QString& value);
    // The selected item's value; setting it selects the first item with that value (kept, like
    // SelectedItem, until the items contain one). Invalid when nothing is selected.
    QVariant SelectedValue() const;
    void SelectedValue(const QVariant& value);
    // The value of `path` read from `item` (the item itself for an empty path); invalid where a
    // step has no such property.
    static QVariant ReadMember(const QVariant& item, const QString& path);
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
    void ReadItems();
    void FollowSource(const interop::IObservableVectorPtr& vector);
    int FindItem(const QVariant& item) const;
    int FindValue(const QVariant& value) const;
    QVariant ValueAt(int index) const;

    QStringList _items;
    QVariantList _values;
    std::weak_ptr<interop::IObservableVector> _followed;
    EventToken _followToken;
    QVariant _lastSelected; // the item selected when SelectionChanged was last raised
    bool _syncing = false;
    std::shared_ptr<primitives::Popup> _popup;
    std::shared_ptr<DropDown> _dropDown;
};

} // namespace platform::xaml::controls

/*
 * Keeps a list of variant items and tells listeners about each change after it has been made. The
 * interface supplies slower defaults built on Size and GetAt, which the collection partly replaces
 * with direct access to its vector. Mutators check the index first, so a rejected call changes
 * nothing and raises nothing.
 */
#include "platform/xaml/interop/ObservableCollection.h"

#include "platform/foundation/Error.h"

namespace platform::xaml::interop {

bool SameItem(const QVariant& a, const QVariant& b)
{
    // Objects compare by identity, and an object never equals a plain value.
    if (HoldsObject(a) || HoldsObject(b))
        return HoldsObject(a) && HoldsObject(b) && a.value<InspectablePtr>() == b.value<InspectablePtr>();
    return a == b;
}

// Leaves index untouched when nothing matches.
bool IObservableVector::IndexOf(const QVariant& item, uint32_t& index) const
{
    const uint32_t n = Size();
    for (uint32_t i = 0; i < n; ++i)
        if (SameItem(GetAt(i), item)) {
            index = i;
            return true;
        }
    return false;
}

void IObservableVector::RemoveAtEnd()
{
    // Without this check, Size() - 1 on an empty list would wrap to 4294967295.
    if (Size() == 0)
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    RemoveAt(Size() - 1);
}

std::vector<QVariant> IObservableVector::GetMany() const
{
    std::vector<QVariant> all;
    const uint32_t n = Size();
    all.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
        all.push_back(GetAt(i));
    return all;
}

QVariant ObservableCollection::GetAt(uint32_t index) const
{
    if (index >= _items.size())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    return _items[index];
}

bool ObservableCollection::IndexOf(const QVariant& item, uint32_t& index) const
{
    for (size_t i = 0; i < _items.size(); ++i)
        if (SameItem(_items[i], item)) {
            index = uint32_t(i);
            return true;
        }
    return false;
}

void ObservableCollection::SetAt(uint32_t index, const QVariant& item)
{
    if (index >= _items.size())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    _items[index] = item;
    Raise(CollectionChange::ItemChanged, index);
}

void ObservableCollection::InsertAt(uint32_t index, const QVariant& item)
{
    // An index equal to the size is allowed and appends.
    if (index > _items.size())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    _items.insert(_items.begin() + index, item);
    Raise(CollectionChange::ItemInserted, index);
}

void ObservableCollection::Append(const QVariant& item)
{
    _items.push_back(item);
    Raise(CollectionChange::ItemInserted, uint32_t(_items.size() - 1));
}

void ObservableCollection::RemoveAt(uint32_t index)
{
    if (index >= _items.size())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    _items.erase(_items.begin() + index);
    Raise(CollectionChange::ItemRemoved, index);
}

void ObservableCollection::Clear()
{
    // Reset is raised even when the list was already empty.
    _items.clear();
    Raise(CollectionChange::Reset, 0);
}

void ObservableCollection::ReplaceAll(const std::vector<QVariant>& items)
{
    _items = items;
    Raise(CollectionChange::Reset, 0);
}

void ObservableCollection::Move(uint32_t from, uint32_t to)
{
    if (from >= _items.size() || to >= _items.size())
        throw ArgumentOutOfRangeException(QStringLiteral("index"));
    if (from == to)
        return;
    // The target is the item's index in the finished list. Moving 1 to 3 in A B C D first gives A
    // C D, then A C D B. Listeners to the removal see the list one item short.
    QVariant item = std::move(_items[from]);
    _items.erase(_items.begin() + from);
    Raise(CollectionChange::ItemRemoved, from);
    _items.insert(_items.begin() + to, std::move(item));
    Raise(CollectionChange::ItemInserted, to);
}

void ObservableCollection::Raise(CollectionChange change, uint32_t index)
{
    VectorChanged.Raise(this, VectorChangedEventArgs(change, index));
}

} // namespace platform::xaml::interop

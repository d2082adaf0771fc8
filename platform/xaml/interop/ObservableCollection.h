#pragma once
// Observable item sources: IObservableVector (a vector of QVariant items that reports every change
// with its kind and index) and ObservableCollection, the plain one a view model fills. Item controls
// read their items through IObservableVector and follow its VectorChanged event.
#include "platform/foundation/Event.h"
#include "platform/xaml/Inspectable.h"

#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::xaml::interop {

enum class CollectionChange { Reset = 0, ItemInserted = 1, ItemRemoved = 2, ItemChanged = 3 };

class VectorChangedEventArgs {
public:
    VectorChangedEventArgs(interop::CollectionChange change, uint32_t index) : _change(change), _index(index) {}
    interop::CollectionChange CollectionChange() const { return _change; }
    // The index of the inserted, removed or changed item; 0 for Reset.
    uint32_t Index() const { return _index; }

private:
    interop::CollectionChange _change;
    uint32_t _index;
};

class IObservableVector : public virtual IInspectable {
public:
    virtual uint32_t Size() const = 0;
    // The item at `index`; raises ArgumentOutOfRangeException beyond the end.
    virtual QVariant GetAt(uint32_t index) const = 0;
    // The first index holding `item`; false when no item equals it.
    virtual bool IndexOf(const QVariant& item, uint32_t& index) const;
    virtual void SetAt(uint32_t index, const QVariant& item) = 0;
    virtual void InsertAt(uint32_t index, const QVariant& item) = 0;
    virtual void RemoveAt(uint32_t index) = 0;
    virtual void Append(const QVariant& item) { InsertAt(Size(), item); }
    virtual void RemoveAtEnd();
    virtual void Clear() = 0;
    // Replaces every item at once, reported as one Reset.
    virtual void ReplaceAll(const std::vector<QVariant>& items) = 0;
    // All items, in order.
    virtual std::vector<QVariant> GetMany() const;

    // Raised after each change: inserted, removed or changed at an index, or Reset.
    Event<IObservableVector*, const VectorChangedEventArgs&> VectorChanged;
};

using IObservableVectorPtr = std::shared_ptr<IObservableVector>;

// Items compare equal when they hold the same shared object, or equal plain values.
bool SameItem(const QVariant& a, const QVariant& b);

class ObservableCollection : public IObservableVector {
public:
    ObservableCollection() = default;
    explicit ObservableCollection(std::vector<QVariant> items) : _items(std::move(items)) {}

    uint32_t Size() const override { return uint32_t(_items.size()); }
    QVariant GetAt(uint32_t index) const override;
    bool IndexOf(const QVariant& item, uint32_t& index) const override;
    void SetAt(uint32_t index, const QVariant& item) override;
    void InsertAt(uint32_t index, const QVariant& item) override;
    void RemoveAt(uint32_t index) override;
    void Append(const QVariant& item) override;
    void Clear() override;
    void ReplaceAll(const std::vector<QVariant>& items) override;
    std::vector<QVariant> GetMany() const override { return _items; }
    // Moves the item at `from` to `to`, reported as a removal and an insertion.
    void Move(uint32_t from, uint32_t to);

private:
    void Raise(CollectionChange change, uint32_t index);
    std::vector<QVariant> _items;
};

using ObservableCollectionPtr = std::shared_ptr<ObservableCollection>;

} // namespace platform::xaml::interop

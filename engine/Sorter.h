#pragma once
// Sorting a folder's entry list in place with a "goes before" comparer.
#include "engine/ArchiveItems.h"

#include <memory>

namespace vestrel {

class IComparer {
public:
    virtual ~IComparer() = default;
    // True when `x` goes before `y`.
    virtual bool Compare(const IArchiveItemPtr& x, const IArchiveItemPtr& y) = 0;
};

class Sorter {
public:
    Sorter() = default;
    // Reorders `items` in place. Stable: entries of which neither goes before the other keep their
    // order. Safe with any comparer, also one that is not a strict ordering or that throws (the list
    // then keeps a permutation of its entries and the exception reaches the caller). Without a
    // comparer: folders first, then by name (case-insensitive, then exact).
    void Sort(const std::shared_ptr<ItemList>& items, const std::shared_ptr<IComparer>& comparer) const;
    void Sort(ItemList& items, const std::shared_ptr<IComparer>& comparer) const;
};

} // namespace vestrel

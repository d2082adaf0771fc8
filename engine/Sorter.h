#pragma once
// Sorting a folder's entry list in place with a "goes before" comparer.
#include "engine/ArchiveItems.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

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

    // The merge sort behind Sort, for values of any kind: `before(a, b)` tells whether a goes
    // before b. The same comparisons in the same sequence as Sort makes, so values that stand
    // for entries (keys worked out beforehand, say) end in the order Sort gives the entries,
    // whatever the comparison answers. On an exception `values` is left as it was.
    template <typename T, typename Before>
    static void MergeSort(std::vector<T>& values, Before&& before)
    {
        const size_t n = values.size();
        if (n < 2)
            return;
        std::vector<T> a = values;
        std::vector<T> b(n);
        // Bottom-up: every index stays in range whatever the comparison answers, so one that is
        // not a strict weak ordering only gives an odd order, never a crash.
        for (size_t width = 1; width < n; width *= 2) {
            for (size_t lo = 0; lo < n; lo += 2 * width) {
                const size_t mid = std::min(lo + width, n);
                const size_t hi = std::min(lo + 2 * width, n);
                size_t i = lo, j = mid, k = lo;
                while (i < mid && j < hi) {
                    // Take from the right only when it strictly goes first: equal values keep order.
                    if (before(a[j], a[i]))
                        b[k++] = a[j++];
                    else
                        b[k++] = a[i++];
                }
                while (i < mid)
                    b[k++] = a[i++];
                while (j < hi)
                    b[k++] = a[j++];
            }
            a.swap(b);
        }
        values.swap(a);
    }
};

} // namespace vestrel

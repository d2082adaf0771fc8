#include "engine/Sorter.h"

#include <algorithm>
#include <functional>

namespace vestrel {

namespace {

bool IsFolderEntry(const IArchiveItemPtr& item)
{
    if (!item)
        return false;
    if (auto p = item->Properties())
        return p->IsFolder();
    return true; // an entry without properties is a made-up folder
}

bool DefaultGoesBefore(const IArchiveItemPtr& x, const IArchiveItemPtr& y)
{
    const bool fx = IsFolderEntry(x), fy = IsFolderEntry(y);
    if (fx != fy)
        return fx;
    const QString nx = x ? x->Name() : QString();
    const QString ny = y ? y->Name() : QString();
    const int c = QString::compare(nx, ny, Qt::CaseInsensitive);
    if (c != 0)
        return c < 0;
    return nx < ny;
}

// Bottom-up merge sort. Every index stays in range whatever the comparer answers, so a comparer
// that is not a strict weak ordering only gives an odd order, never a crash; on an exception the
// list is left as it was.
void MergeSort(ItemList& items, const std::function<bool(const IArchiveItemPtr&, const IArchiveItemPtr&)>& before)
{
    const size_t n = items.size();
    if (n < 2)
        return;
    ItemList a = items;
    ItemList b(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // Take from the right only when it strictly goes first: equal entries keep order.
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
    items.swap(a);
}

} // namespace

void Sorter::Sort(ItemList& items, const std::shared_ptr<IComparer>& comparer) const
{
    if (comparer)
        MergeSort(items, [&](const IArchiveItemPtr& x, const IArchiveItemPtr& y) { return comparer->Compare(x, y); });
    else
        MergeSort(items, DefaultGoesBefore);
}

void Sorter::Sort(const std::shared_ptr<ItemList>& items, const std::shared_ptr<IComparer>& comparer) const
{
    if (items)
        Sort(*items, comparer);
}

} // namespace vestrel

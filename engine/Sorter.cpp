/*
 * Sorts a folder's entries in place through MergeSort, ordering by the caller's comparer or,
 * without one, by the default rule here.
 */
#include "engine/Sorter.h"

#include <algorithm>

namespace vestrel {

namespace {

bool IsFolderEntry(const IArchiveItemPtr& item)
{
    // A null entry sorts as a file with an empty name: after folders, before named files.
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
    // Names equal but for case still get a fixed order: "A.txt" precedes "a.txt", as 65 is below
    // 97.
    return nx < ny;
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

#pragma once
// The arguments of SelectionChanged, shared by the selectors (lists, grids, flip views) and the
// combo box: the items that became selected and those that stopped being selected.
#include "platform/xaml/RoutedEvents.h"

#include <QVariant>
#include <vector>

namespace platform::xaml::controls {

class SelectionChangedEventArgs : public RoutedEventArgs {
public:
    SelectionChangedEventArgs(std::vector<QVariant> added, std::vector<QVariant> removed)
        : _added(std::move(added)), _removed(std::move(removed))
    {
    }
    const std::vector<QVariant>& AddedItems() const { return _added; }
    const std::vector<QVariant>& RemovedItems() const { return _removed; }

private:
    std::vector<QVariant> _added;
    std::vector<QVariant> _removed;
};

} // namespace platform::xaml::controls

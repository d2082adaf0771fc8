#pragma once
// What the viewer page is navigated with: the item to show first and the items to page through.
#include "platform/xaml/Inspectable.h"
#include "workspace/DataItem.h"

#include <vector>

namespace workspace {

class NavigationData : public platform::IInspectable {
public:
    DataItemPtr SelectedItem;
    std::vector<DataItemPtr> Items;
};

} // namespace workspace

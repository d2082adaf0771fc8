#pragma once
// What the viewer page is navigated with: the entry to show first and the entries to page
// through, as the viewer knows them.
#include "viewer/ViewerPage.h"

namespace workspace {

using NavigationData = viewer::ViewerViewModel::NavigationData;

} // namespace workspace

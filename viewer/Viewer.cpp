/*
 * Hands installation on to ViewerPage, so callers need not include the page's header.
 */
#include "viewer/Viewer.h"

#include "viewer/ViewerPage.h"

namespace viewer {

void Install() { ViewerPage::Install(); }

} // namespace viewer

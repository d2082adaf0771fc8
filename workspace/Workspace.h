#pragma once
// Puts the archive workspace in place of the shell's stand-ins: the view-model locator makes the
// workspace's archive view model from then on, and the archive and search results pages are the
// workspace's. The application calls it once at start.
namespace workspace {

void Install();

} // namespace workspace

#pragma once
// Puts the file viewer in place of the shell's stand-in: from then on the shell's viewer page
// type makes the viewer's page. The application calls it once at start.
namespace viewer {

void Install();

} // namespace viewer

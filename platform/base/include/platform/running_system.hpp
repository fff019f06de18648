#pragma once

// The name of the system the program runs on ("linux", "windows"), as the
// installed desktop reports it in its facts. The desktop seam answers it
// from the moment a desktop is installed, so that code which only needs the
// name (the word tables pick their system row by it) asks here and links
// nothing of the desktop.

#include <string>

namespace platform {

// Empty while no desktop is installed.
std::string running_system();

// The desktop seam gives the function that answers `running_system` as it
// installs a desktop; the function answers empty once it is uninstalled.
void answer_running_system_with(std::string (*answer)());

}  // namespace platform

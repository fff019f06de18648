#pragma once

// The two folders the picker of never-recorded apps offers: the one that
// lists every installed app, where it starts, and the folder of programs
// installed by hand, as an extra place. A folder that is not there is the
// failure; the picker then goes on without it.

#include <string>

#include "platform/result.hpp"

namespace recorder::capture::element {

platform::Result<std::string> apps_folder_path();
platform::Result<std::string> program_files_item();

}  // namespace recorder::capture::element

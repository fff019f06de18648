#pragma once

// The empty file "setup-under-way" in the program's data folder: while it
// is there, every start is a setup start. Every failure of these helpers is
// ignored; the file system has the last word.

#include <filesystem>
#include <optional>
#include <string_view>

namespace recorder::startup {

// The data folder joined with "setup-under-way"; none when the system names
// no data folder.
std::optional<std::filesystem::path> setup_marker_path(std::string_view identifier);
// True when the marker's metadata can be read.
bool setup_under_way(std::string_view identifier);
// Creates the data folder and its parents as needed, then the empty marker.
void mark_setup_under_way(std::string_view identifier);
// Removes the marker; a missing one is no failure.
void clear_setup_marker(std::string_view identifier);

}  // namespace recorder::startup

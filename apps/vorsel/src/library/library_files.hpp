#pragma once

// The library's own files in the application-data folder, and the
// collections the guides of one store folder carry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::library {

// The whole file; none when it is missing, not a file or cannot be read.
std::optional<std::string> read_app_data_file(std::string_view name);
// Written through "<name>.part" and renamed over the file, the data folder
// made first; false on any failure (none named by the system included).
bool write_app_data_file(std::string_view name, std::string_view bytes);

// The guide's clipped collection; none when it has none or does not read.
std::optional<std::string> guide_collection(const std::filesystem::path& store, const std::string& id);
// The readable guides whose collection is exactly `name`, by folder name.
std::vector<std::string> guides_in_collection(const std::filesystem::path& store, const std::string& name);

}  // namespace vorsel::library

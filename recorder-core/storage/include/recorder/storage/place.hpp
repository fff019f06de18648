#pragma once

// Where the folder library is: "library-place.json" in the application-data
// folder, read afresh on every use so that nothing stale is ever answered.

#include <filesystem>
#include <optional>

#include "recorder/records/storage/error.hpp"

namespace recorder::storage {

inline constexpr std::string_view kLibraryPlaceFile = "library-place.json";

// StorageError 7 when the system names no application-data folder.
Stored<std::filesystem::path> library_place_path();
// The recorded folder when the file holds an object whose `folder` is an
// absolute path; none for anything else. Never fails.
std::optional<std::filesystem::path> library_folder_from_place();
// Records the folder, or forgets it (a missing file counts as forgotten).
StoredStatus write_library_place(const std::optional<std::filesystem::path>& folder);

}  // namespace recorder::storage

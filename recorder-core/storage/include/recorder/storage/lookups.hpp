#pragma once

// The read-only side of recording and guide folders, and the small helpers
// on frame files that the frame operations use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recorder/records/storage/error.hpp"
#include "recorder/storage/probe.hpp"

namespace recorder::storage {

struct FolderEntry {
  std::filesystem::path path;
  FolderProbe probe;
};
struct GuideFolderEntry {
  std::string id;
  FolderProbe probe;
};

// Id-named real folders with a Readable or Unreadable manifest, sorted by
// path bytes; empty when the folder cannot be listed.
std::vector<FolderEntry> list_folder_sorted(const std::filesystem::path& folder);
std::vector<GuideFolderEntry> list_guide_folders(const std::filesystem::path& library);
std::optional<FolderProbe> probe_guide_folder(const std::filesystem::path& library, std::string_view id);
// The manifest's last-write time in whole milliseconds since 1970 (rounded down).
std::optional<std::uint64_t> manifest_modified_ms(const std::filesystem::path& library, std::string_view id);
// (seq, uid) of every step and after entry; empty on any failure.
std::vector<std::pair<std::uint64_t, std::string>> read_guide_folder_manifest(const std::filesystem::path& library,
                                                                               std::string_view id);
std::optional<std::filesystem::path> resolve_frame_in_folder(const std::filesystem::path& base, std::string_view id,
                                                             std::string_view name);
std::optional<std::string> read_plain_frame_in_folder(const std::filesystem::path& folder,
                                                      const std::filesystem::path& path);
std::optional<std::filesystem::path> plain_frame_of_path(const std::filesystem::path& path);
// None when `plain` is no plain frame name.
std::optional<std::string> covered_frame_name(std::string_view plain, std::uint32_t cover);
Stored<std::vector<std::filesystem::path>> covered_variants_of_frame(
    const std::filesystem::path& folder, const std::filesystem::path& plain,
    const std::optional<std::filesystem::path>& leave_out = std::nullopt);
// A file already gone counts as removed.
StoredStatus remove_frame_file(const std::filesystem::path& path);

}  // namespace recorder::storage

#include "recorder/storage/lookups.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "listing.hpp"
#include "platform/system/files.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/edits.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace recorder::storage {

std::vector<FolderEntry> list_folder_sorted(const std::filesystem::path& folder) {
  auto listing = detail::list_folder(folder);
  std::vector<FolderEntry> out;
  if (listing.error) return out;
  for (const auto& entry : listing.entries) {
    if (!is_id(entry.text) || !detail::is_real_folder(entry)) continue;
    FolderProbe state = probe_folder_manifest(entry.path);
    if (std::holds_alternative<probe::Readable>(state) || std::holds_alternative<probe::Unreadable>(state))
      out.push_back({entry.path, std::move(state)});
  }
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
  return out;
}

std::vector<GuideFolderEntry> list_guide_folders(const std::filesystem::path& library) {
  std::vector<GuideFolderEntry> out;
  for (auto& entry : list_folder_sorted(library))
    out.push_back({name_as_text(entry.path.filename()), std::move(entry.probe)});
  return out;
}

std::optional<FolderProbe> probe_guide_folder(const std::filesystem::path& library, std::string_view id) {
  auto folder = folder_for_id(library, id);
  if (!folder) return std::nullopt;
  return probe_folder_manifest(*folder);
}

std::optional<std::uint64_t> manifest_modified_ms(const std::filesystem::path& library, std::string_view id) {
  auto folder = folder_for_id(library, id);
  if (!folder) return std::nullopt;
  struct stat st {};
  if (::stat((*folder / kManifestFile).c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  auto seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  if (seconds > std::numeric_limits<std::uint64_t>::max() / 1000) return std::nullopt;
  return seconds * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

std::vector<std::pair<std::uint64_t, std::string>> read_guide_folder_manifest(const std::filesystem::path& library,
                                                                               std::string_view id) {
  auto read = read_guide_manifest(library, id);
  if (!read) return {};
  return manifest_uid_pairs(read->second);
}

std::optional<std::filesystem::path> resolve_frame_in_folder(const std::filesystem::path& base, std::string_view id,
                                                             std::string_view name) {
  auto folder = folder_for_id(base, id);
  if (!folder || !is_frame_name(name)) return std::nullopt;
  std::filesystem::path path = *folder / std::string(name);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path;
}

std::optional<std::string> read_plain_frame_in_folder(const std::filesystem::path& folder,
                                                      const std::filesystem::path& path) {
  if (!path.has_filename() || !same_path(path.parent_path(), folder)) return std::nullopt;
  if (!is_plain_frame_name(name_as_text(path.filename()))) return std::nullopt;
  std::string bytes;
  if (platform::system::files().read_file(path, bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::filesystem::path> plain_frame_of_path(const std::filesystem::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string name = name_as_text(path.filename());
  if (is_plain_frame_name(name)) return path;
  if (auto covered = parse_covered_frame_name(name)) return path.parent_path() / covered->plain;
  return std::nullopt;
}

std::optional<std::string> covered_frame_name(std::string_view plain, std::uint32_t cover) {
  if (!is_plain_frame_name(plain)) return std::nullopt;
  return manifest::covered_frame_name(plain, cover);
}

Stored<std::vector<std::filesystem::path>> covered_variants_of_frame(
    const std::filesystem::path& folder, const std::filesystem::path& plain,
    const std::optional<std::filesystem::path>& leave_out) {
  auto listing = detail::list_folder(folder);
  if (listing.error) {
    if (listing.error == std::errc::no_such_file_or_directory) return std::vector<std::filesystem::path>{};
    return storage_error(StorageKind::StepScreenshotNotDeleted, listing.error);
  }
  std::string plain_name = name_as_text(plain.filename());
  std::optional<std::string> left_out;
  if (leave_out) left_out = name_as_text(leave_out->filename());
  std::vector<std::filesystem::path> out;
  for (const auto& entry : listing.entries) {
    if (entry.error) return storage_error(StorageKind::StepScreenshotNotDeleted, entry.error);
    auto covered = parse_covered_frame_name(entry.text);
    if (!covered || covered->plain != plain_name) continue;
    if (left_out && entry.text == *left_out) continue;
    out.push_back(entry.path);
  }
  return out;
}

StoredStatus remove_frame_file(const std::filesystem::path& path) {
  auto error = platform::system::files().remove(path);
  if (error && error != std::errc::no_such_file_or_directory)
    return storage_error(StorageKind::StepScreenshotNotDeleted, error);
  return stored_ok();
}

}  // namespace recorder::storage

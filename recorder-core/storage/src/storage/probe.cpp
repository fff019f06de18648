#include "recorder/storage/probe.hpp"

#include "listing.hpp"
#include "platform/system/files.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/edits.hpp"

namespace recorder::storage {

namespace {

FolderProbe probe_folder(const std::filesystem::path& folder, json::Value* tree) {
  if (folder_lock_held(folder / kLockFile)) return probe::Locked{};
  std::string bytes;
  if (auto error = platform::system::files().read_file(folder / kManifestFile, bytes)) {
    if (error == std::errc::no_such_file_or_directory) return probe::NoManifest{};
    return probe::Unreadable{manifest::ManifestFault::damaged};
  }
  auto read = read_manifest_version(bytes);
  if (auto* fault = std::get_if<manifest::ManifestFault>(&read)) return probe::Unreadable{*fault};
  auto& stored = std::get<manifest::StoredManifest>(read);
  const auto& end = stored.manifest.recording.end;
  if (end && std::holds_alternative<manifest::Discarded>(*end)) return probe::Discarded{};
  if (tree) *tree = std::move(stored.tree);
  return probe::Readable{std::move(stored.manifest)};
}

}  // namespace

FolderProbe probe_folder_manifest(const std::filesystem::path& folder) { return probe_folder(folder, nullptr); }

FolderProbe probe_folder_manifest(const std::filesystem::path& folder, json::Value& tree) {
  return probe_folder(folder, &tree);
}

Stored<std::size_t> sweep_leftover_recordings(const std::filesystem::path& root,
                                              const std::optional<std::filesystem::path>& keep) {
  auto listing = detail::list_folder(root);
  if (listing.error) {
    if (listing.error == std::errc::no_such_file_or_directory) return std::size_t{0};
    return storage_error(StorageKind::LeftoversNotDeleted, listing.error);
  }
  std::optional<std::string> keep_name;
  if (keep && keep->has_filename()) keep_name = keep->filename().native();
  std::error_code first;
  std::size_t deleted = 0;
  for (const auto& entry : listing.entries) {
    if (entry.error) {
      if (!first) first = entry.error;
      continue;
    }
    if (keep_name && entry.raw == *keep_name) continue;
    if (!is_id(entry.text) || !detail::is_real_folder(entry)) continue;
    FolderProbe state = probe_folder_manifest(entry.path);
    if (!std::holds_alternative<probe::NoManifest>(state) && !std::holds_alternative<probe::Discarded>(state)) continue;
    auto error = platform::system::files().remove_all(entry.path);
    if (!error) ++deleted;
    else if (error != std::errc::no_such_file_or_directory && !first) first = error;
  }
  if (first) return storage_error(StorageKind::LeftoversNotDeleted, first);
  return deleted;
}

}  // namespace recorder::storage

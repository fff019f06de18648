#include "recorder/storage/recording_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <set>

#include "listing.hpp"
#include "platform/system/files.hpp"
#include "recorder/records/storage/atomic.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/lookups.hpp"

namespace recorder::storage {
namespace {

constexpr std::string_view kNotFrame = "not a frame of this recording";
constexpr std::string_view kNotCovered = "not a covered frame of this recording";

std::mutex& clearer_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void()>& clearer() {
  static std::function<void()> clear;
  return clear;
}

// Whether `path` lies directly in `dir`.
bool directly_in(const std::filesystem::path& dir, const std::filesystem::path& path) {
  return path.has_filename() && path.has_parent_path() && same_path(path.parent_path(), dir);
}

StorageError refused(StorageKind kind, std::string_view sentence) {
  return storage_error(kind, std::errc::invalid_argument, std::string(sentence));
}

}  // namespace

void set_kept_frames_clearer(std::function<void()> clear) {
  std::lock_guard lock(clearer_mutex());
  clearer() = std::move(clear);
}

std::string plain_frame_name(std::uint64_t seq) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "step-%06llu.webp", static_cast<unsigned long long>(seq));
  return buffer;
}

Stored<RecordingFolder> create_recording_folder(const std::filesystem::path& root) {
  if (auto error = make_folder_private(root)) return storage_error(StorageKind::FolderNotCreated, error);
  RecordingFolder folder;
  folder.root = root;
  folder.dir = root / new_random_id();
  if (auto error = make_folder_private(folder.dir)) {
    (void)platform::system::files().remove_all(folder.dir);
    return storage_error(StorageKind::FolderNotCreated, error);
  }
  folder.lock = lock_folder(folder.dir / kLockFile);
  folder.mark = std::make_shared<OpenMark>();
  return folder;
}

Stored<OpenedFolder> open_recording_folder(const std::filesystem::path& root, const std::filesystem::path& dir) {
  if (!directly_in(root, dir) || !is_id(name_as_text(dir.filename())))
    return refused(StorageKind::FolderNotCreated, kNotRecordingFolder);
  if (auto error = make_folder_private(root)) return storage_error(StorageKind::FolderNotCreated, error);
  if (auto error = make_folder_private(dir)) return storage_error(StorageKind::FolderNotCreated, error);
  auto lock = lock_folder(dir / kLockFile);
  if (!lock) return OpenedFolder(Busy{});
  RecordingFolder folder;
  folder.lock = std::move(lock);
  folder.root = root;
  folder.dir = dir;
  folder.mark = std::make_shared<OpenMark>();
  return OpenedFolder(std::move(folder));
}

StoredStatus close_recording_folder(RecordingFolder& folder) {
  StoredStatus result = stored_ok();
  {
    std::lock_guard lock(folder.mark->mutex);
    folder.mark->open = false;
    {
      std::function<void()> clear;
      {
        std::lock_guard guard(clearer_mutex());
        clear = clearer();
      }
      if (clear) clear();
    }
    mark_manifest_discarded(folder.dir);
    auto error = platform::system::files().remove_all(folder.dir);
    if (error && error != std::errc::no_such_file_or_directory)
      result = storage_error(StorageKind::ScreenshotsNotDeleted, error);
  }
  if (folder.lock) folder.lock->release();
  return result;
}

void release_recording_folder(RecordingFolder& folder) {
  if (folder.lock) folder.lock->release();
  folder.lock.reset();
}

std::optional<std::uint64_t> free_disk_bytes(const RecordingFolder& folder) {
  return platform::system::files().free_bytes(folder.dir);
}

Stored<std::optional<std::filesystem::path>> save_step_frame(const RecordingFolder& folder, std::uint64_t seq,
                                                             std::string_view bytes) {
  std::lock_guard lock(folder.mark->mutex);
  if (!folder.mark->open) return std::optional<std::filesystem::path>();
  std::string name = plain_frame_name(seq);
  if (auto error = write_file_atomically(folder.dir, name, bytes))
    return storage_error(StorageKind::ScreenshotNotSaved, error);
  return std::optional(folder.dir / name);
}

Stored<bool> write_manifest_file(const RecordingFolder& folder, std::string_view bytes) {
  std::lock_guard lock(folder.mark->mutex);
  if (!folder.mark->open) return false;
  auto error = write_file_atomically(folder.dir, kManifestFile, bytes);
  if (!error) error = flush_folder(folder.dir);
  if (error) return storage_error(StorageKind::StepsNotSaved, error);
  return true;
}

Stored<std::optional<std::filesystem::path>> add_covered_variant(const RecordingFolder& folder,
                                                                 const std::filesystem::path& frame,
                                                                 std::uint32_t first, std::string_view bytes) {
  std::string plain = name_as_text(frame.filename());
  if (!directly_in(folder.dir, frame) || !is_plain_frame_name(plain) || first < 1)
    return refused(StorageKind::ScreenshotNotSaved, kNotFrame);
  std::lock_guard lock(folder.mark->mutex);
  if (!folder.mark->open) return std::optional<std::filesystem::path>();
  for (std::uint32_t n = first;; ++n) {
    std::string name = manifest::covered_frame_name(plain, n);
    std::filesystem::path candidate = folder.dir / name;
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT) return storage_error(StorageKind::ScreenshotNotSaved, {errno, std::generic_category()});
      if (auto error = write_file_atomically(folder.dir, name, bytes))
        return storage_error(StorageKind::ScreenshotNotSaved, error);
      return std::optional(candidate);
    }
    if (n == UINT32_MAX) return refused(StorageKind::ScreenshotNotSaved, kNotFrame);
  }
}

Stored<std::optional<std::filesystem::path>> promote_covered_variant(const std::filesystem::path& dir,
                                                                     const SharedMark& mark,
                                                                     const std::filesystem::path& covered) {
  auto parsed = directly_in(dir, covered) ? parse_covered_frame_name(name_as_text(covered.filename())) : std::nullopt;
  if (!parsed) return refused(StorageKind::ScreenshotNotSaved, kNotCovered);
  std::lock_guard lock(mark->mutex);
  if (!mark->open) return std::optional<std::filesystem::path>();
  std::string bytes;
  if (auto error = platform::system::files().read_file(covered, bytes))
    return storage_error(StorageKind::ScreenshotNotSaved, error);
  if (auto error = write_file_atomically(dir, parsed->plain, bytes))
    return storage_error(StorageKind::ScreenshotNotSaved, error);
  return std::optional(dir / parsed->plain);
}

StoredStatus delete_recording_frame(const std::filesystem::path& dir, const std::filesystem::path& frame) {
  auto plain = plain_frame_of_path(frame);
  if (!plain || !directly_in(dir, frame) || !is_frame_name(name_as_text(frame.filename())))
    return refused(StorageKind::StepScreenshotNotDeleted, kNotFrame);
  auto variants = covered_variants_of_frame(dir, *plain, frame);
  if (!variants) return variants.error();
  for (const auto& path : *variants)
    if (auto removed = remove_frame_file(path); !removed) return removed;
  if (!same_path(*plain, frame))
    if (auto removed = remove_frame_file(*plain); !removed) return removed;
  return remove_frame_file(frame);
}

StoredStatus delete_covered_frame(const std::filesystem::path& dir, const std::filesystem::path& covered) {
  if (!directly_in(dir, covered) || !parse_covered_frame_name(name_as_text(covered.filename())))
    return refused(StorageKind::StepScreenshotNotDeleted, kNotCovered);
  return remove_frame_file(covered);
}

StoredStatus delete_covered_variants(const std::filesystem::path& dir, const std::filesystem::path& plain) {
  if (!directly_in(dir, plain) || !is_plain_frame_name(name_as_text(plain.filename())))
    return refused(StorageKind::StepScreenshotNotDeleted, kNotFrame);
  auto variants = covered_variants_of_frame(dir, plain);
  if (!variants) return variants.error();
  for (const auto& path : *variants)
    if (auto removed = remove_frame_file(path); !removed) return removed;
  return stored_ok();
}

std::uint64_t frame_bytes_on_disk(const RecordingFolder& folder) {
  auto listing = detail::list_folder(folder.dir);
  std::uint64_t total = 0;
  for (const auto& entry : listing.entries)
    if (detail::is_plain_file(entry) && is_frame_name(entry.text)) total += entry.size;
  return total;
}

std::size_t prune_unlisted_frames(const RecordingFolder& folder, const std::vector<std::string>& kept) {
  auto listing = detail::list_folder(folder.dir);
  if (listing.error) return 0;
  std::set<std::string, std::less<>> keep(kept.begin(), kept.end());
  for (const auto& name : kept)
    if (auto covered = parse_covered_frame_name(name)) keep.insert(covered->plain);
  std::size_t deleted = 0;
  for (const auto& entry : listing.entries) {
    if (entry.error || entry.type == std::filesystem::file_type::directory ||
        entry.type == std::filesystem::file_type::symlink || entry.type == std::filesystem::file_type::not_found)
      continue;
    const std::string& name = entry.text;
    bool leftover = name.starts_with(".") && name.ends_with(".part");
    bool unlisted = is_frame_name(name) && !keep.contains(name);
    if (!leftover && !unlisted) continue;
    if (!platform::system::files().remove(entry.path)) ++deleted;
  }
  return deleted;
}

bool frame_file_exists(const RecordingFolder& folder, std::string_view name) {
  if (!is_frame_name(name)) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(folder.dir / std::string(name), error);
}

std::optional<std::uint32_t> is_frame_path(const std::filesystem::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string name = name_as_text(path.filename());
  if (is_plain_frame_name(name)) return 0u;
  if (auto covered = parse_covered_frame_name(name)) return covered->cover;
  return std::nullopt;
}

}  // namespace recorder::storage

#pragma once

// One recording's folder inside the folder of recordings: created or
// reopened and held by its ".lock", filled with frames and the manifest,
// closed and deleted. Writes go through an open mark shared with every
// thread that writes frames, so a write after the close makes no file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "recorder/records/manifest/frame_names.hpp"
#include "recorder/records/storage/error.hpp"
#include "recorder/records/storage/folders.hpp"

namespace recorder::storage {

using manifest::is_frame_name;
using manifest::is_plain_frame_name;
using manifest::parse_covered_frame_name;

// True from creation or opening until the close. Its mutex is held for the
// whole of each write and of the close.
struct OpenMark {
  std::mutex mutex;
  bool open = true;
};
using SharedMark = std::shared_ptr<OpenMark>;

struct RecordingFolder {
  // None when the lock could not be taken at creation.
  std::optional<FolderLock> lock;
  std::filesystem::path root;
  std::filesystem::path dir;
  SharedMark mark;
};

// Somebody else holds the folder's lock.
struct Busy {};
using OpenedFolder = std::variant<RecordingFolder, Busy>;

Stored<RecordingFolder> create_recording_folder(const std::filesystem::path& root);
Stored<OpenedFolder> open_recording_folder(const std::filesystem::path& root, const std::filesystem::path& dir);
// Marks the folder closed, empties the served frames, marks the manifest
// discarded and deletes the folder; the lock is released last. Final.
StoredStatus close_recording_folder(RecordingFolder& folder);
// Lets the folder go without deleting anything: only its lock is released.
void release_recording_folder(RecordingFolder& folder);

// What the close calls to empty the store of served step frames; the
// capture side installs it. Without one the close has nothing to empty.
void set_kept_frames_clearer(std::function<void()> clear);

// Bytes free for this user on the folder's file system; none when unread.
std::optional<std::uint64_t> free_disk_bytes(const RecordingFolder& folder);

// "step-" + seq zero-padded to six digits + ".webp".
std::string plain_frame_name(std::uint64_t seq);

// Each gives none (or false) when the folder is closed.
Stored<std::optional<std::filesystem::path>> save_step_frame(const RecordingFolder& folder, std::uint64_t seq,
                                                             std::string_view bytes);
Stored<bool> write_manifest_file(const RecordingFolder& folder, std::string_view bytes);
Stored<std::optional<std::filesystem::path>> add_covered_variant(const RecordingFolder& folder,
                                                                 const std::filesystem::path& frame,
                                                                 std::uint32_t first, std::string_view bytes);
Stored<std::optional<std::filesystem::path>> promote_covered_variant(const std::filesystem::path& dir,
                                                                     const SharedMark& mark,
                                                                     const std::filesystem::path& covered);

// These take no lock; the session serialises them.
StoredStatus delete_recording_frame(const std::filesystem::path& dir, const std::filesystem::path& frame);
StoredStatus delete_covered_frame(const std::filesystem::path& dir, const std::filesystem::path& covered);
StoredStatus delete_covered_variants(const std::filesystem::path& dir, const std::filesystem::path& plain);

std::uint64_t frame_bytes_on_disk(const RecordingFolder& folder);
// Deletes frame files not named (a listed covered name keeps its plain
// frame) and leftover ".*.part" temporaries; never folders or links.
std::size_t prune_unlisted_frames(const RecordingFolder& folder, const std::vector<std::string>& kept);
bool frame_file_exists(const RecordingFolder& folder, std::string_view name);

// The cover number of a frame path's last component: 0 for a plain frame
// name; none for anything that is no frame name.
std::optional<std::uint32_t> is_frame_path(const std::filesystem::path& path);

}  // namespace recorder::storage

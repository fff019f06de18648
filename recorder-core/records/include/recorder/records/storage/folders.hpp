#pragma once

// Where recordings and the local library live, how a folder is made private
// to the user, how a folder is held with its ".lock", and the 32-digit ids
// that name recording and guide folders.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "recorder/records/storage/error.hpp"

namespace recorder::storage {

inline constexpr std::string_view kIdentifier = "io.quellmark.vorsel";
inline constexpr std::string_view kSessionsFolder = "sessions.noindex";
inline constexpr std::string_view kLibraryFolder = "library.noindex";
inline constexpr std::string_view kServerLibraryFolder = "server-library.noindex";
inline constexpr std::string_view kNeverIndexMarker = ".metadata_never_index";
inline constexpr std::string_view kLockFile = ".lock";
inline constexpr std::string_view kManifestFile = "manifest.json";

// The application-data folder (from the installed system seam, which the
// program installs at start; a missing seam stops the program) joined with
// the folder of recordings or the local library; StorageError 7 when the
// system names no such folder.
Stored<std::filesystem::path> app_data_dir();
Stored<std::filesystem::path> sessions_dir();
Stored<std::filesystem::path> library_dir();
// The local copy of the paired server's guides, beside the local library.
Stored<std::filesystem::path> server_library_dir();
std::filesystem::path library_dir_in(const std::filesystem::path& folder);

// A file name taken as text: UTF-8, with every invalid byte replaced.
std::string name_as_text(const std::filesystem::path& name);
// Exactly 32 ASCII hexadecimal digits of either case.
bool is_id(std::string_view text);

// 32 lower-case hexadecimal digits from 16 bytes of the system's generator.
// A generator that fails stops the program.
std::string new_random_id();

// base/id when id is an id and that path is a real folder. A link named by
// an id is never answered (the folder it points at is not ours to touch).
std::optional<std::filesystem::path> folder_for_id(const std::filesystem::path& base, std::string_view id);

// Creates the folder and its parents, makes it 0700, keeps it out of the
// search index and writes the empty ".metadata_never_index" when nothing is
// there yet. Repeatable.
std::error_code make_folder_private(const std::filesystem::path& folder);

// How create_private_file opens its file.
enum class Creation {
  replace,     // a new empty file, replacing whatever file was there
  open_always  // the existing file, or a new one
};
// A descriptor for writing, 0600, closed on exec; -1 with `error` on failure.
int create_private_file(const std::filesystem::path& path, Creation creation, std::error_code& error);

// The held ".lock" of a folder: releases the lock when dropped.
class FolderLock {
 public:
  FolderLock() = default;
  explicit FolderLock(int fd) : fd_(fd) {}
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { release(); }
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// Takes the lock without waiting; none when the file cannot be opened or
// somebody (this process included) holds it already.
std::optional<FolderLock> lock_folder(const std::filesystem::path& lock_path);
// Whether somebody holds the lock. No file: false, and nothing is created.
// A file that cannot be opened counts as held.
bool folder_lock_held(const std::filesystem::path& lock_path);
// The same, telling a missing file from one nobody holds.
enum class LockFileState { absent, free, held };
LockFileState folder_lock_state(const std::filesystem::path& lock_path);

// Whether `a` names `b`, compared component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace recorder::storage

#include "recorder/records/storage/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/system/files.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/text/hex.hpp"

namespace recorder::storage {
namespace {

// Every lock_folder and folder_lock_held runs under it, so the momentary
// lock a probe takes never meets a lock being taken in this process.
std::mutex& folder_lock_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The length of the UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

}  // namespace

Stored<std::filesystem::path> app_data_dir() {
  if (!platform::system::installed()) {
    std::fprintf(stderr, "storage: the system services are not installed\n");
    std::abort();
  }
  std::string folder = platform::system::get().app_data_folder(std::string(kIdentifier));
  if (folder.empty()) return storage_error(StorageKind::NoAppDataFolder, std::errc::no_such_file_or_directory, "");
  return std::filesystem::path(folder);
}

Stored<std::filesystem::path> sessions_dir() {
  auto base = app_data_dir();
  if (!base) return base.error();
  return *base / kSessionsFolder;
}

Stored<std::filesystem::path> library_dir() {
  auto base = app_data_dir();
  if (!base) return base.error();
  return *base / kLibraryFolder;
}

Stored<std::filesystem::path> server_library_dir() {
  auto base = app_data_dir();
  if (!base) return base.error();
  return *base / kServerLibraryFolder;
}

std::filesystem::path library_dir_in(const std::filesystem::path& folder) { return folder / kLibraryFolder; }

std::string name_as_text(const std::filesystem::path& name) {
  const std::string& s = name.native();
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

bool is_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string new_random_id() {
  std::uint8_t bytes[16];
  if (auto error = platform::system::files().random_bytes(bytes, sizeof bytes)) {
    std::fprintf(stderr, "storage: the system's random generator failed: %s\n", error.message().c_str());
    std::abort();
  }
  std::string id;
  text::push_hex_lower(id, bytes);
  return id;
}

std::optional<std::filesystem::path> folder_for_id(const std::filesystem::path& base, std::string_view id) {
  if (!is_id(id)) return std::nullopt;
  std::filesystem::path folder = base / std::string(id);
  struct stat st {};
  // lstat: a link named by an id could send a deletion into any folder.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

int create_private_file(const std::filesystem::path& path, Creation creation, std::error_code& error) {
  int flags = O_WRONLY | O_CREAT | (creation == Creation::replace ? O_TRUNC : 0);
  return platform::system::files().open(path, flags, error);
}

std::error_code make_folder_private(const std::filesystem::path& folder) {
  auto& files = platform::system::files();
  if (auto error = files.create_folders(folder)) return error;
  if (auto error = files.protect_folder(folder)) return error;
  if (auto error = files.exclude_from_search_index(folder)) return error;
  std::filesystem::path marker = folder / kNeverIndexMarker;
  struct stat st {};
  if (::lstat(marker.c_str(), &st) == 0) return {};
  if (errno != ENOENT) return {errno, std::generic_category()};
  std::error_code error;
  int fd = create_private_file(marker, Creation::replace, error);
  if (fd < 0) return error;
  error = files.flush(fd);
  auto closed = files.close(fd);
  return error ? error : closed;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FolderLock::release() {
  // Closing the descriptor drops the flock; nothing else holds it.
  if (fd_ >= 0) (void)platform::system::files().close(std::exchange(fd_, -1));
}

std::optional<FolderLock> lock_folder(const std::filesystem::path& lock_path) {
  std::lock_guard guard(folder_lock_mutex());
  auto& files = platform::system::files();
  std::error_code error;
  int fd = create_private_file(lock_path, Creation::open_always, error);
  if (fd < 0) return std::nullopt;
  if (files.lock(fd)) {
    (void)files.close(fd);
    return std::nullopt;
  }
  return FolderLock(fd);
}

LockFileState folder_lock_state(const std::filesystem::path& lock_path) {
  std::lock_guard guard(folder_lock_mutex());
  auto& files = platform::system::files();
  std::error_code error;
  int fd = files.open(lock_path, O_WRONLY, error);
  if (fd < 0) return error == std::errc::no_such_file_or_directory ? LockFileState::absent : LockFileState::held;
  bool held = static_cast<bool>(files.lock(fd));
  // Closing releases the probe's own lock at once.
  (void)files.close(fd);
  return held ? LockFileState::held : LockFileState::free;
}

bool folder_lock_held(const std::filesystem::path& lock_path) {
  return folder_lock_state(lock_path) == LockFileState::held;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto trimmed = [](std::filesystem::path p) {
    // "dir/" and "dir" name the same folder.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
  };
  return trimmed(a) == trimmed(b);
}

}  // namespace recorder::storage

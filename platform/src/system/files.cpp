#include "platform/system/files.hpp"

#include "platform/system/security.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace platform::system {
namespace {

std::error_code from_errno(int error) { return {error, std::generic_category()}; }
std::error_code last_error() { return from_errno(errno); }

std::shared_ptr<Files>& installed_files() {
  static std::shared_ptr<Files> files;
  return files;
}

}  // namespace

std::string_view name_of(FileCall call) {
  switch (call) {
    case FileCall::create_folders: return "create_folders";
    case FileCall::protect_folder: return "protect_folder";
    case FileCall::exclude_from_index: return "exclude_from_index";
    case FileCall::open: return "open";
    case FileCall::write: return "write";
    case FileCall::flush: return "flush";
    case FileCall::close: return "close";
    case FileCall::flush_folder: return "flush_folder";
    case FileCall::rename: return "rename";
    case FileCall::move_folder: return "move_folder";
    case FileCall::lock: return "lock";
    case FileCall::remove: return "remove";
    case FileCall::remove_all: return "remove_all";
    case FileCall::read: return "read";
    case FileCall::random: return "random";
  }
  return "";
}

Files& files() {
  static LinuxFiles real;
  auto& replacement = installed_files();
  return replacement ? *replacement : real;
}

void install_files(std::shared_ptr<Files> replacement) { installed_files() = std::move(replacement); }

// ---- the real calls -------------------------------------------------------

std::error_code LinuxFiles::create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return error;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return from_errno(ENOTDIR);
  return {};
}

std::error_code LinuxFiles::protect_folder(const std::filesystem::path& path) {
  // The same private list the program's folders carry everywhere; here it
  // comes to 0700.
  auto conversion = security_descriptor_from_sddl(private_sddl_text(true));
  if (!conversion.descriptor) return from_errno(EINVAL);
  return apply_security_descriptor(path, *conversion.descriptor, true);
}

std::error_code LinuxFiles::exclude_from_search_index(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  return {};
}

int LinuxFiles::open(const std::filesystem::path& path, int flags, std::error_code& error) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = last_error();
    return -1;
  }
  if ((flags & O_CREAT) != 0 && ::fchmod(fd, 0600) != 0) {
    error = last_error();
    ::close(fd);
    return -1;
  }
  error.clear();
  return fd;
}

std::error_code LinuxFiles::write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return from_errno(EIO);
    written += static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code LinuxFiles::flush(int fd) {
  if (::fsync(fd) != 0) return last_error();
  return {};
}

std::error_code LinuxFiles::close(int fd) {
  // The descriptor is gone whatever close answers; EINTR is not retried.
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return {};
}

std::error_code LinuxFiles::flush_folder(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code error;
  if (::fsync(fd) != 0) error = last_error();
  ::close(fd);
  return error;
}

std::error_code LinuxFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code LinuxFiles::move_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // A file system that does not take the flag: look first, then move.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return from_errno(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code LinuxFiles::lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

std::error_code LinuxFiles::remove(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  int result = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (result != 0) return last_error();
  return {};
}

std::error_code LinuxFiles::remove_all(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return error;
}

std::error_code LinuxFiles::read_file(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = last_error();
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

std::error_code LinuxFiles::random_bytes(void* data, std::size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

std::optional<std::uint64_t> LinuxFiles::free_bytes(const std::filesystem::path& path) {
  struct statvfs sv {};
  if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

// ---- the stand-in with faults ---------------------------------------------

void FaultFiles::fail(FileCall call, int error, std::string path_part, int skip) {
  std::lock_guard lock(mutex_);
  faults_.push_back({call, error, std::move(path_part), skip});
}

void FaultFiles::fix_random(std::uint8_t first) {
  std::lock_guard lock(mutex_);
  random_next_ = first;
}

std::vector<FaultFiles::Call> FaultFiles::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FaultFiles::forget_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

int FaultFiles::check(FileCall call, const std::string& path) {
  if (on_call) on_call(Call{call, path});
  std::lock_guard lock(mutex_);
  calls_.push_back({call, path});
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->call != call) continue;
    if (!it->path_part.empty() && path.find(it->path_part) == std::string::npos) continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    int error = it->error;
    faults_.erase(it);
    return error;
  }
  return 0;
}

std::string FaultFiles::path_of(int fd) {
  std::lock_guard lock(mutex_);
  for (auto& [open_fd, path] : open_)
    if (open_fd == fd) return path;
  return {};
}

std::error_code FaultFiles::create_folders(const std::filesystem::path& path) {
  if (int e = check(FileCall::create_folders, path.string())) return from_errno(e);
  return LinuxFiles::create_folders(path);
}
std::error_code FaultFiles::protect_folder(const std::filesystem::path& path) {
  if (int e = check(FileCall::protect_folder, path.string())) return from_errno(e);
  return LinuxFiles::protect_folder(path);
}
std::error_code FaultFiles::exclude_from_search_index(const std::filesystem::path& path) {
  if (int e = check(FileCall::exclude_from_index, path.string())) return from_errno(e);
  if (index_exclusion_ignored) return std::make_error_code(std::errc::not_supported);
  return LinuxFiles::exclude_from_search_index(path);
}
int FaultFiles::open(const std::filesystem::path& path, int flags, std::error_code& error) {
  if (int e = check(FileCall::open, path.string())) {
    error = from_errno(e);
    return -1;
  }
  int fd = LinuxFiles::open(path, flags, error);
  if (fd >= 0) {
    std::lock_guard lock(mutex_);
    open_.emplace_back(fd, path.string());
  }
  return fd;
}
std::error_code FaultFiles::write_all(int fd, std::string_view bytes) {
  if (int e = check(FileCall::write, path_of(fd))) return from_errno(e);
  return LinuxFiles::write_all(fd, bytes);
}
std::error_code FaultFiles::flush(int fd) {
  if (int e = check(FileCall::flush, path_of(fd))) return from_errno(e);
  return LinuxFiles::flush(fd);
}
std::error_code FaultFiles::close(int fd) {
  std::string path = path_of(fd);
  {
    std::lock_guard lock(mutex_);
    std::erase_if(open_, [fd](const auto& entry) { return entry.first == fd; });
  }
  auto real = LinuxFiles::close(fd);
  // The descriptor is closed either way, as a failing close(2) leaves it.
  if (int e = check(FileCall::close, path)) return from_errno(e);
  return real;
}
std::error_code FaultFiles::flush_folder(const std::filesystem::path& path) {
  if (int e = check(FileCall::flush_folder, path.string())) return from_errno(e);
  return LinuxFiles::flush_folder(path);
}
std::error_code FaultFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = check(FileCall::rename, from.string() + " -> " + to.string())) return from_errno(e);
  return LinuxFiles::rename(from, to);
}
std::error_code FaultFiles::move_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = check(FileCall::move_folder, from.string() + " -> " + to.string())) return from_errno(e);
  return LinuxFiles::move_folder(from, to);
}
std::error_code FaultFiles::lock(int fd) {
  if (int e = check(FileCall::lock, path_of(fd))) return from_errno(e);
  return LinuxFiles::lock(fd);
}
std::error_code FaultFiles::remove(const std::filesystem::path& path) {
  if (int e = check(FileCall::remove, path.string())) return from_errno(e);
  return LinuxFiles::remove(path);
}
std::error_code FaultFiles::remove_all(const std::filesystem::path& path) {
  if (int e = check(FileCall::remove_all, path.string())) return from_errno(e);
  return LinuxFiles::remove_all(path);
}
std::error_code FaultFiles::read_file(const std::filesystem::path& path, std::string& bytes) {
  if (int e = check(FileCall::read, path.string())) return from_errno(e);
  return LinuxFiles::read_file(path, bytes);
}
std::error_code FaultFiles::random_bytes(void* data, std::size_t size) {
  if (int e = check(FileCall::random, {})) return from_errno(e);
  {
    std::lock_guard lock(mutex_);
    if (random_next_) {
      auto* out = static_cast<std::uint8_t*>(data);
      for (std::size_t i = 0; i < size; ++i) out[i] = (*random_next_)++;
      return {};
    }
  }
  return LinuxFiles::random_bytes(data, size);
}
std::optional<std::uint64_t> FaultFiles::free_bytes(const std::filesystem::path& path) {
  if (free) return *free;
  return LinuxFiles::free_bytes(path);
}

}  // namespace platform::system

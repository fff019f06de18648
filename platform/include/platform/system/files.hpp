#pragma once

// The file-system calls that recordings and guides are kept with: private
// folders and files, whole-file locks, flushes, moves that never replace a
// folder, free space and random bytes. Every failure is the errno of the
// call as a std::error_code, so callers can tell a full disk from the rest.
//
// The process-wide accessor answers the real calls unless a test installed
// a stand-in first (FaultFiles: the real calls, with one chosen call made to
// fail with a chosen errno).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::system {

enum class FileCall {
  create_folders,
  protect_folder,
  exclude_from_index,
  open,
  write,
  flush,
  close,
  flush_folder,
  rename,
  move_folder,
  lock,
  remove,
  remove_all,
  read,
  random,
};

std::string_view name_of(FileCall call);

class Files {
 public:
  virtual ~Files() = default;
  // The folder and every missing parent; an existing folder is fine.
  virtual std::error_code create_folders(const std::filesystem::path& path) = 0;
  // Mode 0700 whatever the umask was at creation.
  virtual std::error_code protect_folder(const std::filesystem::path& path) = 0;
  // This system keeps no content index attribute, so the real call only
  // checks that the path is there.
  virtual std::error_code exclude_from_search_index(const std::filesystem::path& path) = 0;
  // open(2) with O_CLOEXEC added; a file it creates (O_CREAT) is made 0600
  // by fchmod, so a reused stale file is private too. -1 on failure.
  virtual int open(const std::filesystem::path& path, int flags, std::error_code& error) = 0;
  // Every byte, across short writes and EINTR.
  virtual std::error_code write_all(int fd, std::string_view bytes) = 0;
  virtual std::error_code flush(int fd) = 0;
  virtual std::error_code close(int fd) = 0;
  // fsync on an O_RDONLY|O_DIRECTORY descriptor, so a rename in it lasts.
  virtual std::error_code flush_folder(const std::filesystem::path& path) = 0;
  // rename(2): an existing file target is replaced in one step.
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Moves a folder to a name where nothing exists; EEXIST when something
  // does (plain rename(2) would replace an empty folder). EXDEV across
  // file systems.
  virtual std::error_code move_folder(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // flock(LOCK_EX|LOCK_NB) on the descriptor: the lock belongs to that open
  // file, so a second lock in this process is refused too.
  virtual std::error_code lock(int fd) = 0;
  // One file, empty folder or link (a link goes, never what it points at).
  virtual std::error_code remove(const std::filesystem::path& path) = 0;
  // A folder with everything in it; links inside and at the top are removed
  // as links. A path that is not there is ENOENT.
  virtual std::error_code remove_all(const std::filesystem::path& path) = 0;
  virtual std::error_code read_file(const std::filesystem::path& path, std::string& bytes) = 0;
  // From the system's cryptographic generator.
  virtual std::error_code random_bytes(void* data, std::size_t size) = 0;
  // Bytes free for this user on the file system of `path`.
  virtual std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) = 0;
};

class LinuxFiles : public Files {
 public:
  std::error_code create_folders(const std::filesystem::path& path) override;
  std::error_code protect_folder(const std::filesystem::path& path) override;
  std::error_code exclude_from_search_index(const std::filesystem::path& path) override;
  int open(const std::filesystem::path& path, int flags, std::error_code& error) override;
  std::error_code write_all(int fd, std::string_view bytes) override;
  std::error_code flush(int fd) override;
  std::error_code close(int fd) override;
  std::error_code flush_folder(const std::filesystem::path& path) override;
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::error_code move_folder(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::error_code lock(int fd) override;
  std::error_code remove(const std::filesystem::path& path) override;
  std::error_code remove_all(const std::filesystem::path& path) override;
  std::error_code read_file(const std::filesystem::path& path, std::string& bytes) override;
  std::error_code random_bytes(void* data, std::size_t size) override;
  std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) override;
};

// The real calls on a real folder, except for the faults a test arms: the
// next matching call (after `skip` matching calls have passed) fails with
// `error` and does nothing. Every call is recorded with its path.
class FaultFiles final : public LinuxFiles {
 public:
  struct Call {
    FileCall call;
    std::string path;
  };

  // `path_part`: only calls whose path (for descriptor calls: the path it
  // was opened with) holds this text match; empty matches every path.
  void fail(FileCall call, int error, std::string path_part = {}, int skip = 0);
  // Random bytes count up from `first` instead of coming from the system.
  void fix_random(std::uint8_t first);
  // The index exclusion fails as a volume that ignores it would.
  bool index_exclusion_ignored = false;
  // A value for free_bytes instead of the real one; none reads as failed.
  std::optional<std::optional<std::uint64_t>> free;

  // Runs after each call is recorded and before it is carried out, on the
  // calling thread (a test uses it to act between two steps of a write).
  std::function<void(const Call&)> on_call;

  std::vector<Call> calls() const;
  void forget_calls();

  std::error_code create_folders(const std::filesystem::path& path) override;
  std::error_code protect_folder(const std::filesystem::path& path) override;
  std::error_code exclude_from_search_index(const std::filesystem::path& path) override;
  int open(const std::filesystem::path& path, int flags, std::error_code& error) override;
  std::error_code write_all(int fd, std::string_view bytes) override;
  std::error_code flush(int fd) override;
  std::error_code close(int fd) override;
  std::error_code flush_folder(const std::filesystem::path& path) override;
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::error_code move_folder(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::error_code lock(int fd) override;
  std::error_code remove(const std::filesystem::path& path) override;
  std::error_code remove_all(const std::filesystem::path& path) override;
  std::error_code read_file(const std::filesystem::path& path, std::string& bytes) override;
  std::error_code random_bytes(void* data, std::size_t size) override;
  std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) override;

 private:
  struct Fault {
    FileCall call;
    int error;
    std::string path_part;
    int skip;
  };
  // Records the call; the armed fault's errno when it fires, else 0.
  int check(FileCall call, const std::string& path);
  std::string path_of(int fd);

  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::vector<Call> calls_;
  std::vector<std::pair<int, std::string>> open_;
  std::optional<std::uint8_t> random_next_;
};

// The installed file calls, LinuxFiles when none was installed.
Files& files();
// For tests, before any thread uses files(); nullptr puts the real calls back.
void install_files(std::shared_ptr<Files> replacement);

}  // namespace platform::system

#pragma once

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace recorder::storage::listing_state {

// A watch on a store folder and on each guide folder in it. Every way a
// guide can change for the listing (its manifest written or replaced, a
// lock file or a frame coming or going, the folder itself made, removed or
// renamed) is an event of one of these folders; the listing's own reads,
// and the lock probe's opening of a lock file, are none. So when a pass
// hears nothing since the last one, the store holds what that one found,
// and a search need not look at every folder again. Set only on file
// systems whose every change goes through this machine's kernel; a folder
// shared over a network is looked at on every pass, as before. A watch
// outlives the dropping of the cache: after a change it goes on, and only
// the folders new since are watched anew.
class StoreWatch {
 public:
  static std::shared_ptr<StoreWatch> start(const std::filesystem::path& library) {
    struct statfs fs {};
    if (::statfs(library.c_str(), &fs) != 0 || !local_file_system(fs.f_type)) return nullptr;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    auto watch = std::shared_ptr<StoreWatch>(new StoreWatch(fd, library));
    struct stat st {};
    watch->store_ = ::inotify_add_watch(fd, library.c_str(), kEvents);
    if (watch->store_ < 0 || ::stat(library.c_str(), &st) != 0) return nullptr;
    watch->device_ = st.st_dev;
    watch->inode_ = st.st_ino;
    return watch;
  }
  // Watches are a budget every program of the user shares: a store takes
  // at most a quarter of it, or is looked at on every pass instead.
  static bool affordable(std::size_t folders) {
    static const std::size_t budget = [] {
      std::size_t most = 8192;  // the kernel's default where it is not said
      if (FILE* file = std::fopen("/proc/sys/fs/inotify/max_user_watches", "r")) {
        unsigned long read = 0;
        if (std::fscanf(file, "%lu", &read) == 1) most = read;
        std::fclose(file);
      }
      return most / 4;
    }();
    return folders + 1 <= budget;
  }
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;
  ~StoreWatch() { ::close(fd_); }

  // Which watch this is, never the same for two.
  std::uint64_t serial() const { return serial_; }
  // Takes in what was heard since the last call: true when nothing was.
  // The watch of a guide folder that was removed or moved away is let go,
  // so that a folder coming under its name is watched anew.
  bool settle() {
    bool quiet = true;
    alignas(struct inotify_event) char events[16384];
    for (;;) {
      const ssize_t n = ::read(fd_, events, sizeof events);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (errno != EAGAIN) broken_ = true;
        break;
      }
      if (n == 0) break;
      quiet = false;
      for (const char* at = events; at < events + n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(at);
        at += sizeof(struct inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) broken_ = true;
        if (event->wd == store_) {
          if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) broken_ = true;
        } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
          if (!(event->mask & IN_IGNORED)) (void)::inotify_rm_watch(fd_, event->wd);
          let_go(event->wd);
        }
      }
    }
    struct stat st {};
    if (::stat(library_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) broken_ = true;
    return quiet && !broken_;
  }
  // No longer to be trusted: a new watch takes its place.
  bool broken() const { return broken_; }
  // Watches the folders of these names that are not watched yet; called
  // before the pass looks at them, so that whatever changes after the look
  // is heard.
  void watch_guides(const std::vector<std::string>& ids) {
    std::string path;
    for (const auto& id : ids) {
      if (by_id_.contains(id)) continue;
      path.assign(library_).append("/").append(id);
      const int wd = ::inotify_add_watch(fd_, path.c_str(), kEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
      if (wd >= 0) {
        let_go(wd);
        by_wd_[wd] = id;
        by_id_[id] = wd;
      } else if (errno != ENOTDIR && errno != ENOENT) {
        // What is no folder (or no longer there) is no guide, and its
        // coming back as one is an event of the store's own watch; any
        // other failure leaves a folder unwatched.
        broken_ = true;
        return;
      }
    }
  }

 private:
  StoreWatch(int fd, const std::filesystem::path& library) : fd_(fd), library_(library.native()) {
    static std::atomic<std::uint64_t> serials{0};
    serial_ = ++serials;
  }
  void let_go(int wd) {
    auto found = by_wd_.find(wd);
    if (found == by_wd_.end()) return;
    if (auto named = by_id_.find(found->second); named != by_id_.end() && named->second == wd) by_id_.erase(named);
    by_wd_.erase(found);
  }
  static bool local_file_system(decltype(statfs::f_type) type) {
    switch (static_cast<std::uint32_t>(type)) {
      case 0xEF53:      // ext2, ext3, ext4
      case 0x9123683E:  // btrfs
      case 0x58465342:  // xfs
      case 0x01021994:  // tmpfs
      case 0xF2F52010:  // f2fs
      case 0x2FC12FC1:  // zfs
      case 0xCA451A4E:  // bcachefs
      case 0x794C7630:  // overlayfs
        return true;
      default:
        return false;
    }
  }
  // Not IN_CLOSE_WRITE: the lock probe opens lock files to write.
  static constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

  int fd_;
  std::string library_;
  std::uint64_t serial_ = 0;
  int store_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool broken_ = false;
  std::unordered_map<int, std::string> by_wd_;
  std::unordered_map<std::string, int> by_id_;
};

}  // namespace recorder::storage::listing_state

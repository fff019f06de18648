#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/probe.hpp"
#include "vorsel/server/sync.hpp"

namespace vorsel::server {

namespace fs = std::filesystem;
namespace storage = recorder::storage;

namespace {

// The manifest file as the file system describes it: a rewrite (a new file
// put in place) or any write changes at least one of these.
struct ManifestStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  friend bool operator==(const ManifestStamp& a, const ManifestStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
  }
};

std::optional<ManifestStamp> stamp_of(const fs::path& manifest) {
  struct stat facts {};
  if (::stat(manifest.c_str(), &facts) != 0) return std::nullopt;
  return ManifestStamp{facts.st_dev, facts.st_ino, facts.st_size, facts.st_mtim, facts.st_ctim};
}

struct KnownManifest {
  ManifestStamp stamp;
  bool readable = false;
};
using KnownFolder = std::unordered_map<std::string, KnownManifest>;

// Folder to what its manifests read as when last probed.
struct ProbeCache {
  std::mutex mutex;
  std::map<fs::path, KnownFolder> folders;
};
ProbeCache& probe_cache() {
  static ProbeCache cache;
  return cache;
}

// The id-named real folders, sorted by name; empty when the folder cannot be listed.
std::vector<std::string> id_folders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code type_error;
    if (it->symlink_status(type_error).type() != fs::file_type::directory || type_error) continue;
    std::string name = it->path().filename().string();
    if (storage::is_id(name)) names.push_back(std::move(name));
  }
  if (error) return {};
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> readable_guide_names(const fs::path& folder) {
  KnownFolder before;
  {
    std::lock_guard lock(probe_cache().mutex);
    auto found = probe_cache().folders.find(folder);
    if (found != probe_cache().folders.end()) before = std::move(found->second);
  }
  KnownFolder now;
  std::vector<std::string> readable;
  for (auto& name : id_folders(folder)) {
    const fs::path guide = folder / name;
    if (storage::folder_lock_held(guide / storage::kLockFile)) continue;
    auto stamp = stamp_of(guide / storage::kManifestFile);
    if (!stamp) continue;
    auto known = before.find(name);
    bool reads = false;
    if (known != before.end() && known->second.stamp == *stamp) {
      reads = known->second.readable;
      now.emplace(name, known->second);
    } else {
      const storage::FolderProbe probe = storage::probe_folder_manifest(guide);
      reads = std::holds_alternative<storage::probe::Readable>(probe);
      // A lock or a missing manifest passes; only what the manifest itself says is kept.
      if (reads || std::holds_alternative<storage::probe::Unreadable>(probe) ||
          std::holds_alternative<storage::probe::Discarded>(probe))
        now.emplace(name, KnownManifest{*stamp, reads});
    }
    if (reads) readable.push_back(std::move(name));
  }
  std::lock_guard lock(probe_cache().mutex);
  probe_cache().folders[folder] = std::move(now);
  return readable;
}

}  // namespace vorsel::server

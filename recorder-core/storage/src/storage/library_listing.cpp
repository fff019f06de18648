#include "recorder/storage/library_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <system_error>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <variant>

#include "platform/system/files.hpp"
#include "recorder/records/manifest/frame_names.hpp"
#include "recorder/records/manifest/listed.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/list_picture.hpp"
#include "recorder/records/text/case.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/run_steps.hpp"
#include "recorder/wording/capture/naming/text_util.hpp"
#include "storage/listing_record.hpp"

namespace recorder::storage {

using namespace listing_record;

namespace {

std::uint64_t counted_steps(const manifest::Manifest& manifest) {
  std::uint64_t count = 0;
  for (const auto& step : manifest.steps) count += 1 + step.after.size();
  return count;
}

struct NewTables {
  PictureTable pictures;
  PictureTimes times;
};

// The texts the search looks through in each step, one step after the
// other in one string: the shown title, its case-folded form unless that is
// the same, and the case-folded shown description when there is one. One
// allocation a guide where separate strings took three a step; the
// listing's record holds the same bytes.
void put_step_text(std::string& out, std::string_view text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out.append(text);
}

void add_step_texts(std::string& out, std::string_view title, std::string_view folded,
                    const std::optional<std::string>& folded_description) {
  put_step_text(out, title);
  out.push_back(folded == title ? '\0' : '\1');
  if (folded != title) put_step_text(out, folded);
  out.push_back(folded_description ? '\1' : '\0');
  if (folded_description) put_step_text(out, *folded_description);
}

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A guide folder's own identity and times. Adding or removing an entry in
// it (a lock file, a frame) moves its times, so while they stay the same
// what was found there before is still there.
struct FolderStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FolderStamp&) const = default;
};

enum class CoverFile { unknown, present, absent };

// What the last look at a guide folder found beside its manifest. Trusted
// only while the folder's stamp is the same and was already settled when
// taken: the file system's times move in coarse steps, so a folder changed
// just before it was looked at could change again without new times.
struct FolderCheck {
  FolderStamp stamp;
  bool settled = false;
  bool lock_absent = false;
  // Whether the entry's guide's cover frame is a plain file there.
  CoverFile cover = CoverFile::unknown;
  bool operator==(const FolderCheck&) const = default;
};

struct CacheEntry {
  // Shared, never changed once made: a listing holds its guides without
  // copying them.
  std::shared_ptr<const CachedGuide> guide;
  FolderCheck folder;
  // The picture the guide's cover got in the listing table of this
  // generation, when that listing placed it once.
  std::string picture;
  std::uint64_t picture_generation = 0;
  // The store's record on disk holds this guide as it is here.
  bool recorded = false;
};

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

struct StoreCache : std::unordered_map<std::string, CacheEntry> {  // by guide id
  // How many guides the store's record holds.
  std::size_t recorded = 0;
  // Set by a pass and read by the next, both under the store's pass lock:
  // the watch the pass settled, and what it found (the guides in folder
  // order, and the folders whose lock was held, which a watch cannot see
  // let go).
  std::uint64_t watched_by = 0;
  std::vector<std::shared_ptr<const CachedGuide>> watched_guides;
  std::vector<char> watched_covers;  // beside each: its cover frame is there
  std::vector<std::string> watched_locks;
  bool watched = false;
  bool watched_covers_known = false;
  // A guide's entry was dropped since: the next pass looks again.
  std::atomic<bool> stale{false};
};

struct ListingCache {
  // Guards every store's entries, and the stores.
  std::mutex mutex;
  // A pass holds its store's entries while the cache is dropped meanwhile;
  // what it still puts there is then dropped with them.
  std::map<std::string, std::shared_ptr<StoreCache>> stores;
  // One pass over a store at a time, by store folder; never dropped.
  // Taken before `mutex`, never while holding it.
  std::map<std::string, std::shared_ptr<std::mutex>> passes;
  // The watches of the stores passed over last, the latest at the back;
  // each used only under its store's pass lock. A few: every one holds a
  // descriptor and a watch a folder.
  std::vector<std::pair<std::string, std::shared_ptr<StoreWatch>>> watches;
};

constexpr std::size_t kWatchedStores = 4;

ListingCache& listing_cache() {
  // Kept until exit on purpose: pool tasks may list while main returns.
  static auto* cache = new ListingCache();
  return *cache;
}

std::atomic<std::int64_t>& settling_ns() {
  // Above the coarsest time step of the file systems a library may live on
  // (two seconds), with room for the clock's own step.
  static std::atomic<std::int64_t> settling{3'000'000'000};
  return settling;
}

// A listing shares its folders among as many threads as the machine has
// cores, at most four; a small library is listed on the caller's thread.
constexpr std::size_t kGuidesPerHelper = 64;
std::size_t listing_helpers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores == 0 ? 1 : cores, 1, 4);
}

std::int64_t now_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

FolderStamp folder_stamp(const struct stat& st) {
  return FolderStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// Manifest writes are renames: a new inode and a new change time, so a
// rewrite of the same size in the same second is still seen.
ManifestStamp manifest_stamp_of(const struct stat& st) {
  return ManifestStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// The folder as a probe finds it, the manifest read as the listing reads it:
// only what a card and the search need, without a tree of the whole text.
// `tree` is given the top-level members the record leaves out that the
// listing shows.
FolderProbe probe_listed_guide(const std::filesystem::path& folder, json::Value& tree) {
  if (folder_lock_held(folder / kLockFile)) return probe::Locked{};
  std::string bytes;
  if (auto error = platform::system::files().read_file(folder / kManifestFile, bytes)) {
    if (error == std::errc::no_such_file_or_directory) return probe::NoManifest{};
    return probe::Unreadable{manifest::ManifestFault::damaged};
  }
  auto read = manifest::read_listed_manifest(bytes);
  if (auto* fault = std::get_if<manifest::ManifestFault>(&read)) return probe::Unreadable{*fault};
  auto& listed = std::get<manifest::ListedManifest>(read);
  const auto& end = listed.manifest.recording.end;
  if (end && std::holds_alternative<manifest::Discarded>(*end)) return probe::Discarded{};
  tree = json::Value::object();
  if (!listed.collection.is_null()) tree["collection"] = std::move(listed.collection);
  if (!listed.translation.is_null()) tree["translation"] = std::move(listed.translation);
  return probe::Readable{std::move(listed.manifest)};
}

// `tree` is the tree a readable manifest was read from.
CachedGuide read_guide(const std::filesystem::path& library, const std::string& id, const FolderProbe& probe,
                       const json::Value& tree) {
  CachedGuide guide;
  guide.row.id = id;
  if (std::holds_alternative<probe::Discarded>(probe)) {
    guide.discarded = true;
    return guide;
  }
  const auto* readable = std::get_if<probe::Readable>(&probe);
  if (!readable) {
    guide.row.id = id;
    guide.row.savedAt = manifest_modified_ms(library, id).value_or(0);
    guide.row.unreadable = true;
    return guide;
  }
  const manifest::Manifest& m = readable->manifest;
  guide.readable = true;
  ListedGuide& row = guide.row;
  row.id = id;
  row.title = guide_title_or_date(m);
  guide.dated_title = !m.recording.title;
  row.steps = counted_steps(m);
  row.startedAt = m.recording.startedAt;
  row.savedAt = manifest_modified_ms(library, id).value_or(m.recording.startedAt);
  // Only the first masked step may give the cover; a guide whose first
  // masked frame went missing shows none rather than a later picture.
  auto first = std::find_if(m.steps.begin(), m.steps.end(), [](const records::Step& s) { return s.redacted; });
  if (first != m.steps.end()) guide.cover_frame = first->frame.file;
  // From the text the record was read from: a second read could meet a
  // manifest replaced meanwhile.
  row.collection = manifest_collection(tree);
  row.translation = manifest::read_translation_mark(tree);
  row.runsHere = recorded_here(m, running_system());
  guide.folded_title = text::full_lower_case(row.title);
  for (const auto& step : m.steps) {
    const std::string& title = step.rename ? *step.rename : step.title;
    const std::optional<std::string>& description = step.bubble ? step.bubble : step.description;
    add_step_texts(guide.step_texts, title, text::full_lower_case(title),
                   description ? std::optional<std::string>(text::full_lower_case(*description)) : std::nullopt);
    ++guide.step_count;
  }
  return guide;
}

// Whether the cover frame is a file in the guide folder, as
// `resolve_frame_in_folder` finds it. A plain file or nothing there is
// remembered with the folder's stamp; a link is followed every time.
struct CoverLook {
  CoverFile remembered = CoverFile::unknown;
  bool present = false;
};

CoverLook look_at_cover(int store, const std::filesystem::path& library, const std::string& id,
                        const std::string& frame, std::string& relative) {
  if (!manifest::is_frame_name(frame)) return {CoverFile::absent, false};
  relative.assign(id).append("/").append(frame);
  struct stat st {};
  if (::fstatat(store, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(st.st_mode)) return {CoverFile::present, true};
    if (!S_ISLNK(st.st_mode)) return {CoverFile::absent, false};
  } else if (errno == ENOENT) {
    return {CoverFile::absent, false};
  }
  return {CoverFile::unknown, resolve_frame_in_folder(library, id, frame).has_value()};
}

struct FoundGuide {
  std::shared_ptr<const CachedGuide> guide;
  bool cover = false;  // the cover frame is there
  // The entry's picture while its guide is unchanged.
  std::string picture;
  std::uint64_t picture_generation = 0;
};

// The guide folder names of a store folder, sorted; the descriptor stays
// open for the lookups relative to it. A folder that cannot be listed
// gives none.
struct StoreNames {
  DIR* dir = nullptr;
  std::vector<std::string> ids;
  StoreNames(const StoreNames&) = delete;
  StoreNames& operator=(const StoreNames&) = delete;
  explicit StoreNames(const std::filesystem::path& library) {
    const int fd = ::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    // A failure part way ends the names where it happened.
    while (const dirent* entry = ::readdir(dir))
      if (is_id(entry->d_name)) ids.emplace_back(entry->d_name);
    std::sort(ids.begin(), ids.end());
  }
  ~StoreNames() {
    if (dir) ::closedir(dir);
  }
  int fd() const { return ::dirfd(dir); }
};

// The store's entries as its record gives them, put in the cache unless a
// pass put some there meanwhile.
std::shared_ptr<StoreCache> store_from_record(const std::filesystem::path& library) {
  auto made = std::make_shared<StoreCache>();
  for (auto& guide : read_listing_record(library)) {
    CacheEntry& entry = (*made)[guide->row.id];
    entry.guide = std::move(guide);
    entry.recorded = true;
  }
  made->recorded = made->size();
  auto& cache = listing_cache();
  std::lock_guard lock(cache.mutex);
  auto& held = cache.stores[library.native()];
  if (!held) held = std::move(made);
  return held;
}

// Writes the store's record again when the guides this pass found, of
// those whose manifests had settled, are not the ones it holds.
void keep_record_of(const std::filesystem::path& library, StoreCache& entries, const std::vector<std::string>& ids,
                    std::int64_t settled_before) {
  if (!record_path_of(library)) return;
  std::vector<std::shared_ptr<const CachedGuide>> kept;
  bool changed = false;
  {
    std::lock_guard lock(listing_cache().mutex);
    for (const auto& id : ids) {
      auto found = entries.find(id);
      if (found == entries.end() || !found->second.guide) continue;
      // The change time, which only the system sets: a program may put the
      // modification time anywhere, even ahead.
      if (found->second.guide->stamp.changed_ns >= settled_before) continue;
      changed = changed || !found->second.recorded;
      kept.push_back(found->second.guide);
    }
    changed = changed || kept.size() != entries.recorded;
    if (!changed) return;
    for (const auto& guide : kept) entries[guide->row.id].recorded = true;
    entries.recorded = kept.size();
  }
  write_listing_record(library, std::move(kept), ids);
}

// The guides of a store folder in the order of their folder names, each
// from the cache while its manifest is unchanged. Locked folders and folders
// without a manifest are left out, as are discarded recordings.
std::vector<FoundGuide> guides_of_folder(const std::filesystem::path& library, bool covers) {
  std::vector<FoundGuide> out;
  auto& cache = listing_cache();
  // The Library window's first reads come together (its list, its view of
  // the libraries, a search), often while the Settings window's view is
  // still reading: a pass that finds another under way over the same
  // store waits for it, then finds what it read in the cache, where each
  // would otherwise read every new manifest again beside the other.
  std::shared_ptr<std::mutex> pass;
  {
    std::lock_guard lock(cache.mutex);
    auto& held = cache.passes[library.native()];
    if (!held) held = std::make_shared<std::mutex>();
    pass = held;
  }
  std::lock_guard one_pass(*pass);
  std::shared_ptr<StoreCache> entries;
  {
    std::lock_guard lock(cache.mutex);
    if (auto held = cache.stores.find(library.native()); held != cache.stores.end()) entries = held->second;
  }
  const bool stale = entries && entries->stale.exchange(false);
  std::shared_ptr<StoreWatch> watch;
  {
    std::lock_guard lock(cache.mutex);
    auto& watches = cache.watches;
    auto found = std::find_if(watches.begin(), watches.end(), [&](const auto& w) { return w.first == library.native(); });
    if (found != watches.end()) {
      watch = found->second;
      watches.erase(found);
    }
  }
  const bool quiet = watch && watch->settle();
  if (watch && watch->broken()) watch.reset();
  // A pass over a store that changed in nothing since the last one takes
  // what that one found; a listing only when it knew of every cover file
  // (a cover that is a link is followed on every listing).
  if (quiet && entries && !stale && entries->watched && entries->watched_by == watch->serial() &&
      (!covers || entries->watched_covers_known) &&
      std::none_of(entries->watched_locks.begin(), entries->watched_locks.end(), [&](const std::string& id) {
        return folder_lock_state(library / id / kLockFile) != LockFileState::held;
      })) {
    out.reserve(entries->watched_guides.size());
    std::lock_guard lock(cache.mutex);
    cache.watches.emplace_back(library.native(), watch);
    for (std::size_t at = 0; at < entries->watched_guides.size(); ++at) {
      FoundGuide found;
      found.guide = entries->watched_guides[at];
      found.cover = entries->watched_covers[at] != 0;
      if (covers) {
        if (auto entry = entries->find(found.guide->row.id);
            entry != entries->end() && entry->second.guide == found.guide && entry->second.picture_generation != 0) {
          found.picture = entry->second.picture;
          found.picture_generation = entry->second.picture_generation;
        }
      }
      out.push_back(std::move(found));
    }
    return out;
  }
  if (!watch) watch = StoreWatch::start(library);
  // Kept for the next pass whatever this one finds.
  auto keep_watch = [&] {
    if (!watch) return;
    std::lock_guard lock(cache.mutex);
    auto& watches = cache.watches;
    std::erase_if(watches, [&](const auto& w) { return w.first == library.native(); });
    watches.emplace_back(library.native(), watch);
    if (watches.size() > kWatchedStores) watches.erase(watches.begin());
  };
  const StoreNames names(library);
  if (!names.dir) {
    keep_watch();
    return out;
  }
  if (watch && StoreWatch::affordable(names.ids.size())) watch->watch_guides(names.ids);
  else watch.reset();
  if (watch && watch->broken()) watch.reset();
  keep_watch();
  const int store = names.fd();
  const std::int64_t settled_before = now_ns() - settling_ns().load();
  // A store the cache does not hold yet starts from its record.
  if (!entries) entries = store_from_record(library);
  // Until this pass has found all, the last one's findings no longer hold.
  entries->watched = false;

  // One guide folder: what it lists, or none for a folder that is no guide
  // (a link, locked, without a manifest, a discarded recording).
  std::vector<char> locked(names.ids.size(), 0);
  std::vector<char> cover_unknown(names.ids.size(), 0);
  auto look_at = [&](const std::string& id, std::string& relative, char& held,
                     char& unknown_cover) -> std::optional<FoundGuide> {
    struct stat st {};
    // Not followed: a link named by an id is no guide folder.
    if (::fstatat(store, id.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    FolderCheck check;
    check.stamp = folder_stamp(st);
    check.settled = check.stamp.modified_ns < settled_before && check.stamp.changed_ns < settled_before;

    CacheEntry known;
    {
      std::lock_guard lock(cache.mutex);
      if (auto entry = entries->find(id); entry != entries->end()) {
        known.guide = entry->second.guide;
        known.folder = entry->second.folder;
        // Only a listing shows covers.
        if (covers && entry->second.picture_generation != 0) {
          known.picture = entry->second.picture;
          known.picture_generation = entry->second.picture_generation;
        }
      }
    }
    const bool same_folder = known.guide && known.folder.settled && known.folder.stamp == check.stamp;

    if (same_folder && known.folder.lock_absent) {
      check.lock_absent = true;
    } else {
      const LockFileState lock = folder_lock_state(library / id / kLockFile);
      if (lock == LockFileState::held) {
        held = 1;
        return std::nullopt;
      }
      check.lock_absent = lock == LockFileState::absent;
    }

    relative.assign(id).append("/").append(kManifestFile);
    struct stat manifest {};
    std::optional<ManifestStamp> stamp;
    if (::fstatat(store, relative.c_str(), &manifest, 0) == 0) stamp = manifest_stamp_of(manifest);

    std::shared_ptr<const CachedGuide> guide;
    if (stamp && known.guide && known.guide->stamp == *stamp) {
      guide = known.guide;
    } else {
      json::Value tree;
      const FolderProbe probe = probe_listed_guide(library / id, tree);
      if (std::holds_alternative<probe::Locked>(probe)) held = 1;
      if (std::holds_alternative<probe::Locked>(probe) || std::holds_alternative<probe::NoManifest>(probe))
        return std::nullopt;
      auto made = std::make_shared<CachedGuide>(read_guide(library, id, probe, tree));
      // The stamp was taken before the read: a manifest replaced meanwhile
      // no longer matches it, and is read again next time.
      if (stamp) made->stamp = *stamp;
      guide = std::move(made);
    }

    bool cover = false;
    const bool same_guide = guide == known.guide;
    if (same_folder && same_guide) check.cover = known.folder.cover;
    // Looked at by every pass, so that a listing after a search or a view
    // finds it known.
    if (guide->cover_frame) {
      if (check.cover == CoverFile::unknown) {
        const CoverLook look = look_at_cover(store, library, id, *guide->cover_frame, relative);
        check.cover = look.remembered;
        cover = look.present;
        unknown_cover = check.cover == CoverFile::unknown;
      } else {
        cover = check.cover == CoverFile::present;
      }
    }

    if (stamp && (guide != known.guide || !(check == known.folder))) {
      std::lock_guard lock(cache.mutex);
      CacheEntry& entry = (*entries)[id];
      if (entry.guide != guide) {
        entry.picture_generation = 0;
        entry.recorded = false;
      }
      entry.guide = guide;
      entry.folder = check;
    }
    if (guide->discarded) return std::nullopt;
    FoundGuide found;
    found.guide = std::move(guide);
    found.cover = cover;
    if (same_guide && known.picture_generation != 0) {
      found.picture = std::move(known.picture);
      found.picture_generation = known.picture_generation;
    }
    return found;
  };

  // Reading the manifests is most of a listing's work after its cache was
  // dropped: the folders are shared out among a few threads, each taking
  // the next one not yet taken, and the answer keeps the folders' order.
  // A failure on a helper fails the listing on the caller's thread, as it
  // would have on a listing of one thread.
  std::vector<std::optional<FoundGuide>> looked(names.ids.size());
  std::atomic<std::size_t> next{0};
  std::mutex failed_mutex;
  std::exception_ptr failed;
  auto work = [&] {
    try {
      std::string relative;
      for (std::size_t at = next++; at < names.ids.size(); at = next++)
        looked[at] = look_at(names.ids[at], relative, locked[at], cover_unknown[at]);
    } catch (...) {
      next = names.ids.size();
      std::lock_guard lock(failed_mutex);
      if (!failed) failed = std::current_exception();
    }
  };
  const std::size_t helpers = names.ids.size() < kGuidesPerHelper ? 0 : listing_helpers() - 1;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers, the same answer
    }
  }
  work();
  for (auto& thread : threads) thread.join();
  if (failed) std::rethrow_exception(failed);
  keep_record_of(library, *entries, names.ids, settled_before);
  out.reserve(names.ids.size());
  for (auto& found : looked)
    if (found) out.push_back(std::move(*found));
  entries->watched_by = watch ? watch->serial() : 0;
  entries->watched = watch != nullptr;
  entries->watched_guides.clear();
  entries->watched_covers.clear();
  entries->watched_locks.clear();
  entries->watched_covers_known = std::none_of(cover_unknown.begin(), cover_unknown.end(), [](char c) { return c; });
  if (watch) {
    entries->watched_guides.reserve(out.size());
    entries->watched_covers.reserve(out.size());
    for (const auto& found : out) {
      entries->watched_guides.push_back(found.guide);
      entries->watched_covers.push_back(found.cover ? 1 : 0);
    }
    for (std::size_t at = 0; at < names.ids.size(); ++at)
      if (locked[at]) entries->watched_locks.push_back(names.ids[at]);
  }
  return out;
}

// What the last listing put in the picture registry's listing table, found
// by what a cover is reused for (library, guide, frame, time), while the
// registry's table is still that one.
struct PublishedCovers {
  std::uint64_t generation = 0;
  std::size_t pictures = 0;
  std::unordered_map<std::string, std::string> by_source;
};

std::mutex& published_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const PublishedCovers>& published_covers() {
  static auto* published = new std::shared_ptr<const PublishedCovers>();
  return *published;
}

void put_reuse_key(std::string& key, const std::string& library, const std::string& id, const std::string& frame,
                   std::uint64_t saved_at) {
  key.assign(library).push_back('\0');
  key.append(id).push_back('\0');
  key.append(frame).push_back('\0');
  key.append(std::to_string(saved_at));
}

// One cover of a listing: which row, and the picture it shows.
struct PlacedCover {
  const std::filesystem::path* library = nullptr;
  std::shared_ptr<const CachedGuide> guide;
  std::string picture;
};

std::optional<FolderHit> match_guide_for_search(const CachedGuide& guide, const std::string& query) {
  if (guide.folded_title.find(query) != std::string::npos) return FolderHit{guide.row.id, std::nullopt};
  // Most guides hold the query in none of their steps: every folded text
  // lies whole within the step texts, so one look through them all spares
  // those guides the walk from step to step.
  if (std::string_view(guide.step_texts).find(query) == std::string_view::npos) return std::nullopt;
  StepTextsCursor steps{guide.step_texts};
  StepTextsView step;
  for (std::uint64_t number = 1; steps.next(step); ++number) {
    if (step.folded_title.find(query) != std::string::npos ||
        (step.described && step.folded_description.find(query) != std::string::npos))
      return FolderHit{guide.row.id, StepHit{number, std::string(step.title)}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> manifest_collection(const json::Value& tree) {
  if (!tree.is_object()) return std::nullopt;
  auto collection = tree.find("collection");
  if (collection == tree.end() || !collection->is_string()) return std::nullopt;
  return text::clip_text(collection->get_ref<const std::string&>(), kCollectionLimit);
}

std::vector<std::vector<ListedGuide>> list_folder_guides(const std::vector<std::filesystem::path>& libraries) {
  std::shared_ptr<const PublishedCovers> published;
  {
    std::lock_guard lock(published_mutex());
    published = published_covers();
  }
  const bool current = published && published->generation == listing_pictures_generation();
  // Without the table this process put in place last, covers are reused
  // from whatever table the registry holds.
  std::optional<ReuseIndex> reuse;
  if (!current) reuse = listing_reuse_index();

  std::vector<PlacedCover> placed;
  bool all_reused = true;
  std::string key;
  std::vector<std::vector<ListedGuide>> lists;
  lists.reserve(libraries.size());
  for (const auto& library : libraries) {
    std::vector<ListedGuide> rows;
    auto found = guides_of_folder(library, true);
    // Sorted before the rows are made, so that no row is moved.
    std::stable_sort(found.begin(), found.end(), [](const FoundGuide& a, const FoundGuide& b) {
      if (a.guide->row.savedAt != b.guide->row.savedAt) return a.guide->row.savedAt > b.guide->row.savedAt;
      return a.guide->row.id < b.guide->row.id;
    });
    rows.reserve(found.size());
    for (auto& [guide, cover, known_picture, known_generation] : found) {
      ListedGuide row = guide->row;
      if (cover) {
        std::string picture;
        if (current && known_generation == published->generation) {
          picture = std::move(known_picture);
        } else if (current) {
          put_reuse_key(key, library.native(), row.id, *guide->cover_frame, row.savedAt);
          if (auto hit = published->by_source.find(key); hit != published->by_source.end()) picture = hit->second;
        } else if (auto hit = reuse->find({library.native(), row.id, *guide->cover_frame, row.savedAt});
                   hit != reuse->end()) {
          picture = hit->second;
        }
        if (picture.empty()) {
          all_reused = false;
          picture = new_random_id();
        }
        row.cover = library_picture_url(picture);
        placed.push_back({&library, guide, std::move(picture)});
      }
      rows.push_back(std::move(row));
    }
    lists.push_back(std::move(rows));
  }

  // Every cover taken from the table in place, each once, and as many as
  // it holds: the table would be replaced by itself.
  auto repeated = [&] {
    for (std::size_t i = 0; i < libraries.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (libraries[i].native() == libraries[j].native()) return true;
    return false;
  };
  if (current && all_reused && placed.size() == published->pictures && !repeated()) return lists;

  NewTables tables;
  for (auto& cover : placed) {
    tables.pictures[cover.picture] = PictureSource{*cover.library, cover.guide->row.id, *cover.guide->cover_frame};
    tables.times[cover.picture] = cover.guide->row.savedAt;
  }
  auto made = std::make_shared<PublishedCovers>();
  made->pictures = tables.pictures.size();
  // As the registry's reuse index has it: of two pictures of one source,
  // the later id.
  for (const auto& [picture, source] : tables.pictures) {
    put_reuse_key(key, source.library.native(), source.guide_id, source.frame_file, tables.times[picture]);
    made->by_source[key] = picture;
  }
  made->generation = replace_listing_pictures(std::move(tables.pictures), std::move(tables.times));
  // Each guide's entry keeps its picture, so that the next listing finds
  // it there; with a folder listed twice, only the table knows.
  if (!repeated()) {
    auto& cache = listing_cache();
    std::lock_guard lock(cache.mutex);
    for (auto& cover : placed) {
      auto store = cache.stores.find(cover.library->native());
      if (store == cache.stores.end()) continue;
      auto entry = store->second->find(cover.guide->row.id);
      if (entry == store->second->end() || entry->second.guide != cover.guide) continue;
      entry->second.picture = std::move(cover.picture);
      entry->second.picture_generation = made->generation;
    }
  }
  std::lock_guard lock(published_mutex());
  published_covers() = std::move(made);
  return lists;
}

std::vector<FolderHit> search_folder_guides(const std::filesystem::path& library, std::string_view query) {
  std::vector<FolderHit> hits;
  const std::string lowered = text::full_lower_case(capture::naming::detail::trim(query));
  if (lowered.empty()) return hits;
  for (const auto& found : guides_of_folder(library, false)) {
    if (!found.guide->readable) continue;
    if (auto hit = match_guide_for_search(*found.guide, lowered)) hits.push_back(std::move(*hit));
  }
  return hits;
}

std::vector<ListedGuide> unlisted_guide_folders(const std::filesystem::path& library,
                                                const std::vector<ListedGuide>& listed) {
  std::vector<ListedGuide> out;
  StoreNames names(library);
  if (!names.dir) return out;
  std::vector<std::string_view> known;
  known.reserve(listed.size());
  for (const auto& guide : listed) known.push_back(guide.id);
  std::sort(known.begin(), known.end());
  const int store = names.fd();
  for (const auto& id : names.ids) {
    if (std::binary_search(known.begin(), known.end(), std::string_view(id))) continue;
    struct stat st {};
    // Not followed: a link named by an id is no guide folder.
    if (::fstatat(store, id.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    const std::string manifest = id + "/" + std::string(kManifestFile);
    const bool bare = ::fstatat(store, manifest.c_str(), &st, 0) != 0 && errno == ENOENT;
    if (!bare && !folder_lock_held(library / id / kLockFile)) continue;
    ListedGuide guide;
    guide.id = id;
    guide.unreadable = true;
    guide.savedAt = manifest_modified_ms(library, id).value_or(0);
    out.push_back(std::move(guide));
  }
  return out;
}

FolderSummary summarize_folder_guides(const std::filesystem::path& library) {
  FolderSummary summary;
  for (const auto& found : guides_of_folder(library, false)) {
    ++summary.guides;
    const auto& collection = found.guide->row.collection;
    if (!found.guide->readable || !collection) continue;
    if (std::find(summary.collections.begin(), summary.collections.end(), *collection) == summary.collections.end())
      summary.collections.push_back(*collection);
  }
  return summary;
}

void forget_library_listing() {
  auto& cache = listing_cache();
  std::lock_guard lock(cache.mutex);
  cache.stores.clear();
}

void forget_listed_guide(const std::filesystem::path& library, std::string_view id) {
  auto& cache = listing_cache();
  std::lock_guard lock(cache.mutex);
  if (auto found = cache.stores.find(library.native()); found != cache.stores.end()) {
    found->second->erase(std::string(id));
    found->second->stale = true;
  }
}

void set_folder_settling_time(std::chrono::nanoseconds settling) { settling_ns().store(settling.count()); }

void keep_listing_records_in(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(record_folder_mutex());
  record_folder() = std::move(folder);
}

void wait_for_listing_records() {
  auto& writes = record_writes();
  std::unique_lock lock(writes.mutex);
  writes.idle.wait(lock, [&] { return writes.running == 0; });
}

// One file a guide, "<store hash>-<id>.webp" in the records' "covers"
// folder: a line naming the frame file it was made from with that file's
// device, inode, size and modification time, then the small picture. A
// cover whose frame changed, or was replaced, is made again.
std::optional<std::string> list_size_cover(const std::filesystem::path& library, std::string_view guide_id,
                                           const std::filesystem::path& frame) {
  struct stat st {};
  if (::stat(frame.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto folder = kept_record_folder();
  std::optional<std::filesystem::path> kept;
  std::string made_from;
  if (folder && is_id(guide_id)) {
    kept = *folder / kCoversFolder / (store_hash(library) + "-" + std::string(guide_id) + ".webp");
    made_from = std::string(kCoverMagic) + frame.filename().string() + " " + std::to_string(st.st_dev) + " " +
                std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                std::to_string(nanoseconds(st.st_mtim)) + "\n";
    std::string bytes;
    if (!platform::system::files().read_file(*kept, bytes) && bytes.size() > made_from.size() &&
        std::string_view(bytes).substr(0, made_from.size()) == made_from)
      return bytes.substr(made_from.size());
  }
  std::string bytes;
  if (platform::system::files().read_file(frame, bytes)) return std::nullopt;
  auto small = tables::list_picture_of(bytes);
  if (!small) return std::nullopt;
  if (kept) write_private_file(*kept, made_from + *small);
  return small;
}

void keep_list_size_cover_of(const std::filesystem::path& library, std::string_view guide_id) {
  if (!kept_record_folder()) return;
  auto folder = folder_for_id(library, guide_id);
  if (!folder) return;
  json::Value tree;
  const FolderProbe probe = probe_listed_guide(*folder, tree);
  const auto* readable = std::get_if<probe::Readable>(&probe);
  if (!readable) return;
  const auto& steps = readable->manifest.steps;
  // The listing's cover: the first masked step's frame, and no other.
  auto first = std::find_if(steps.begin(), steps.end(), [](const records::Step& s) { return s.redacted; });
  if (first == steps.end()) return;
  if (auto frame = resolve_frame_in_folder(library, guide_id, first->frame.file))
    (void)list_size_cover(library, guide_id, *frame);
}

void forget_list_size_cover(const std::filesystem::path& library, std::string_view guide_id) {
  const auto folder = kept_record_folder();
  if (!folder || !is_id(guide_id)) return;
  ::unlink((*folder / kCoversFolder / (store_hash(library) + "-" + std::string(guide_id) + ".webp")).c_str());
}

std::optional<ReadGuide> read_folder_guide(const std::filesystem::path& library, std::string_view id,
                                           const StepNamingCalls& naming) {
  auto folder = folder_for_id(library, id);
  if (!folder) return std::nullopt;
  auto probe = probe_folder_manifest(*folder);
  const auto* readable = std::get_if<probe::Readable>(&probe);
  if (!readable) return std::nullopt;
  const manifest::Manifest& m = readable->manifest;
  ReadGuide guide;
  guide.steps = presentable_guide_steps(library, id, m, [](const records::Step&) { return std::string(); }, naming);
  // A step left out (not masked, or its frame gone) would leave the guide
  // short: such a guide is not read at all.
  if (guide.steps.size() != m.steps.size()) return std::nullopt;
  std::vector<StepRepair> repairs;
  if (auto read = read_guide_manifest(library, id)) {
    repairs = read_manifest_steps(read->second);
    json::Value tree = json::Value::parse(read->second, nullptr, false);
    if (!tree.is_discarded()) guide.collection = manifest_collection(tree);
  }
  for (const auto& [step, extras] : guide.steps) {
    auto found = std::find_if(repairs.begin(), repairs.end(), [&](const StepRepair& r) { return r.first == step.seq; });
    guide.repairs.push_back(found == repairs.end() ? std::nullopt : std::optional<json::Value>(found->second));
  }
  guide.title = guide_title_or_date(m);
  guide.system = m.recording.system;
  guide.zoomEnabled = m.recording.zoomEnabled;
  return guide;
}

}  // namespace recorder::storage

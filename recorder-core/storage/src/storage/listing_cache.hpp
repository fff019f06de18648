#pragma once

// What the listing keeps in memory of each store folder between passes.

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/listing_record.hpp"
#include "storage/store_watch.hpp"

namespace recorder::storage::listing_state {

using listing_record::CachedGuide;

inline std::int64_t nanoseconds(const struct timespec& t) {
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

}  // namespace recorder::storage::listing_state

#include "recorder/storage/library_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "recorder/storage/titles.hpp"
#include "recorder/wording/capture/naming/text_util.hpp"
#include "storage/listing_cache.hpp"
#include "storage/listing_record.hpp"

namespace recorder::storage {

using namespace listing_record;
using namespace listing_state;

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

// Only the first masked step may give the cover; a guide whose first
// masked frame went missing shows none rather than a later picture.
std::optional<std::string> cover_frame_of(const manifest::Manifest& m) {
  auto first = std::find_if(m.steps.begin(), m.steps.end(), [](const records::Step& s) { return s.redacted; });
  if (first == m.steps.end()) return std::nullopt;
  return first->frame.file;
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
  guide.cover_frame = cover_frame_of(m);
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
  // Staging folders' names, in listing order.
  std::vector<std::string> staged;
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
    while (const dirent* entry = ::readdir(dir)) {
      if (is_id(entry->d_name))
        ids.emplace_back(entry->d_name);
      else if (std::string_view(entry->d_name).starts_with(kStagingPrefix))
        staged.emplace_back(entry->d_name);
    }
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
  std::shared_ptr<StoreWatch> watch;
  {
    std::lock_guard lock(cache.mutex);
    if (auto held = cache.stores.find(library.native()); held != cache.stores.end()) entries = held->second;
    auto& watches = cache.watches;
    auto found = std::find_if(watches.begin(), watches.end(), [&](const auto& w) { return w.first == library.native(); });
    if (found != watches.end()) {
      watch = found->second;
      watches.erase(found);
    }
  }
  // Kept for the next pass whatever this one finds.
  auto keep_watch = [&] {
    if (!watch) return;
    std::lock_guard lock(cache.mutex);
    auto& watches = cache.watches;
    std::erase_if(watches, [&](const auto& w) { return w.first == library.native(); });
    watches.emplace_back(library.native(), watch);
    if (watches.size() > kWatchedStores) watches.erase(watches.begin());
  };
  const bool stale = entries && entries->stale.exchange(false);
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
    keep_watch();
    out.reserve(entries->watched_guides.size());
    std::lock_guard lock(cache.mutex);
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
  // A guide set aside by a save that did not finish, and not put back yet
  // (its writer may be at work on another computer) or not at all (the
  // move back failed), is never hidden: it shows under its id as a guide
  // that cannot be read, which the user may delete.
  for (const auto& name : names.staged) {
    auto id = set_aside_guide_id(library, name);
    if (!id || std::any_of(out.begin(), out.end(), [&](const ListedGuide& g) { return g.id == *id; })) continue;
    ListedGuide guide;
    guide.id = std::move(*id);
    guide.unreadable = true;
    struct stat st {};
    const std::string manifest = name + "/" + std::string(kManifestFile);
    if (::fstatat(store, manifest.c_str(), &st, 0) == 0 && st.st_mtim.tv_sec >= 0)
      guide.savedAt = static_cast<std::uint64_t>(nanoseconds(st.st_mtim) / 1'000'000);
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

void keep_list_size_cover_of(const std::filesystem::path& library, std::string_view guide_id) {
  if (!kept_record_folder()) return;
  auto folder = folder_for_id(library, guide_id);
  if (!folder) return;
  json::Value tree;
  const FolderProbe probe = probe_listed_guide(*folder, tree);
  const auto* readable = std::get_if<probe::Readable>(&probe);
  if (!readable) return;
  const auto cover = cover_frame_of(readable->manifest);
  if (!cover) return;
  if (auto frame = resolve_frame_in_folder(library, guide_id, *cover)) (void)list_size_cover(library, guide_id, *frame);
}

}  // namespace recorder::storage

#include "recorder/storage/library_listing.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <variant>

#include "listing.hpp"

#include "recorder/manifest/frame_names.hpp"
#include "recorder/storage/folders.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/run_steps.hpp"
#include "recorder/storage/titles.hpp"
#include "recorder/text/case.hpp"
#include "recorder/text/clip.hpp"
#include "capture/naming/text_util.hpp"

namespace recorder::storage {
namespace {

std::uint64_t counted_steps(const manifest::Manifest& manifest) {
  std::uint64_t count = 0;
  for (const auto& step : manifest.steps) count += 1 + step.after.size();
  return count;
}

// What the manifest holds beyond the record: its collection and its
// translation mark. A read that fails leaves both out.
struct Extras {
  std::optional<std::string> collection;
  std::optional<manifest::Translated> translation;
};

Extras manifest_extras(const std::filesystem::path& library, std::string_view id) {
  Extras extras;
  auto read = read_guide_manifest(library, id);
  if (!read) return extras;
  json::Value tree = json::Value::parse(read->second, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return extras;
  extras.collection = manifest_collection(tree);
  extras.translation = manifest::read_translation_mark(tree);
  return extras;
}

struct NewTables {
  PictureTable pictures;
  PictureTimes times;
};

// What a listing keeps of one guide while its manifest stays the same: the
// row without its cover's address, the frame the cover shows, and the
// case-folded texts the search looks through.
struct StepTexts {
  std::string title;  // as shown
  std::string folded_title;
  std::optional<std::string> folded_description;
};

struct ManifestStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const ManifestStamp&) const = default;
};

struct CachedGuide {
  ManifestStamp stamp;
  bool readable = false;
  // A discarded recording: no guide, but nothing to read again either.
  bool discarded = false;
  ListedGuide row;
  std::optional<std::string> cover_frame;
  std::string folded_title;
  std::vector<StepTexts> steps;
};

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Manifest writes are renames: a new inode and a new change time, so a
// rewrite of the same size in the same second is still seen.
std::optional<ManifestStamp> manifest_stamp(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat((folder / kManifestFile).c_str(), &st) != 0) return std::nullopt;
  return ManifestStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

using CacheKey = std::pair<std::string, std::string>;  // (store folder, id)

struct ListingCache {
  std::mutex mutex;
  // Shared, never changed once made: a listing holds its guides without
  // copying them.
  std::map<CacheKey, std::shared_ptr<const CachedGuide>> guides;
};

ListingCache& listing_cache() {
  // Kept until exit on purpose: pool tasks may list while main returns.
  static auto* cache = new ListingCache();
  return *cache;
}

CachedGuide read_guide(const std::filesystem::path& library, const std::string& id, const FolderProbe& probe) {
  CachedGuide guide;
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
  row.steps = counted_steps(m);
  row.startedAt = m.recording.startedAt;
  row.savedAt = manifest_modified_ms(library, id).value_or(m.recording.startedAt);
  // Only the first masked step may give the cover; a guide whose first
  // masked frame went missing shows none rather than a later picture.
  auto first = std::find_if(m.steps.begin(), m.steps.end(), [](const records::Step& s) { return s.redacted; });
  if (first != m.steps.end()) guide.cover_frame = first->frame.file;
  Extras extras = manifest_extras(library, id);
  row.collection = std::move(extras.collection);
  row.translation = std::move(extras.translation);
  row.runsHere = recorded_here(m, running_system());
  guide.folded_title = text::full_lower_case(row.title);
  for (const auto& step : m.steps) {
    const std::string& title = step.rename ? *step.rename : step.title;
    const std::optional<std::string>& description = step.bubble ? step.bubble : step.description;
    guide.steps.push_back({title, text::full_lower_case(title),
                           description ? std::optional<std::string>(text::full_lower_case(*description))
                                       : std::nullopt});
  }
  return guide;
}

// The guides of a store folder in the order of their folder names, each
// from the cache while its manifest is unchanged. Locked folders and folders
// without a manifest are left out, as are discarded recordings.
std::vector<std::shared_ptr<const CachedGuide>> guides_of_folder(const std::filesystem::path& library) {
  auto listing = detail::list_folder(library);
  std::vector<std::shared_ptr<const CachedGuide>> out;
  if (listing.error) return out;
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const detail::ListedEntry& a, const detail::ListedEntry& b) { return a.path < b.path; });
  auto& cache = listing_cache();
  for (const auto& entry : listing.entries) {
    if (!is_id(entry.text) || !detail::is_real_folder(entry)) continue;
    if (folder_lock_held(entry.path / kLockFile)) continue;
    const auto stamp = manifest_stamp(entry.path);
    const CacheKey key{library.native(), entry.text};
    if (stamp) {
      std::lock_guard lock(cache.mutex);
      auto found = cache.guides.find(key);
      if (found != cache.guides.end() && found->second->stamp == *stamp) {
        if (!found->second->discarded) out.push_back(found->second);
        continue;
      }
    }
    const FolderProbe probe = probe_folder_manifest(entry.path);
    if (std::holds_alternative<probe::Locked>(probe) || std::holds_alternative<probe::NoManifest>(probe)) continue;
    auto guide = std::make_shared<CachedGuide>(read_guide(library, entry.text, probe));
    // The stamp was taken before the read: a manifest replaced meanwhile
    // no longer matches it, and is read again next time.
    if (stamp) {
      guide->stamp = *stamp;
      std::lock_guard lock(cache.mutex);
      cache.guides[key] = guide;
    }
    if (!guide->discarded) out.push_back(std::move(guide));
  }
  return out;
}

ListedGuide listed_row(const std::filesystem::path& library, const CachedGuide& guide, const ReuseIndex& reuse,
                       NewTables& tables) {
  ListedGuide row = guide.row;
  if (guide.cover_frame && resolve_frame_in_folder(library, row.id, *guide.cover_frame)) {
    auto found = reuse.find({library.native(), row.id, *guide.cover_frame, row.savedAt});
    std::string picture = found != reuse.end() ? found->second : new_random_id();
    tables.pictures[picture] = PictureSource{library, row.id, *guide.cover_frame};
    tables.times[picture] = row.savedAt;
    row.cover = library_picture_url(picture);
  }
  return row;
}

std::optional<FolderHit> match_guide_for_search(const CachedGuide& guide, const std::string& query) {
  if (guide.folded_title.find(query) != std::string::npos) return FolderHit{guide.row.id, std::nullopt};
  for (std::size_t i = 0; i < guide.steps.size(); ++i) {
    const auto& step = guide.steps[i];
    if (step.folded_title.find(query) != std::string::npos ||
        (step.folded_description && step.folded_description->find(query) != std::string::npos))
      return FolderHit{guide.row.id, StepHit{i + 1, step.title}};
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
  const ReuseIndex reuse = listing_reuse_index();
  NewTables tables;
  std::vector<std::vector<ListedGuide>> lists;
  lists.reserve(libraries.size());
  for (const auto& library : libraries) {
    std::vector<ListedGuide> rows;
    for (const auto& guide : guides_of_folder(library)) rows.push_back(listed_row(library, *guide, reuse, tables));
    std::stable_sort(rows.begin(), rows.end(), [](const ListedGuide& a, const ListedGuide& b) {
      if (a.savedAt != b.savedAt) return a.savedAt > b.savedAt;
      return a.id < b.id;
    });
    lists.push_back(std::move(rows));
  }
  replace_listing_pictures(std::move(tables.pictures), std::move(tables.times));
  return lists;
}

std::vector<FolderHit> search_folder_guides(const std::filesystem::path& library, std::string_view query) {
  std::vector<FolderHit> hits;
  const std::string lowered = text::full_lower_case(capture::naming::detail::trim(query));
  if (lowered.empty()) return hits;
  for (const auto& guide : guides_of_folder(library)) {
    if (!guide->readable) continue;
    if (auto hit = match_guide_for_search(*guide, lowered)) hits.push_back(std::move(*hit));
  }
  return hits;
}

FolderSummary summarize_folder_guides(const std::filesystem::path& library) {
  FolderSummary summary;
  for (const auto& guide : guides_of_folder(library)) {
    ++summary.guides;
    const auto& collection = guide->row.collection;
    if (!guide->readable || !collection) continue;
    if (std::find(summary.collections.begin(), summary.collections.end(), *collection) == summary.collections.end())
      summary.collections.push_back(*collection);
  }
  return summary;
}

void forget_library_listing() {
  auto& cache = listing_cache();
  std::lock_guard lock(cache.mutex);
  cache.guides.clear();
}

void forget_listed_guide(const std::filesystem::path& library, std::string_view id) {
  auto& cache = listing_cache();
  std::lock_guard lock(cache.mutex);
  cache.guides.erase(CacheKey{library.native(), std::string(id)});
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

std::vector<StepRepair> read_manifest_steps(std::string_view bytes) {
  std::vector<StepRepair> out;
  json::Value tree = json::Value::parse(bytes, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return out;
  auto steps = tree.find("steps");
  if (steps == tree.end() || !steps->is_array()) return out;
  for (const auto& item : *steps) {
    if (!item.is_object()) continue;
    auto seq = item.find("seq");
    auto repair = item.find("repair");
    if (seq == item.end() || repair == item.end() || !repair->is_object()) continue;
    if (!seq->is_number_unsigned() && !(seq->is_number_integer() && seq->get<std::int64_t>() >= 0)) continue;
    out.emplace_back(seq->get<std::uint64_t>(), *repair);
  }
  return out;
}

bool step_masking_consistent(const GuideStep& step) {
  const bool covered = step.framePath.has_filename() &&
                       manifest::parse_covered_frame_name(name_as_text(step.framePath.filename())).has_value();
  bool by_hand = false;
  if (step.redactions)
    for (const auto& mark : *step.redactions) by_hand = by_hand || mark.kind == records::MarkKind::byHand;
  return covered == by_hand;
}

std::vector<std::uint64_t> unredacted_step_numbers(std::span<const std::pair<GuideStep, StepExtras>> steps) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const GuideStep& step = steps[i].first;
    if (!step.redactions || !step_masking_consistent(step)) out.push_back(i + 1);
  }
  return out;
}

json::Ordered listed_guide_json(const ListedGuide& guide) {
  json::Ordered out = json::Ordered::object();
  out["id"] = guide.id;
  out["title"] = guide.title;
  out["steps"] = guide.steps;
  out["startedAt"] = guide.startedAt;
  out["savedAt"] = guide.savedAt;
  out["cover"] = guide.cover ? json::Ordered(*guide.cover) : json::Ordered(nullptr);
  out["unreadable"] = guide.unreadable;
  out["collection"] = guide.collection ? json::Ordered(*guide.collection) : json::Ordered(nullptr);
  out["runsHere"] = guide.runsHere;
  if (guide.translation) {
    json::Ordered mark = json::Ordered::object();
    mark["language"] = guide.translation->language;
    mark["from"] = guide.translation->from;
    out["translation"] = std::move(mark);
  } else {
    out["translation"] = nullptr;
  }
  return out;
}

json::Ordered folder_hit_json(const FolderHit& hit) {
  json::Ordered out = json::Ordered::object();
  out["id"] = hit.id;
  if (hit.step) {
    json::Ordered step = json::Ordered::object();
    step["number"] = hit.step->number;
    step["title"] = hit.step->title;
    out["step"] = std::move(step);
  } else {
    out["step"] = nullptr;
  }
  return out;
}

}  // namespace recorder::storage

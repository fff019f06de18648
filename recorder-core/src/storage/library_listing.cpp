#include "recorder/storage/library_listing.hpp"

#include <algorithm>
#include <variant>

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

ListedGuide readable_row(const std::filesystem::path& library, const std::string& id, const manifest::Manifest& m,
                         const ReuseIndex& reuse, NewTables& tables) {
  ListedGuide row;
  row.id = id;
  row.title = guide_title_or_date(m);
  row.steps = counted_steps(m);
  row.startedAt = m.recording.startedAt;
  row.savedAt = manifest_modified_ms(library, id).value_or(m.recording.startedAt);
  // Only the first masked step may give the cover; a guide whose first
  // masked frame went missing shows none rather than a later picture.
  auto first = std::find_if(m.steps.begin(), m.steps.end(), [](const records::Step& s) { return s.redacted; });
  if (first != m.steps.end() && resolve_frame_in_folder(library, id, first->frame.file)) {
    auto found = reuse.find({library.native(), id, first->frame.file, row.savedAt});
    std::string picture = found != reuse.end() ? found->second : new_random_id();
    tables.pictures[picture] = PictureSource{library, id, first->frame.file};
    tables.times[picture] = row.savedAt;
    row.cover = library_picture_url(picture);
  }
  Extras extras = manifest_extras(library, id);
  row.collection = std::move(extras.collection);
  row.translation = std::move(extras.translation);
  row.runsHere = recorded_on_windows(m);
  return row;
}

ListedGuide unreadable_row(const std::filesystem::path& library, const std::string& id) {
  ListedGuide row;
  row.id = id;
  row.savedAt = manifest_modified_ms(library, id).value_or(0);
  row.unreadable = true;
  return row;
}

bool contains(std::string_view text, const std::string& lowered_query) {
  return text::full_lower_case(text).find(lowered_query) != std::string::npos;
}

std::optional<FolderHit> match_guide_for_search(const std::string& id, const manifest::Manifest& m,
                                                const std::string& query) {
  if (contains(guide_title_or_date(m), query)) return FolderHit{id, std::nullopt};
  for (std::size_t i = 0; i < m.steps.size(); ++i) {
    const auto& step = m.steps[i];
    const std::string& title = step.rename ? *step.rename : step.title;
    const std::optional<std::string>& description = step.bubble ? step.bubble : step.description;
    if (contains(title, query) || (description && contains(*description, query)))
      return FolderHit{id, StepHit{i + 1, title}};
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
    for (const auto& entry : list_guide_folders(library)) {
      if (const auto* readable = std::get_if<probe::Readable>(&entry.probe))
        rows.push_back(readable_row(library, entry.id, readable->manifest, reuse, tables));
      else
        rows.push_back(unreadable_row(library, entry.id));
    }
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
  for (const auto& entry : list_guide_folders(library)) {
    const auto* readable = std::get_if<probe::Readable>(&entry.probe);
    if (!readable) continue;
    if (auto hit = match_guide_for_search(entry.id, readable->manifest, lowered)) hits.push_back(std::move(*hit));
  }
  return hits;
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

#include "recorder/storage/edits.hpp"

#include <algorithm>

#include "json/print.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace recorder::storage {
namespace {

std::optional<std::uint64_t> non_negative_integer(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<manifest::StoredManifest> read_ok(std::string_view bytes) {
  auto read = read_manifest_version(bytes);
  if (auto* stored = std::get_if<manifest::StoredManifest>(&read)) return std::move(*stored);
  return std::nullopt;
}

// The manifest as this version writes it, parsed again for an edit of its JSON.
std::optional<json::Value> normalised_tree(std::string_view bytes) {
  auto stored = read_ok(bytes);
  if (!stored) return std::nullopt;
  std::string text = manifest::recording_manifest_json(stored->manifest, &stored->tree);
  json::Value tree = json::Value::parse(text, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
  return tree;
}

}  // namespace

std::variant<manifest::StoredManifest, manifest::ManifestFault> read_manifest_version(std::string_view bytes) {
  return manifest::read_stored_manifest(bytes);
}

std::optional<Merged> merge_recording_into_manifest(std::string_view guide_bytes,
                                                    const manifest::Manifest& recording) {
  auto stored = read_ok(guide_bytes);
  if (!stored) return std::nullopt;
  manifest::Manifest merged = stored->manifest;

  // Every seq the guide holds, its text steps' included: review numbers a
  // new text step above all others, so the last seq may well be one of them.
  std::uint64_t next = 1;
  for (const auto& step : merged.steps) {
    next = std::max(next, step.seq + 1);
    for (const auto& text : step.after) next = std::max(next, text.seq + 1);
  }
  for (std::uint64_t seq : merged.removed) next = std::max(next, seq + 1);

  Merged out;
  std::size_t first_appended = merged.steps.size();
  for (const auto& step : recording.steps) {
    if (parse_covered_frame_name(step.frame.file)) return std::nullopt;
    if (step.display >= recording.recording.displays.size()) return std::nullopt;
    const manifest::Display& display = recording.recording.displays[step.display];
    auto& displays = merged.recording.displays;
    auto found = std::find(displays.begin(), displays.end(), display);
    std::uint64_t display_index = static_cast<std::uint64_t>(found - displays.begin());
    if (found == displays.end()) displays.push_back(display);

    records::Step appended = step;
    appended.index = merged.steps.size();
    appended.seq = next;
    appended.frame.file = plain_frame_name(next);
    appended.display = display_index;
    out.renames.emplace_back(step.frame.file, appended.frame.file);
    merged.steps.push_back(std::move(appended));
    ++next;
  }
  // A recording numbers from 0 and its text steps share numbers with the
  // guide's; they follow the appended steps instead, keeping their uids.
  for (std::size_t i = first_appended; i < merged.steps.size(); ++i)
    for (auto& text : merged.steps[i].after) text.seq = next++;

  merged.v = std::max(merged.v, recording.v);
  merged.recording.accounting.captured += recording.steps.size();
  if (!manifest::frame_file_names(merged)) return std::nullopt;
  out.bytes = manifest::recording_manifest_json(merged, &stored->tree);
  return out;
}

std::optional<std::string> with_manifest_title(std::string_view bytes, const std::optional<std::string>& title) {
  auto stored = read_ok(bytes);
  if (!stored) return std::nullopt;
  stored->manifest.recording.title = title;
  return manifest::recording_manifest_json(stored->manifest, &stored->tree);
}

std::optional<std::string> with_end_discarded(std::string_view bytes) {
  auto stored = read_ok(bytes);
  if (!stored) return std::nullopt;
  stored->manifest.recording.end = manifest::Discarded{};
  return manifest::recording_manifest_json(stored->manifest, &stored->tree);
}

std::optional<std::string> with_manifest_collection(std::string_view bytes, const std::optional<std::string>& name) {
  auto tree = normalised_tree(bytes);
  if (!tree) return std::nullopt;
  std::optional<std::string> clipped = name ? text::clip_text(*name, kCollectionLimit) : std::nullopt;
  if (clipped) (*tree)["collection"] = *clipped;
  else tree->erase("collection");
  return json::stored_text(*tree);
}

std::optional<std::string> with_step_repair(std::string_view bytes, std::uint64_t seq, const json::Value& repair) {
  auto tree = normalised_tree(bytes);
  if (!tree) return std::nullopt;
  auto steps = tree->find("steps");
  if (steps == tree->end() || !steps->is_array()) return std::nullopt;
  for (auto& step : *steps) {
    if (!step.is_object()) continue;
    auto found = step.find("seq");
    if (found == step.end() || non_negative_integer(*found) != seq) continue;
    step["repair"] = repair;
    return json::stored_text(*tree);
  }
  return std::nullopt;
}

bool ensure_uid(const std::vector<UidPair>& known, json::Value& item) {
  if (!item.is_object()) return false;
  auto uid = item.find("uid");
  if (uid != item.end() && uid->is_string()) return false;
  std::optional<std::string> chosen;
  if (auto seq_value = item.find("seq"); seq_value != item.end())
    if (auto seq = non_negative_integer(*seq_value))
      for (const auto& [known_seq, known_uid] : known)
        if (known_seq == *seq) {
          chosen = known_uid;
          break;
        }
  item["uid"] = chosen ? *chosen : new_random_id();
  return true;
}

std::optional<std::string> with_missing_uids(std::string_view bytes, const std::vector<UidPair>& known) {
  auto tree = normalised_tree(bytes);
  if (!tree) return std::nullopt;
  bool added = false;
  auto steps = tree->find("steps");
  if (steps != tree->end() && steps->is_array()) {
    for (auto& step : *steps) {
      added = ensure_uid(known, step) || added;
      if (!step.is_object()) continue;
      auto after = step.find("after");
      if (after == step.end() || !after->is_array()) continue;
      for (auto& text : *after) added = ensure_uid(known, text) || added;
    }
  }
  if (!added) return std::nullopt;
  return json::stored_text(*tree);
}

std::vector<UidPair> manifest_uid_pairs(std::string_view bytes) {
  std::vector<UidPair> out;
  json::Value tree = json::Value::parse(bytes, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return out;
  auto steps = tree.find("steps");
  if (steps == tree.end() || !steps->is_array()) return out;
  auto take = [&out](const json::Value& item) {
    if (!item.is_object()) return;
    auto seq = item.find("seq");
    auto uid = item.find("uid");
    if (seq == item.end() || uid == item.end() || !uid->is_string()) return;
    if (auto number = non_negative_integer(*seq)) out.emplace_back(*number, uid->get<std::string>());
  };
  for (const auto& step : *steps) {
    take(step);
    if (!step.is_object()) continue;
    auto after = step.find("after");
    if (after == step.end() || !after->is_array()) continue;
    for (const auto& text : *after) take(text);
  }
  return out;
}

}  // namespace recorder::storage

// The forms the library's listing reads and answers in: the repairs a
// manifest's steps hold, whether each step's masking is as it should be,
// and the listed guides and search hits as the pages read them.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/manifest/frame_names.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/library_listing.hpp"

namespace recorder::storage {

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

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/probe.hpp"
#include "recorder/storage/titles.hpp"

namespace recorder::storage {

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

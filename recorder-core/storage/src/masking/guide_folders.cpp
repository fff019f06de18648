#include "recorder/storage/masking/guide_folders.hpp"

#include <algorithm>
#include <variant>

#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/probe.hpp"
#include "recorder/storage/run_steps.hpp"
#include "recorder/storage/titles.hpp"

namespace recorder::masking {

std::optional<GuideSummary> describe_folder_guide(const std::filesystem::path& library, std::string_view id) {
  auto folder = storage::folder_for_id(library, id);
  if (!folder) return std::nullopt;
  auto probe = storage::probe_folder_manifest(*folder);
  const auto* readable = std::get_if<storage::probe::Readable>(&probe);
  if (!readable) return std::nullopt;
  return describe_folder_guide(library, id, readable->manifest);
}

std::optional<GuideSummary> describe_folder_guide(const std::filesystem::path& library, std::string_view id,
                                                  const manifest::Manifest& m) {
  if (!storage::folder_for_id(library, id)) return std::nullopt;
  auto steps = storage::presentable_guide_steps(library, id, m,
                                                [](const records::Step& step) { return step.frame.file; });
  if (!storage::recorded_here(m, storage::running_system())) return std::nullopt;
  // Nothing to walk through: a run of it would not start.
  if (steps.empty()) return std::nullopt;

  GuideSummary summary;
  summary.id = std::string(id);
  std::uint64_t index = 0;
  for (auto& [step, extras] : steps) {
    summary.stepCount += 1 + extras.after.size();
    auto draft = storage::draft_step_of(std::move(step), std::move(extras), index++);
    json::Value run = storage::run_step_json(draft, m.recording.system, std::nullopt);
    auto app = run.find("app");
    if (app == run.end() || !app->is_object()) continue;
    auto name = app->find("name");
    if (name == app->end() || !name->is_string()) continue;
    const auto& text = name->get_ref<const std::string&>();
    if (!text.empty() && std::find(summary.apps.begin(), summary.apps.end(), text) == summary.apps.end())
      summary.apps.push_back(text);
  }
  auto modified = storage::manifest_modified_ms(library, id);
  summary.modified = static_cast<std::int64_t>(modified.value_or(m.recording.startedAt));
  summary.title = storage::guide_title_or_date(m);
  return summary;
}

}  // namespace recorder::masking

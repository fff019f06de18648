#include "recorder/storage/run_steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <variant>

#include "platform/desktop/desktop.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/probe.hpp"
#include "recorder/system/facts.hpp"
#include "recorder/wording/capture/naming/text_util.hpp"

namespace recorder::storage {
namespace {

std::mutex& writer_mutex() {
  static std::mutex mutex;
  return mutex;
}

StepMetadataWriter& installed_writer() {
  static StepMetadataWriter writer;
  return writer;
}

const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> non_empty_text(const json::Value* value) {
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

double tenths(double value) { return std::round(value * 10) / 10; }

std::optional<json::Value> target_size(const json::Value& metadata) {
  const json::Value* rect = member(metadata, "targetRect");
  const json::Value* environment = member(metadata, "environment");
  const json::Value* window = environment ? member(*environment, "window") : nullptr;
  if (!rect || !rect->is_object() || !window) return std::nullopt;
  const json::Value* W = member(*window, "width");
  const json::Value* H = member(*window, "height");
  const json::Value* w = member(*rect, "width");
  const json::Value* h = member(*rect, "height");
  if (!W || !H || !w || !h || !W->is_number() || !H->is_number() || !w->is_number() || !h->is_number())
    return std::nullopt;
  const double width = tenths(W->get<double>() * w->get<double>() / 100);
  const double height = tenths(H->get<double>() * h->get<double>() / 100);
  // Only absurd numbers get here; the step is still run, without a size.
  if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
  json::Value size = json::Value::object();
  size["width"] = width;
  size["height"] = height;
  return size;
}

}  // namespace

void install_step_metadata_writer(StepMetadataWriter writer) {
  std::lock_guard lock(writer_mutex());
  installed_writer() = std::move(writer);
}

json::Value step_metadata_of(const DraftStep& step, const std::optional<manifest::System>& system) {
  StepMetadataWriter writer;
  {
    std::lock_guard lock(writer_mutex());
    writer = installed_writer();
  }
  return writer ? writer(step, system) : json::Value::object();
}

json::Value run_step_json(const DraftStep& step, const std::optional<manifest::System>& system,
                          const std::optional<json::Value>& repair) {
  const json::Value metadata = step_metadata_of(step, system);
  json::Value out = json::Value::object();
  out["id"] = std::to_string(step.seq);
  out["title"] = step.nameOverride ? *step.nameOverride : step.wording.title;
  const std::string action = non_empty_text(member(metadata, "action")).value_or("key");
  if (action == "key") out["shortcutTitle"] = step.wording.title;
  out["description"] = step.descriptionOverride ? *step.descriptionOverride
                                                : step.wording.descriptionWithOutcome.value_or(std::string());
  out["action"] = action;
  const json::Value* app = member(metadata, "app");
  const auto app_key = app ? non_empty_text(member(*app, "key")) : std::nullopt;
  if (!(app_key && (action == "click" || action == "type"))) out["told"] = true;
  if (app_key) {
    json::Value entry = json::Value::object();
    entry["key"] = *app_key;
    entry["name"] = non_empty_text(member(*app, "name")).value_or(*app_key);
    out["app"] = std::move(entry);
  }
  for (std::string_view key : {"targetLabel", "targetRole", "targetIdentifier", "targetState"})
    if (auto text = non_empty_text(member(metadata, key))) out[std::string(key)] = *text;
  const json::Value* context = member(metadata, "context");
  if (context) {
    if (const json::Value* surface = member(*context, "surface")) {
      const json::Value* kind = member(*surface, "kind");
      if (kind && kind->is_string() && (*kind == "dialog" || *kind == "menu")) out["surface"] = *kind;
    }
  }
  if (const json::Value* outcome = member(metadata, "outcome"))
    if (auto kind = non_empty_text(member(*outcome, "kind"))) out["outcome"] = *kind;
  if (step.framePath.has_filename()) out["screenshotUrl"] = name_as_text(step.framePath.filename());
  if (context) {
    json::Value kept = json::Value::object();
    for (std::string_view key : {"section", "siblings", "near"})
      if (const json::Value* value = member(*context, key)) kept[std::string(key)] = *value;
    if (!kept.empty()) out["context"] = std::move(kept);
  }
  if (auto size = target_size(metadata)) out["targetSize"] = std::move(*size);
  if (const json::Value* rect = member(metadata, "targetRect"); rect && rect->is_object()) out["targetRect"] = *rect;
  const json::Value* x = member(metadata, "clickX");
  const json::Value* y = member(metadata, "clickY");
  if (x && y && x->is_number() && y->is_number()) {
    out["clickX"] = *x;
    out["clickY"] = *y;
  }
  if (repair) out["repair"] = *repair;
  return out;
}

std::optional<json::Value> text_step_run_json(const records::TextStep& step) {
  const std::string description(step.description ? capture::naming::detail::trim(*step.description) : std::string_view{});
  std::string title(capture::naming::detail::trim(step.title));
  if (title.empty()) {
    std::string_view first = description;
    first = first.substr(0, first.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    title = std::string(capture::naming::detail::trim(first));
  }
  if (title.empty()) return std::nullopt;
  json::Value out = json::Value::object();
  out["id"] = std::to_string(step.seq);
  out["title"] = title;
  out["description"] = description;
  out["action"] = "text";
  out["told"] = true;
  return out;
}

std::optional<std::string> recording_system(const manifest::Manifest& manifest) {
  if (manifest.recording.system) return manifest.recording.system->os;
  std::optional<std::string_view> found;
  for (const auto& step : manifest.steps) {
    if (!step.app || !step.app->key) continue;
    auto named = system::system_short_name(*step.app->key);
    if (!named) continue;
    if (!found) found = named;
    else if (*found != *named) return std::nullopt;
  }
  if (!found) return std::nullopt;
  return std::string(*found);
}

bool recorded_here(const manifest::Manifest& manifest, std::string_view this_system) {
  auto system = recording_system(manifest);
  return !system || *system == this_system;
}

bool recorded_on_windows(const manifest::Manifest& manifest) { return recorded_here(manifest, "windows"); }

std::string running_system() {
  if (!platform::desktop::installed()) return "windows";
  return platform::desktop::get().system().os;
}

std::optional<std::uint64_t> parse_step_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool store_step_repair(const std::filesystem::path& library, std::string_view guide_id, std::string_view number,
                       const json::Value& evidence, const RepairBuilder& build) {
  auto seq = parse_step_number(number);
  if (!seq || !build) return false;
  auto repair = build(evidence);
  if (!repair) return false;
  return set_guide_step_repair(library, guide_id, *seq, *repair).ok();
}

bool LibraryGuideFiles::write_step_repair(const std::filesystem::path& library, std::string_view guide_id,
                                          const system::RunState& state, const system::RepairData& repair) const {
  const json::Value* id = state.is_string() ? &state : member(state, "id");
  if (!id || !id->is_string()) return false;
  return store_step_repair(library, guide_id, id->get_ref<const std::string&>(), repair, build_);
}

std::vector<masking::GuideSummary> list_folder_journeys(const std::filesystem::path& library) {
  std::vector<masking::GuideSummary> out;
  // Each folder's manifest is read once, by the listing's own probe.
  for (const auto& entry : list_guide_folders(library)) {
    const auto* readable = std::get_if<probe::Readable>(&entry.probe);
    if (!readable) continue;
    if (auto summary = masking::describe_folder_guide(library, entry.id, readable->manifest))
      out.push_back(std::move(*summary));
  }
  std::stable_sort(out.begin(), out.end(), [](const masking::GuideSummary& a, const masking::GuideSummary& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.id < b.id;
  });
  return out;
}

}  // namespace recorder::storage

#include "recorder/session/capture/records/step_lists.hpp"

#include <algorithm>

#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace recorder::capture::step_records {

namespace {
constexpr std::string_view kFrameScheme = "http://qmframe.localhost/";
}  // namespace

std::vector<storage::DraftStep> build_draft_steps(std::span<const storage::GuideStep> steps,
                                                  std::vector<storage::StepExtras> extras) {
  const std::size_t count = std::min(steps.size(), extras.size());
  std::vector<storage::DraftStep> drafts;
  drafts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) drafts.push_back(storage::draft_step_of(steps[i], std::move(extras[i]), i));
  return drafts;
}

std::vector<::recorder::records::Step> index_step_displays(std::span<const storage::DraftStep> steps,
                                                           std::vector<manifest::Display>& displays) {
  std::vector<::recorder::records::Step> stored;
  stored.reserve(steps.size());
  for (const auto& step : steps)
    stored.push_back(storage::recorded_step_from_draft(step, storage::display_position(displays, step)));
  return stored;
}

std::vector<std::optional<json::Value>> carry_step_repairs(std::span<const storage::GuideStep> steps,
                                                           const std::map<std::uint64_t, json::Value>& repairs) {
  std::vector<std::optional<json::Value>> carried;
  carried.reserve(steps.size());
  for (const auto& step : steps) {
    auto found = repairs.find(step.seq);
    carried.push_back(found == repairs.end() ? std::nullopt : std::optional<json::Value>(found->second));
  }
  return carried;
}

std::vector<std::pair<storage::GuideStep, storage::StepExtras>> link_step_frames(
    std::span<const ::recorder::records::Step> steps, std::span<const manifest::Display> displays,
    const std::filesystem::path& folder, std::vector<FrameEntry>& frames, const storage::StepNamingCalls& naming) {
  std::vector<std::pair<storage::GuideStep, storage::StepExtras>> linked;
  linked.reserve(steps.size());
  for (const auto& step : steps) {
    // A new address on every opening, so a page never shows a picture it
    // cached from an earlier opening of the same step.
    std::string id = storage::new_random_id();
    auto made = storage::guide_step_from_recorded(step, displays, folder, std::string(kFrameScheme) + id, naming);
    frames.push_back(FrameEntry{std::move(id), made.first.framePath});
    linked.push_back(std::move(made));
  }
  return linked;
}

std::vector<std::pair<std::string, std::filesystem::path>> guide_frame_file_names(
    std::span<const std::pair<std::uint64_t, std::filesystem::path>> frames) {
  std::vector<std::pair<std::string, std::filesystem::path>> named;
  named.reserve(frames.size());
  for (const auto& [number, source] : frames) named.emplace_back(storage::plain_frame_name(number), source);
  return named;
}

}  // namespace recorder::capture::step_records

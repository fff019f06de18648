#include "recorder/session/review/covers.hpp"

#include <algorithm>
#include <cmath>

#include "recorder/records/storage/folders.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/storage/lookups.hpp"

namespace recorder::review {
namespace {

using records::Mark;
using records::MarkKind;

double edge(double percent, std::uint32_t side) { return std::clamp(percent, 0.0, 100.0) * side / 100; }

std::vector<Mark> by_hand_marks(const std::vector<Mark>& marks) {
  std::vector<Mark> covers;
  for (const Mark& mark : marks)
    if (mark.kind == MarkKind::byHand) covers.push_back(mark);
  return covers;
}

const std::string& url_of(const CoverEdit& edit) {
  return std::visit([](const auto& e) -> const std::string& { return e.url; }, edit);
}

// The new list of covers, or why the edit cannot be made.
dispatch::Outcome<std::vector<Mark>, EditRefusal> edited_covers(std::vector<Mark> covers, const CoverEdit& edit,
                                                                std::uint32_t width, std::uint32_t height) {
  if (const auto* add = std::get_if<Cover>(&edit)) {
    if (covers.size() >= kCoversPerFrame) return EditRefusal::tooManyBoxes;
    auto box = cover_box_of_area(add->area, width, height);
    if (!box) return EditRefusal::noSuchBox;
    covers.push_back(*box);
  } else if (const auto* remove = std::get_if<Uncover>(&edit)) {
    if (remove->at >= covers.size()) return EditRefusal::noSuchBox;
    covers.erase(covers.begin() + static_cast<std::ptrdiff_t>(remove->at));
  } else {
    const auto& reshape = std::get<Reshape>(edit);
    auto box = cover_box_of_area(reshape.area, width, height);
    if (!box || reshape.at >= covers.size()) return EditRefusal::noSuchBox;
    covers[reshape.at] = *box;
  }
  return covers;
}

}  // namespace

std::optional<records::Mark> cover_box_of_area(const records::PctRect& area, std::uint32_t width,
                                               std::uint32_t height) {
  for (double n : {area.x, area.y, area.width, area.height})
    if (!std::isfinite(n)) return std::nullopt;
  const double left = std::floor(edge(area.x, width));
  const double top = std::floor(edge(area.y, height));
  const double right = std::ceil(edge(area.x + area.width, width));
  const double bottom = std::ceil(edge(area.y + area.height, height));
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  return Mark{MarkKind::byHand, static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
              static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

dispatch::Outcome<CoverPlan, EditRefusal> plan_cover_edit(const ReviewDraft& draft, const CoverEdit& edit) {
  const std::string& url = url_of(edit);
  auto it = std::find_if(draft.steps.begin(), draft.steps.end(),
                         [&](const storage::DraftStep& step) { return step.frame == url; });
  if (it == draft.steps.end()) return EditRefusal::noSuchStep;
  const storage::DraftStep& step = *it;
  if (!step.redactions) return EditRefusal::frameNotCovered;
  auto covers = edited_covers(by_hand_marks(*step.redactions), edit, step.pixelWidth, step.pixelHeight);
  if (!covers) return covers.error();
  const auto cover = storage::is_frame_path(step.framePath);
  const auto plain = storage::plain_frame_of_path(step.framePath);
  if (!cover || !plain) return EditRefusal::frameNotCovered;
  CoverPlan plan;
  plan.folder = draft.folder;
  plan.url = step.frame;
  plan.frame_path = step.framePath;
  plan.plain = *plain;
  plan.cover = *cover;
  plan.record = masking::CoveredFrameRecord{
      step.frame,
      step.redactions,
      step.scale,
      capture::Box{step.displayRect.x, step.displayRect.y, step.displayRect.width, step.displayRect.height},
      step.pixelWidth,
      step.pixelHeight};
  plan.boxes = std::move(covers.value());
  return plan;
}

dispatch::Outcome<masking::CoveredFrame, EditRefusal> make_covered_frame(const CoverPlan& plan) {
  std::string url = std::string(session::kFrameAddressPrefix) + storage::new_random_id();
  std::string kept;
  if (!plan.boxes.empty()) {
    auto bytes = storage::read_plain_frame_in_folder(plan.folder, plan.plain);
    if (!bytes) return EditRefusal::frameNotCovered;
    kept = std::move(*bytes);
  }
  auto rendered = masking::render_covered_frame(kept, plan.record, plan.boxes, std::move(url));
  if (!rendered.ok()) return EditRefusal::frameNotCovered;
  return std::move(*rendered);
}

dispatch::Outcome<std::optional<std::filesystem::path>, EditRefusal> swap_in_covered_frame(
    ReviewDraft& draft, const CoverPlan& plan, const masking::CoveredFrame& frame,
    const std::optional<storage::RecordingFolder>& folder, DraftFiles& files) {
  auto it = std::find_if(draft.steps.begin(), draft.steps.end(), [&](const storage::DraftStep& step) {
    return step.frame == plan.url && step.framePath == plan.frame_path;
  });
  if (it == draft.steps.end()) return EditRefusal::noSuchStep;
  std::filesystem::path shown = plan.plain;
  if (frame.picture) {
    if (!folder) return EditRefusal::nothingToEdit;
    auto written = files.add_covered_variant(*folder, plan.plain, plan.cover + 1, *frame.picture);
    if (!written) return EditRefusal::frameNotCovered;
    if (!*written) return EditRefusal::nothingToEdit;
    shown = std::move(**written);
  }
  std::filesystem::path before = std::exchange(it->framePath, std::move(shown));
  const std::string old_url = std::exchange(it->frame, frame.record.url);
  it->redactions = frame.record.marks;
  files.release_frame_url(old_url);
  const auto cover = storage::is_frame_path(before);
  if (cover && *cover > 0) return std::optional(std::move(before));
  return std::optional<std::filesystem::path>();
}

std::vector<std::filesystem::path> settle_step_frames(ReviewDraft& draft,
                                                      const std::vector<std::filesystem::path>& covered) {
  std::vector<std::filesystem::path> settled;
  for (auto& step : draft.steps) {
    if (std::find(covered.begin(), covered.end(), step.framePath) == covered.end()) continue;
    auto parsed = storage::parse_covered_frame_name(step.framePath.filename().string());
    if (!parsed) continue;
    step.framePath = step.framePath.parent_path() / parsed->plain;
    if (step.redactions)
      for (auto& mark : *step.redactions)
        if (mark.kind == records::MarkKind::byHand) mark.kind = records::MarkKind::settled;
    settled.push_back(step.framePath);
  }
  return settled;
}

}  // namespace recorder::review

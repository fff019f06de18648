#include "recorder/session/capture/records/imported_steps.hpp"

#include <algorithm>
#include <variant>

#include "recorder/masking/text_steps.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "recorder/storage/review/tidy.hpp"

namespace recorder::capture::step_records {
namespace {

namespace rec = ::recorder::records;
using review::safe_percent;

constexpr std::size_t kTitleLimit = 120;
constexpr std::size_t kDescriptionLimit = 2000;
constexpr std::size_t kAppTextLimit = 120;

std::optional<rec::PercentBox> safe_box(const std::optional<rec::PercentBox>& box) {
  if (!box) return std::nullopt;
  rec::PercentBox safe;
  safe.x = safe_percent(box->x);
  safe.y = safe_percent(box->y);
  safe.width = std::min(safe_percent(box->width), 100 - safe.x);
  safe.height = std::min(safe_percent(box->height), 100 - safe.y);
  if (!(safe.width > 0 && safe.height > 0)) return std::nullopt;
  return safe;
}

std::uint64_t display_of_picture(std::vector<manifest::Display>& displays, std::uint32_t width, std::uint32_t height) {
  const double w = width;
  const double h = height;
  for (std::size_t i = 0; i < displays.size(); ++i)
    if (displays[i].width == w && displays[i].height == h) return i;
  displays.push_back(manifest::Display{0, 0, w, h, 1});
  return displays.size() - 1;
}

std::optional<rec::StepApp> app_of(const storage::IncomingStep& step) {
  if (!step.appName) return std::nullopt;
  auto name = recorder::text::clip_text(*step.appName, kAppTextLimit);
  if (!name) return std::nullopt;
  rec::StepApp app;
  app.name = std::move(*name);
  if (step.appKey) app.key = recorder::text::clip_text(*step.appKey, kAppTextLimit);
  return app;
}

// A guide file may carry more notes and annotations than a step can hold
// while it is edited; the first ones that fit are kept rather than none.
std::vector<rec::Note> notes_of(const std::vector<rec::Note>& notes) {
  const std::size_t kept = std::min(notes.size(), review::kNotesPerStep);
  return review::tidy_note_list(std::vector<rec::Note>(notes.begin(), notes.begin() + kept));
}

std::vector<rec::Annotation> annotations_of(const std::vector<rec::Annotation>& annotations) {
  const std::size_t kept = std::min(annotations.size(), review::kAnnotationsPerStep);
  auto tidied = review::tidy_annotations(std::vector<rec::Annotation>(annotations.begin(), annotations.begin() + kept));
  if (auto* list = std::get_if<std::vector<rec::Annotation>>(&tidied)) return std::move(*list);
  return {};
}

}  // namespace

std::vector<rec::TextStep> guide_text_steps(std::span<const storage::IncomingTextStep> steps, std::uint64_t& next_seq) {
  std::vector<rec::TextStep> made;
  for (const auto& step : steps)
    if (auto text_step = masking::text_step_from_guide(step, next_seq)) made.push_back(std::move(*text_step));
  return made;
}

std::vector<rec::Step> guide_steps_to_recorded_steps(std::span<const storage::IncomingStep> steps, GuideImport& import) {
  // Text steps take the numbers after the last step of this call: counting
  // them from the number of steps alone would give them the seqs of steps
  // when the first index is not 0.
  std::uint64_t next_text_seq = import.first_index + steps.size() + 1;
  std::vector<rec::Step> made;
  made.reserve(steps.size());
  std::uint64_t index = import.first_index;
  for (const auto& from : steps) {
    rec::Step step;
    step.index = index;
    step.seq = index + 1;
    step.capturedAt = import.start_ms + index;
    step.action = from.action;
    step.display = display_of_picture(import.displays, from.width, from.height);
    const double x = safe_percent(from.clickX);
    const double y = safe_percent(from.clickY);
    step.clickX = x;
    step.clickY = y;
    step.click = rec::Point{from.width * x / 100, from.height * y / 100};
    step.marker = rec::Pixel{step.click.x, step.click.y};
    auto title = recorder::text::clip_text(from.title, kTitleLimit);
    step.title = title.value_or(std::string());
    step.rename = std::move(title);
    if (from.description) step.description = recorder::text::clip_text(*from.description, kDescriptionLimit);
    step.app = app_of(from);
    step.element = storage::element_from_guide_step(from);
    step.accessibilityGranted = step.element.has_value();
    step.targetRect = safe_box(from.targetRect);
    step.zoomRegion = safe_box(from.zoomRegion);
    step.zoom = from.zoom;
    step.frame.file = storage::plain_frame_name(step.seq);
    step.frame.pixelWidth = from.width;
    step.frame.pixelHeight = from.height;
    step.frame.scale = 1;
    step.redacted = true;
    step.outcome = from.outcome;
    step.notes = notes_of(from.notes);
    step.after = guide_text_steps(from.after, next_text_seq);
    step.annotations = annotations_of(from.annotations);
    made.push_back(std::move(step));
    ++index;
  }
  return made;
}

storage::RecordedFromGuide recorded_steps_of_guide(std::span<const storage::IncomingStep> steps,
                                                   std::uint64_t start_ms) {
  GuideImport import;
  import.start_ms = start_ms;
  storage::RecordedFromGuide recorded;
  recorded.steps = guide_steps_to_recorded_steps(steps, import);
  recorded.displays = std::move(import.displays);
  return recorded;
}

}  // namespace recorder::capture::step_records

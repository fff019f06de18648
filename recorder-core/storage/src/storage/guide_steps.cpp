#include "recorder/storage/guide_steps.hpp"

#include <cmath>

#include "recorder/records/storage/folders.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/wording/capture/naming/detail_sentence.hpp"

namespace recorder::storage {
namespace {

namespace naming = capture::naming;
using records::Verb;

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0; }

// Frames of old steps were taken at this scale; anything unusable counts as 1.
double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1; }

DisplayRect frame_logical_rect(const records::Step& step) {
  const double scale = usable_scale(step.frame.scale);
  return DisplayRect{step.click.x - step.marker.pixelX / scale, step.click.y - step.marker.pixelY / scale,
                     step.frame.pixelWidth / scale, step.frame.pixelHeight / scale};
}

naming::StepInput naming_input(const records::Step& step) {
  switch (step.action) {
    case Verb::click: return naming::click_input(step.kind);
    case Verb::type: return naming::typing_input();
    case Verb::key: break;
  }
  return naming::key_press_input(std::string(), records::Held{});
}

ZoomView zoom_of(const records::Step& step, const StepNamingCalls& calls) {
  const bool key = step.action == Verb::key;
  if (step.clickX && step.clickY) {
    ZoomView view;
    view.clickX = *step.clickX;
    view.clickY = *step.clickY;
    view.targetRect = step.targetRect;
    if (step.zoomRegion) view.zoomRegion = step.zoomRegion;
    else if (!key)
      view.zoomRegion = calls.zoom_region_around_target(step.targetRect,
                                                        capture::targets::PercentPoint{*step.clickX, *step.clickY});
    view.zoom = step.zoom.value_or(!key);
    return view;
  }
  // An old step: worked out from where the frame lay on the screen.
  const DisplayRect logical = frame_logical_rect(step);
  naming::FrameGeometry geometry;
  geometry.pictureWidth = step.frame.pixelWidth;
  geometry.pictureHeight = step.frame.pixelHeight;
  geometry.areaX = logical.x;
  geometry.areaY = logical.y;
  geometry.areaWidth = logical.width;
  geometry.areaHeight = logical.height;
  geometry.scale = usable_scale(step.frame.scale);
  std::optional<capture::Box> bounds;
  if (step.element && step.element->bounds) {
    const auto& b = *step.element->bounds;
    bounds = capture::Box{b.x, b.y, b.width, b.height};
  }
  auto placed = calls.step_zoom_region(geometry, step.click.x, step.click.y, bounds, key ? naming::kNoZoom : 0);
  return ZoomView{placed.clickX, placed.clickY, placed.target, placed.zoomRegion, placed.zoom};
}

std::optional<SurfaceKind> surface_kind(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (*text == "dialog") return SurfaceKind::dialog;
  if (*text == "menu") return SurfaceKind::menu;
  return std::nullopt;
}

GuideElement guide_element(const records::Element& element) {
  GuideElement out;
  out.bounds = element.bounds;
  out.role = element.role;
  out.siblings = element.siblings;
  out.section = element.section;
  out.near = element.near;
  out.name = element.name;
  out.identifier = element.identifier;
  out.secure = element.secure;
  out.surface = surface_kind(element.surface);
  out.switched = element.switched;
  return out;
}

records::Element recorded_element(const GuideElement& element) {
  records::Element out;
  out.role = element.role;
  out.name = element.name;
  out.bounds = element.bounds;
  out.secure = element.secure;
  out.identifier = element.identifier;
  if (element.surface) out.surface = *element.surface == SurfaceKind::dialog ? "dialog" : "menu";
  out.switched = element.switched;
  out.section = element.section;
  out.siblings = element.siblings;
  out.near = element.near;
  return out;
}

}  // namespace

const StepNamingCalls& program_step_naming() {
  static const StepNamingCalls calls{
      [](naming::UiLanguage language, const naming::StepInput& input, std::optional<naming::ClickedElement> element,
         std::optional<std::string> app, tables::UnblurredSet unblurred) {
        return naming::name_new_step(language, input, std::move(element), std::move(app), unblurred);
      },
      [](naming::StepWording wording, std::optional<std::string_view> version) {
        return naming::set_step_app_version(std::move(wording), version);
      },
      [](naming::StepWording wording, std::optional<records::Outcome> outcome) {
        return naming::apply_step_outcome(std::move(wording), outcome);
      },
      [](const std::optional<records::PercentBox>& target,
         const std::optional<capture::targets::PercentPoint>& click) {
        return capture::targets::zoom_region_around_target(target, click);
      },
      [](const naming::FrameGeometry& frame, double x, double y, const std::optional<capture::Box>& target,
         std::uint8_t choice) { return naming::step_zoom_region(frame, x, y, target, choice); },
  };
  return calls;
}

DraftStep draft_step_of(GuideStep step, StepExtras extras, std::uint64_t index) {
  DraftStep draft;
  static_cast<GuideStep&>(draft) = std::move(step);
  draft.index = index;
  draft.notes = std::move(extras.notes);
  draft.after = std::move(extras.after);
  draft.annotations = std::move(extras.annotations);
  draft.nameOverride = std::move(extras.rename);
  draft.descriptionOverride = std::move(extras.bubble);
  return draft;
}

std::pair<GuideStep, StepExtras> guide_step_from_recorded(const records::Step& step,
                                                          std::span<const manifest::Display> displays,
                                                          const std::filesystem::path& folder, std::string frame,
                                                          const StepNamingCalls& naming) {
  GuideStep out;
  std::optional<std::string> app_name;
  if (step.app) app_name = step.app->name;
  auto wording = naming.name_new_step(words::process_language(), naming_input(step), std::nullopt, app_name, 0);
  // The naming drops an app name that holds personal text; its key and
  // version go with it.
  const bool app_kept = wording.appName.has_value();
  if (step.app && step.app->key && !step.app->key->empty() && app_kept) wording.appKey = step.app->key;
  else wording.appKey.reset();
  std::optional<std::string_view> version;
  if (step.app && step.app->version) version = *step.app->version;
  wording = naming.set_step_app_version(std::move(wording), version);
  wording = naming.apply_step_outcome(std::move(wording), step.outcome);
  wording.title = step.title;
  wording.description = step.detail;
  if (step.description) wording.descriptionWithOutcome = step.description;
  else if (step.detail)
    wording.descriptionWithOutcome = capture::naming::sentence_from_detail(*step.detail, 0, kDetailSentenceLimit);
  else wording.descriptionWithOutcome.reset();
  out.wording = std::move(wording);

  out.zoom = zoom_of(step, naming);
  if (step.element) out.element = guide_element(*step.element);
  out.framePath = folder / step.frame.file;
  if (step.display < displays.size()) {
    const auto& d = displays[step.display];
    out.displayRect = DisplayRect{d.x, d.y, d.width, d.height};
    out.displayScale = d.scale;
  } else {
    out.displayRect = frame_logical_rect(step);
  }
  if (step.redacted) out.redactions = step.redactions;
  out.frame = std::move(frame);
  out.seq = step.seq;
  out.marker = step.marker;
  out.capturedAt = step.capturedAt;
  out.accessibilityGranted = step.accessibilityGranted;
  out.textUnread = step.textUnread;
  out.click = step.click;
  out.kind = step.kind;
  out.scale = step.frame.scale;
  out.inset = step.frame.inset;
  out.pixelWidth = step.frame.pixelWidth;
  out.pixelHeight = step.frame.pixelHeight;

  StepExtras extras{step.notes, step.after, step.annotations, step.rename, step.bubble};
  return {std::move(out), std::move(extras)};
}

records::Step recorded_step_from_draft(const DraftStep& draft, std::uint64_t display) {
  records::Step step;
  step.index = draft.index;
  step.seq = draft.seq;
  step.capturedAt = draft.capturedAt;
  step.kind = draft.kind;
  step.accessibilityGranted = draft.accessibilityGranted;
  step.textUnread = draft.textUnread;
  step.display = display;
  step.action = draft.wording.verb;
  step.title = draft.wording.title;
  step.detail = draft.wording.description;
  step.description = draft.wording.descriptionWithOutcome;
  step.rename = draft.nameOverride;
  step.bubble = draft.descriptionOverride;
  step.notes = draft.notes;
  step.after = draft.after;
  step.annotations = draft.annotations;
  step.outcome = draft.wording.outcome;
  if (draft.element) step.element = recorded_element(*draft.element);
  step.click = draft.click;
  step.marker = draft.marker;
  step.clickX = draft.zoom.clickX;
  step.clickY = draft.zoom.clickY;
  step.targetRect = draft.zoom.targetRect;
  step.zoomRegion = draft.zoom.zoomRegion;
  step.zoom = draft.zoom.zoom;
  step.frame.file = draft.framePath.has_filename() ? name_as_text(draft.framePath.filename()) : std::string();
  step.frame.scale = draft.scale;
  step.frame.inset = draft.inset;
  step.frame.pixelWidth = draft.pixelWidth;
  step.frame.pixelHeight = draft.pixelHeight;
  step.redacted = draft.redactions.has_value();
  if (draft.redactions) step.redactions = *draft.redactions;
  if (draft.wording.appName)
    step.app = records::StepApp{*draft.wording.appName, draft.wording.appKey, draft.wording.appVersion};
  records::make_step_finite(step);
  return step;
}

std::uint64_t display_position(std::vector<manifest::Display>& displays, const GuideStep& step) {
  const auto& r = step.displayRect;
  const bool known = std::isfinite(step.displayScale) && step.displayScale > 0;
  const double scale = known ? step.displayScale : finite_or_zero(step.scale);
  const manifest::Display wanted = manifest::stored_display(manifest::Display{r.x, r.y, r.width, r.height, scale});
  for (std::size_t at = 0; at < displays.size(); ++at)
    if (displays[at] == wanted) return at;
  displays.push_back(wanted);
  return displays.size() - 1;
}

std::vector<std::pair<GuideStep, StepExtras>> presentable_guide_steps(
    const std::filesystem::path& library, std::string_view guide_id, const manifest::Manifest& manifest,
    const std::function<std::string(const records::Step&)>& frame_of, const StepNamingCalls& naming) {
  std::vector<std::pair<GuideStep, StepExtras>> out;
  auto folder = folder_for_id(library, guide_id);
  if (!folder) return out;
  for (const auto& step : manifest.steps) {
    if (!step.redacted || !resolve_frame_in_folder(library, guide_id, step.frame.file)) continue;
    out.push_back(guide_step_from_recorded(step, manifest.recording.displays, *folder, frame_of(step), naming));
  }
  return out;
}

}  // namespace recorder::storage

#pragma once

// A stored step as everything that shows or replays it sees it, and the
// way back into a stored step when a review draft is written. The step's
// wording (action, app, outcome) is made again by the step naming, while
// the texts the recording stored win over the generated ones.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recorder/records/capture/box.hpp"
#include "recorder/records/capture/targets/zoom.hpp"
#include "recorder/records/element.hpp"
#include "recorder/records/manifest/display.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/records/step.hpp"
#include "recorder/wording/capture/naming/placement.hpp"
#include "recorder/wording/capture/naming/wording.hpp"

namespace recorder::storage {

// Where the click and the zoomed part lie, in percent of the frame.
struct ZoomView {
  double clickX = 0;
  double clickY = 0;
  std::optional<records::PercentBox> targetRect;
  std::optional<records::PercentBox> zoomRegion;
  bool zoom = false;
  bool operator==(const ZoomView&) const = default;
};

enum class SurfaceKind { dialog, menu };

struct GuideElement {
  std::optional<records::Bounds> bounds;
  std::string role;
  std::vector<std::string> siblings;
  std::optional<std::string> section;
  std::optional<std::string> near;
  std::optional<std::string> name;
  std::optional<std::string> identifier;
  bool secure = false;
  std::optional<SurfaceKind> surface;
  std::optional<bool> switched;
  bool operator==(const GuideElement&) const = default;
};

// A rectangle in logical screen units.
struct DisplayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const DisplayRect&) const = default;
};

struct GuideStep {
  ZoomView zoom;
  std::optional<GuideElement> element;
  capture::naming::StepWording wording;
  std::filesystem::path framePath;
  // How the pages load the frame; the caller says.
  std::string frame;
  std::optional<std::vector<records::Mark>> redactions;
  // As recorded, even when it is not a usable scale.
  double scale = 1;
  // The pixels per point of the display the picture was taken from, which
  // is more than the picture's own when the picture was made smaller; 0
  // when not known, and the picture's scale stands for it.
  double displayScale = 0;
  DisplayRect displayRect;
  records::Offset inset;
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  records::Point click;
  records::Kind kind;
  std::uint64_t seq = 0;
  records::Pixel marker;
  std::uint64_t capturedAt = 0;
  bool accessibilityGranted = false;
  // The text on the picture could not be read, so it was blurred whole.
  bool textUnread = false;
  bool operator==(const GuideStep&) const = default;
};

// What review adds beside a step, copied from the stored step.
struct StepExtras {
  std::vector<records::Note> notes;
  std::vector<records::TextStep> after;
  std::vector<records::Annotation> annotations;
  std::optional<std::string> rename;
  std::optional<std::string> bubble;
  bool operator==(const StepExtras&) const = default;
};

// A step of the review draft: the guide step at its place with what review
// adds (`rename` as `nameOverride`, `bubble` as `descriptionOverride`).
struct DraftStep : GuideStep {
  std::uint64_t index = 0;
  std::vector<records::Note> notes;
  std::vector<records::TextStep> after;
  std::vector<records::Annotation> annotations;
  std::optional<std::string> nameOverride;
  std::optional<std::string> descriptionOverride;
  bool operator==(const DraftStep&) const = default;
};

DraftStep draft_step_of(GuideStep step, StepExtras extras, std::uint64_t index);

// The calls into the step naming the conversion makes; the program's own
// are the naming's functions, and a test may give others.
struct StepNamingCalls {
  std::function<capture::naming::StepWording(capture::naming::UiLanguage, const capture::naming::StepInput&,
                                             std::optional<capture::naming::ClickedElement>,
                                             std::optional<std::string>, tables::UnblurredSet)>
      name_new_step;
  std::function<capture::naming::StepWording(capture::naming::StepWording, std::optional<std::string_view>)>
      set_step_app_version;
  std::function<capture::naming::StepWording(capture::naming::StepWording, std::optional<records::Outcome>)>
      apply_step_outcome;
  std::function<std::optional<records::PercentBox>(const std::optional<records::PercentBox>&,
                                                   const std::optional<capture::targets::PercentPoint>&)>
      zoom_region_around_target;
  std::function<capture::naming::StepPlacement(const capture::naming::FrameGeometry&, double, double,
                                               const std::optional<capture::Box>&, std::uint8_t)>
      step_zoom_region;
};

const StepNamingCalls& program_step_naming();

// The limit of a description made from a step's detail.
inline constexpr std::size_t kDetailSentenceLimit = 160;

// Never fails. `frame` is moved into the result.
std::pair<GuideStep, StepExtras> guide_step_from_recorded(const records::Step& step,
                                                          std::span<const manifest::Display> displays,
                                                          const std::filesystem::path& folder, std::string frame,
                                                          const StepNamingCalls& naming = program_step_naming());

// The stored step of a draft step, every number that is not finite as 0;
// `display` is the step's position in the header's displays
// (display_position).
records::Step recorded_step_from_draft(const DraftStep& step, std::uint64_t display);

// The position of the step's display rectangle and scale (the display's
// own, else the picture's) in `displays` once rounded as the header stores
// them; a display that is not there yet is appended.
std::uint64_t display_position(std::vector<manifest::Display>& displays, const GuideStep& step);

// The steps the viewer, a guided run and the listing show: masked steps
// whose frame resolves in the guide folder, each with its `frame` text.
std::vector<std::pair<GuideStep, StepExtras>> presentable_guide_steps(
    const std::filesystem::path& library, std::string_view guide_id, const manifest::Manifest& manifest,
    const std::function<std::string(const records::Step&)>& frame_of,
    const StepNamingCalls& naming = program_step_naming());

}  // namespace recorder::storage

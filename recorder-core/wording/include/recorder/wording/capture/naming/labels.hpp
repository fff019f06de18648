#pragma once

// The second naming pass: a step whose element gave no usable name is
// named from the text recognised on its masked frame, near the click or
// beside the clicked field. The text is screened (personal information,
// masked and password boxes, other programs' title bars, the display it
// stands on), its letters repaired where the recogniser mixed Latin and
// Cyrillic, and taken only when it reads like a label. A result byte says
// where the label was found, or why there is none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "recorder/records/capture/box.hpp"
#include "recorder/records/tables/blur_switches.hpp"
#include "recorder/wording/capture/naming/placement.hpp"
#include "recorder/wording/capture/naming/wording.hpp"
#include "recorder/wording/capture/text/lookalikes.hpp"

namespace recorder::capture::naming {

// ------------------------------------------------------------ frame record

// One recognised line: its text, its characters' texts, its box in frame
// pixels.
struct RecognisedLine {
  std::string text;
  std::vector<std::string> characters;
  Box box;
  friend bool operator==(const RecognisedLine&, const RecognisedLine&) = default;
};

// A display in screen points.
struct DisplayArea {
  Box area;
  std::uint32_t number = 0;
  std::uint32_t id = 0;
  friend bool operator==(const DisplayArea&, const DisplayArea&) = default;
};

// Another program's visible top-level window, in screen points.
struct OtherWindow {
  Box area;
  bool toolOrTopmost = false;
  // A popup menu, a tooltip or a drop-down list has no title bar: the text
  // along its top is its own.
  bool titleBar = true;
  friend bool operator==(const OtherWindow&, const OtherWindow&) = default;
};

// A masked-text box in frame pixels; the fifth number is not read here.
struct PixelBox {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t extra = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The masked frame as the masking hands it over.
struct MaskedFrameText {
  std::vector<RecognisedLine> lines;
  std::vector<DisplayArea> displays;
  std::vector<OtherWindow> windows;  // front to back
  std::vector<std::uint32_t> shownDisplays;  // ids of the displays the frame shows
  double originX = 0;
  double originY = 0;
  double scale = 1;
  tables::UnblurredSet unblurred = 0;
  std::vector<PixelBox> maskedPixels;
  friend bool operator==(const MaskedFrameText&, const MaskedFrameText&) = default;
};

// What the secure-field scan found for the click: password boxes, the
// boxes of every entry field and whether the scan finished.
struct SecureBoxes {
  std::vector<Box> secure;
  std::vector<Box> fields;
  bool complete = false;
};

// The masked frame's record handed to naming.
struct RecognisedText {
  MaskedFrameText frame;
  std::vector<Box> maskedBoxes;   // the masked text, in points
  std::vector<Box> secureBoxes;   // password fields
  std::vector<Box> coveredBoxes;  // the click's own boxes, then the entry fields
  std::vector<Box> fieldBoxes;    // the entry fields
  bool fieldBoxesValid = false;

  bool shows_display(std::uint32_t id) const;
};

// The boxes converted with the frame's origin and scale (a scale that is
// not positive and finite counts as 1), in order.
std::vector<Box> pixel_boxes_to_points(std::span<const PixelBox> boxes, double origin_x, double origin_y,
                                       double scale);

RecognisedText frame_boxes_in_points(MaskedFrameText frame, SecureBoxes secure, std::vector<Box> extra_boxes);

// ------------------------------------------------------------ requests

// Near the click: the click point and the element's box; with a display
// id (tag 1) the click's display must be that one.
struct NearClickRequest {
  double x = 0;
  double y = 0;
  Box element;
  std::optional<std::uint32_t> displayId;
  friend bool operator==(const NearClickRequest&, const NearClickRequest&) = default;
};
// Beside a text field.
struct FieldRequest {
  Box field;
  std::optional<std::uint32_t> displayId;
  friend bool operator==(const FieldRequest&, const FieldRequest&) = default;
};
// Around a bare click point.
struct PointRequest {
  double x = 0;
  double y = 0;
  std::optional<std::uint32_t> displayId;
  friend bool operator==(const PointRequest&, const PointRequest&) = default;
};
// No search; the capture pipeline's reason passes on.
struct NoRequest {
  std::uint8_t reason = 0;
  friend bool operator==(const NoRequest&, const NoRequest&) = default;
};
using LabelRequest = std::variant<NearClickRequest, FieldRequest, PointRequest, NoRequest>;

// The request for a label search area: plain text is searched near the
// click, without a display of its own.
LabelRequest label_request_of(const LabelSearchArea& area);

struct RecognitionFailed {
  std::uint8_t code = 0;
  friend bool operator==(const RecognitionFailed&, const RecognitionFailed&) = default;
};
// Either recognition failed, or it ran and this is what to look for.
using RecognitionOutcome = std::variant<RecognitionFailed, LabelRequest>;

// ------------------------------------------------------------ results

// Where a label was found.
inline constexpr std::uint8_t kUnderClick = 0;
inline constexpr std::uint8_t kNearestLine = 1;
inline constexpr std::uint8_t kLeftOfField = 2;
inline constexpr std::uint8_t kAboveField = 3;
// Why there is none.
inline constexpr std::uint8_t kNoLine = 4;
inline constexpr std::uint8_t kNotALabel = 5;
inline constexpr std::uint8_t kOutsideElement = 6;
inline constexpr std::uint8_t kDateTimeOrNumber = 7;
inline constexpr std::uint8_t kPersonal = 8;
inline constexpr std::uint8_t kOverSecureBox = 9;
inline constexpr std::uint8_t kOverCoveredBox = 10;
inline constexpr std::uint8_t kInTitleBar = 11;
inline constexpr std::uint8_t kWrongDisplay = 12;
inline constexpr std::uint8_t kNothingAtPoint = 14;
inline constexpr std::uint8_t kFieldUnknown = 17;
inline constexpr std::uint8_t kNoRecognisedText = 19;
inline constexpr std::uint8_t kStepNeedsNoLabel = 255;

struct FoundLabel {
  std::optional<std::string> label;
  std::uint8_t reason = kNoLine;  // where it was found, or why there is none
  friend bool operator==(const FoundLabel&, const FoundLabel&) = default;
};

struct NamedStep {
  std::optional<StepWording> wording;  // none: the step keeps its wording
  std::uint8_t reason = kStepNeedsNoLabel;
};

NamedStep name_step(const StepWording& wording, const RecognisedText* recognised, const RecognitionOutcome& outcome);

// The step named again around a label; none when the label is no label
// or the wording would hold personal information.
std::optional<StepWording> word_step(const StepWording& wording, std::string_view label);

FoundLabel find_text_label(const RecognisedText& recognised, const LabelRequest& request);

FoundLabel pick_text_label(const RecognisedText& recognised, std::span<const Box> boxes,
                           std::span<const std::size_t> candidates, const std::optional<Box>& element,
                           std::uint32_t display_number, std::uint32_t display_id, std::uint8_t source);

// ------------------------------------------------------------ scripts and scores

// Letters that only Latin has and letters that only Cyrillic has; the
// look-alikes of either count in neither.
text::ScriptCounts count_script_letters(std::string_view text);

// The text cut after every white-space character, each piece keeping it.
std::vector<std::string_view> script_pieces(std::string_view text);

// Each piece respelled towards the alphabet its counts show, the default
// direction where they show neither.
std::string respell_text(std::string_view text, const std::vector<text::ScriptCounts>& counts,
                         bool default_to_cyrillic);

// The candidate with the greatest score, in the total order of 64-bit
// floats, starting from `start`; ties go to the later candidate.
std::size_t best_candidate(std::span<const std::size_t> candidates, std::size_t start, std::span<const double> scores);

// The candidate with the widest box; ties go to the later one.
std::size_t widest_line(std::span<const std::size_t> candidates, std::span<const Box> boxes);

}  // namespace recorder::capture::naming

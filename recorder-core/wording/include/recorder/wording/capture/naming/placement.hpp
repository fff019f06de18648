#pragma once

// Where on a click's frame naming looks for a label, and where the click,
// its control and the zoomed part lie on the step's picture. Both are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "recorder/records/capture/box.hpp"
#include "recorder/records/step_values.hpp"

namespace recorder::capture::naming {

// ------------------------------------------------------------ label area

// The element facts the choice reads.
struct LabelAreaElement {
  std::optional<Box> box;
  std::string role;
  std::optional<std::string> subrole;
  bool secure = false;            // role or subrole AXSecureTextField as the reader saw it
  bool plainStaticText = false;   // AXStaticText without an editable ancestor
  bool editableAncestor = false;  // inside a control whose text the user edits
};

// Look at the point, inside the box of a piece of plain text.
struct StaticTextArea {
  std::optional<std::uint32_t> process;
  double x = 0;
  double y = 0;
  Box box;
  friend bool operator==(const StaticTextArea&, const StaticTextArea&) = default;
};
// Look beside the box of a one-line entry field.
struct FieldArea {
  std::optional<std::uint32_t> process;
  Box box;
  friend bool operator==(const FieldArea&, const FieldArea&) = default;
};
// Look around the click point.
struct PointArea {
  std::optional<std::uint32_t> process;
  double x = 0;
  double y = 0;
  friend bool operator==(const PointArea&, const PointArea&) = default;
};
// Do not look; the code says why.
struct NoArea {
  std::uint8_t reason = 0;
  friend bool operator==(const NoArea&, const NoArea&) = default;
};
using LabelSearchArea = std::variant<StaticTextArea, FieldArea, PointArea, NoArea>;

// The element gives no usable area.
inline constexpr std::uint8_t kNoUsableArea = 13;
// A multi-line text area, or a secure-marked control that is no entry field.
inline constexpr std::uint8_t kNoAreaForTextArea = 18;

LabelSearchArea label_search_area(double x, double y, std::optional<std::uint32_t> process,
                                  const std::optional<LabelAreaElement>& element);

// ------------------------------------------------------------ placement

// The finished frame's geometry: where the captured area begins in the
// picture (pixels), the picture's size (pixels), the captured area of the
// screen (points) and the pixels per point.
struct FrameGeometry {
  double insetX = 0;
  double insetY = 0;
  double pictureWidth = 0;
  double pictureHeight = 0;
  double areaX = 0;
  double areaY = 0;
  double areaWidth = 0;
  double areaHeight = 0;
  double scale = 1;
};

// Zoom choice 2 makes no zoom region; 0 and 1 work it out alike.
inline constexpr std::uint8_t kNoZoom = 2;

struct StepPlacement {
  std::optional<records::PercentBox> target;
  std::optional<records::PercentBox> zoomRegion;
  double clickX = 0;
  double clickY = 0;
  bool zoom = false;
  friend bool operator==(const StepPlacement&, const StepPlacement&) = default;
};

// Click point and target box in screen points.
StepPlacement step_zoom_region(const FrameGeometry& frame, double click_x, double click_y,
                               const std::optional<Box>& target, std::uint8_t zoom_choice);

}  // namespace recorder::capture::naming

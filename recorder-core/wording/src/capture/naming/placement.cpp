#include "recorder/wording/capture/naming/placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "recorder/records/capture/targets/zoom.hpp"

namespace recorder::capture::naming {
namespace {

constexpr std::string_view kSecureTextField = "AXSecureTextField";

// Roles whose label is looked for around the click point.
constexpr std::array<std::string_view, 22> kPointOnlyRoles = {
    "AXSheet",      "AXTable",      "AXWindow",     "AXDrawer",  "AXPopover",    "AXWebArea",
    "AXBrowser",    "AXOutline",    "AXTabGroup",   "AXSystemWide", "AXScrollArea", "AXSplitGroup",
    "AXLayoutArea", "AXApplication", "AXList",      "AXGrid",    "AXToolbar",    "AXMenuBar",
    "AXMenu",       "AXUnknown",    "AXGroup",      "AXColumn"};

LabelSearchArea entry_rule(const LabelAreaElement& element, std::optional<std::uint32_t> process) {
  if (!element.box) return NoArea{kNoUsableArea};
  if (element.role == kSecureTextField || element.subrole == kSecureTextField || element.role == "AXTextField" ||
      element.role == "AXComboBox") {
    return FieldArea{process, *element.box};
  }
  return NoArea{kNoAreaForTextArea};
}

// Hundredths of a percent of a position along a side, within 0 and 10000.
double hundredths(double position, double length) {
  if (!(length > 0) || !std::isfinite(length) || !std::isfinite(position)) return 0;
  double value = std::round(position / length * 100 * 100);
  return std::isnan(value) ? 0 : std::clamp(value, 0.0, 10000.0);
}

struct Edges {
  double start = 0;
  double length = 0;
};

// One axis of the target: the box's edges kept to the captured area, whose
// far edge stops at the picture's.
std::optional<Edges> target_edges(double box_start, double box_length, double area_start, double area_length,
                                  double inset, double picture, double scale) {
  double near = (box_start - area_start) * scale + inset;
  double far = (box_start + box_length - area_start) * scale + inset;
  double area_far = std::fmin(area_length * scale + inset, picture);
  double from = hundredths(std::fmax(near, inset), picture);
  double to = hundredths(std::fmin(far, area_far), picture);
  double length = to - from;
  if (!(length > 0)) return std::nullopt;
  return Edges{from, length};
}

}  // namespace

LabelSearchArea label_search_area(double x, double y, std::optional<std::uint32_t> process,
                                  const std::optional<LabelAreaElement>& element) {
  if (!element) return PointArea{process, x, y};
  if (element->secure) return entry_rule(*element, process);
  if (element->role == kSecureTextField) {
    if (element->box) return FieldArea{process, *element->box};
    return NoArea{kNoUsableArea};
  }
  if (element->subrole == kSecureTextField) return entry_rule(*element, process);
  if (std::find(kPointOnlyRoles.begin(), kPointOnlyRoles.end(), element->role) != kPointOnlyRoles.end()) {
    return PointArea{process, x, y};
  }
  if (element->role == "AXTextArea" || element->role == "AXComboBox" || element->role == "AXTextField") {
    return entry_rule(*element, process);
  }
  if (element->box && element->plainStaticText) return StaticTextArea{process, x, y, *element->box};
  // A control that shows its text without naming it (a button, a row) is
  // named by the text inside its box; text inside an edited control is the
  // user's own, never a label.
  if (element->box && element->role != "AXStaticText" && !element->editableAncestor) {
    return StaticTextArea{process, x, y, *element->box};
  }
  return NoArea{kNoUsableArea};
}

StepPlacement step_zoom_region(const FrameGeometry& frame, double click_x, double click_y,
                               const std::optional<Box>& target, std::uint8_t zoom_choice) {
  StepPlacement placement;
  double pixel_x = (click_x - frame.areaX) * frame.scale + frame.insetX;
  double pixel_y = (click_y - frame.areaY) * frame.scale + frame.insetY;
  placement.clickX = hundredths(pixel_x, frame.pictureWidth) / 100;
  placement.clickY = hundredths(pixel_y, frame.pictureHeight) / 100;
  if (target) {
    auto across = target_edges(target->x, target->width, frame.areaX, frame.areaWidth, frame.insetX,
                               frame.pictureWidth, frame.scale);
    auto down = across ? target_edges(target->y, target->height, frame.areaY, frame.areaHeight, frame.insetY,
                                      frame.pictureHeight, frame.scale)
                       : std::nullopt;
    if (across && down) {
      placement.target =
          records::PercentBox{across->start / 100, down->start / 100, across->length / 100, down->length / 100};
    }
  }
  if (zoom_choice == kNoZoom) return placement;
  placement.zoomRegion = targets::zoom_region_around_target(
      placement.target, targets::PercentPoint{placement.clickX, placement.clickY});
  placement.zoom = placement.zoomRegion.has_value();
  return placement;
}

}  // namespace recorder::capture::naming

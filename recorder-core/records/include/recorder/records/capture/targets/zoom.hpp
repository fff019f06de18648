#pragma once

// The part of a step's picture a guide zooms into: proposed around the
// step's target box or click point, or set by hand in review and made
// safe here. Everything is in percent of the picture; positions are
// rounded to hundredths (halves away from zero), lengths floored to them.

#include <optional>

#include "recorder/records/step_values.hpp"

namespace recorder::capture::targets {

struct PercentPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PercentPoint&, const PercentPoint&) = default;
};

// Centred on a target of positive width and height, grown by 16 and at
// least 40 on each axis; else a 40 by 40 region around the click point;
// none without either.
std::optional<records::PercentBox> zoom_region_around_target(const std::optional<records::PercentBox>& target,
                                                             const std::optional<PercentPoint>& click);

// A region set by hand, at least 10 and at most 100 on each axis and kept
// inside the picture; none when a number is not finite.
std::optional<records::PercentBox> clamp_zoom_region(const records::PercentBox& region);

}  // namespace recorder::capture::targets

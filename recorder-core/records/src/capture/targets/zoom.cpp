#include "recorder/records/capture/targets/zoom.hpp"

#include <algorithm>
#include <cmath>

namespace recorder::capture::targets {
namespace {

double round_to_hundredths(double value) { return std::round(value * 100) / 100; }
double floor_to_hundredths(double value) { return std::floor(value * 100) / 100; }

struct Span {
  double start = 0;
  double length = 0;
};

Span around_target(double start, double length) {
  double size = std::min(100.0, std::max(length + 16, 40.0));
  double from = start + length * 0.5 - size * 0.5;
  from = std::isnan(from) ? 0 : std::clamp(from, 0.0, 100.0);
  from = round_to_hundredths(std::min(std::max(100 - size, 0.0), from));
  return {from, std::max(0.0, floor_to_hundredths(std::min(100 - from, size)))};
}

Span around_point(double point) {
  double from = std::isnan(point) ? -20 : std::clamp(point, 0.0, 100.0) - 20;
  from = round_to_hundredths(std::min(std::clamp(from, 0.0, 100.0), 60.0));
  return {from, std::max(0.0, floor_to_hundredths(std::min(100 - from, 40.0)))};
}

// A hand-set side: at least 10, at most 100, and its start inside.
Span clamped(double start, double length) {
  double size = floor_to_hundredths(std::min(std::max(length, 10.0), 100.0));
  double from = std::min(std::max(start, 0.0), 100 - size);
  from = std::min(round_to_hundredths(from), 100 - size);
  return {from, size};
}

}  // namespace

std::optional<records::PercentBox> zoom_region_around_target(const std::optional<records::PercentBox>& target,
                                                             const std::optional<PercentPoint>& click) {
  if (target && target->width > 0 && target->height > 0) {
    Span x = around_target(target->x, target->width);
    Span y = around_target(target->y, target->height);
    return records::PercentBox{x.start, y.start, x.length, y.length};
  }
  if (click) {
    Span x = around_point(click->x);
    Span y = around_point(click->y);
    return records::PercentBox{x.start, y.start, x.length, y.length};
  }
  return std::nullopt;
}

std::optional<records::PercentBox> clamp_zoom_region(const records::PercentBox& region) {
  if (!std::isfinite(region.x) || !std::isfinite(region.y) || !std::isfinite(region.width) ||
      !std::isfinite(region.height)) {
    return std::nullopt;
  }
  Span x = clamped(region.x, region.width);
  Span y = clamped(region.y, region.height);
  return records::PercentBox{x.start, y.start, x.length, y.length};
}

}  // namespace recorder::capture::targets

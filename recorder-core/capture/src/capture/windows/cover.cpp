#include "recorder/capture/windows/cover.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace recorder::capture::windows {
namespace {

constexpr std::uint8_t kCover[4] = {64, 64, 64, 255};

std::int64_t saturate(double v) {
  constexpr double kLow = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  constexpr double kHigh = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (std::isnan(v)) return 0;
  if (v <= kLow) return std::numeric_limits<std::int64_t>::min();
  if (v >= kHigh) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

std::int64_t minus_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::min()
                                                       : std::numeric_limits<std::int64_t>::max();
  return out;
}

// round((e − o) × s + o) − o, rounding halves away from zero.
std::int64_t pixel_edge(double e, std::int32_t origin, double scale) {
  return minus_saturating(pixel_edge_of(e, origin, scale), origin);
}

IntRect pixel_edges(const settings::WindowArea& w, const DisplayGeometry& d) {
  return {pixel_edge(w.left, d.origin_x, d.scale), pixel_edge(w.top, d.origin_y, d.scale),
          pixel_edge(w.left + w.width, d.origin_x, d.scale), pixel_edge(w.top + w.height, d.origin_y, d.scale)};
}

// The program verdict of a process, with the cache of one call.
class Verdicts {
 public:
  explicit Verdicts(const settings::WindowLookup& lookup) : lookup_(lookup) {}

  bool of_process(std::optional<std::uint32_t> process) {
    if (!process) return false;
    auto cached = cache_.find(*process);
    if (cached != cache_.end()) return cached->second;
    bool never = false;
    if (!settings::never_recorded_list_empty()) {
      auto key = lookup_.app_identity_of_process(*process);
      never = key && settings::is_never_recorded_program(*key);
    }
    cache_.emplace(*process, never);
    return never;
  }

  // The window's own app id is asked per window: two windows of one
  // process may belong to two apps.
  bool of_window(std::uint64_t window, std::optional<std::uint32_t> process) {
    if (of_process(process)) return true;
    if (!settings::never_recorded_has_app_names()) return false;
    auto app_id = lookup_.window_app_id(window);
    return app_id && settings::is_never_recorded_program(*app_id);
  }

 private:
  const settings::WindowLookup& lookup_;
  std::map<std::uint32_t, bool> cache_;
};

void paint(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, IntRect piece) {
  piece.left = std::clamp<std::int64_t>(piece.left, 0, width);
  piece.right = std::clamp<std::int64_t>(piece.right, 0, width);
  piece.top = std::clamp<std::int64_t>(piece.top, 0, height);
  piece.bottom = std::clamp<std::int64_t>(piece.bottom, 0, height);
  if (piece.empty()) return;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (std::int64_t y = piece.top; y < piece.bottom; ++y) {
    std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * stride;
    for (std::int64_t x = piece.left; x < piece.right; ++x) std::copy_n(kCover, 4, row + x * 4);
  }
}

}  // namespace

std::int64_t pixel_edge_of(double edge, std::int32_t origin, double scale) {
  return saturate(std::round((edge - origin) * scale + origin));
}

std::vector<IntRect> subtract_rect_from_pieces(const std::vector<IntRect>& pieces, const IntRect& cut) {
  std::vector<IntRect> out;
  out.reserve(pieces.size() * 2);
  for (const IntRect& p : pieces) {
    IntRect overlap{std::max(p.left, cut.left), std::max(p.top, cut.top), std::min(p.right, cut.right),
                    std::min(p.bottom, cut.bottom)};
    if (overlap.empty()) {
      out.push_back(p);
      continue;
    }
    const IntRect parts[] = {{p.left, p.top, p.right, overlap.top},
                             {p.left, overlap.bottom, p.right, p.bottom},
                             {p.left, overlap.top, overlap.left, overlap.bottom},
                             {overlap.right, overlap.top, p.right, overlap.bottom}};
    for (const IntRect& part : parts) {
      if (!part.empty()) out.push_back(part);
    }
  }
  return out;
}

void cover_never_recorded_windows(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                  const DisplayGeometry& display, std::span<const settings::WindowArea> windows,
                                  const settings::WindowLookup& lookup) {
  if (rgba.size() / 4 / std::max<std::uint32_t>(width, 1) < height) return;
  Verdicts verdicts(lookup);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const settings::WindowArea& window = windows[i];
    if (!verdicts.of_window(window.window, window.process)) continue;
    std::vector<IntRect> pieces = {pixel_edges(window, display)};
    for (std::size_t front = 0; front < i && !pieces.empty(); ++front) {
      pieces = subtract_rect_from_pieces(pieces, pixel_edges(windows[front], display));
    }
    for (const IntRect& piece : pieces) paint(rgba, width, height, piece);
  }
}

std::vector<std::uint64_t> filter_never_recorded_windows(std::span<const WindowOfProcess> windows,
                                                         const settings::WindowLookup& lookup) {
  Verdicts verdicts(lookup);
  std::vector<std::uint64_t> kept;
  for (const WindowOfProcess& w : windows) {
    if (!verdicts.of_window(w.window, w.process)) kept.push_back(w.window);
  }
  return kept;
}

}  // namespace recorder::capture::windows

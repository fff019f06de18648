#include "compose.hpp"

#include <algorithm>
#include <cstring>

namespace platform::desktop::x11 {
namespace {

bool empty(const Rect& r) { return r.width <= 0 || r.height <= 0; }

// `r` less `cut`, as up to four rectangles: the band above, the band below,
// and the pieces left and right of `cut` between them.
void subtract(const Rect& r, const Rect& cut, std::vector<Rect>& out) {
  Rect both = intersect(r, cut);
  if (empty(both)) {
    out.push_back(r);
    return;
  }
  std::int64_t r_bottom = std::int64_t{r.y} + r.height, r_right = std::int64_t{r.x} + r.width;
  std::int64_t b_bottom = std::int64_t{both.y} + both.height, b_right = std::int64_t{both.x} + both.width;
  if (both.y > r.y) out.push_back({r.x, r.y, r.width, both.y - r.y});
  if (b_bottom < r_bottom) out.push_back({r.x, static_cast<std::int32_t>(b_bottom), r.width,
                                          static_cast<std::int32_t>(r_bottom - b_bottom)});
  if (both.x > r.x) out.push_back({r.x, both.y, both.x - r.x, both.height});
  if (b_right < r_right) out.push_back({static_cast<std::int32_t>(b_right), both.y,
                                        static_cast<std::int32_t>(r_right - b_right), both.height});
}

// Adds to `area` what of `part` it does not hold yet, so its rectangles
// never overlap.
void add_uncovered(std::vector<Rect>& area, const Rect& part) {
  std::vector<Rect> pieces{part};
  for (const auto& have : area) {
    std::vector<Rect> rest;
    for (const auto& piece : pieces) subtract(piece, have, rest);
    pieces = std::move(rest);
  }
  area.insert(area.end(), pieces.begin(), pieces.end());
}

}  // namespace

Rect intersect(const Rect& a, const Rect& b) {
  std::int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  std::int64_t right = std::min(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  std::int64_t bottom = std::min(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return {};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
          static_cast<std::int32_t>(bottom - top)};
}

std::vector<Rect> excluded_area(const Rect& grab, std::span<const StackedWindow> bottom_to_top) {
  std::vector<Rect> area;
  for (const auto& window : bottom_to_top) {
    if (!window.mapped || !window.excluded) continue;
    Rect inside = intersect(window.rect, grab);
    if (!empty(inside)) add_uncovered(area, inside);
  }
  return area;
}

std::vector<RepaintStep> repaint_plan(const Rect& grab, std::span<const StackedWindow> bottom_to_top) {
  std::vector<Rect> area = excluded_area(grab, bottom_to_top);
  std::vector<RepaintStep> steps;
  if (area.empty()) return steps;
  for (const auto& part : area) steps.push_back({RepaintStep::kBackground, part});
  for (std::size_t i = 0; i < bottom_to_top.size(); ++i) {
    const auto& window = bottom_to_top[i];
    if (!window.mapped || window.excluded) continue;
    for (const auto& part : area) {
      Rect meet = intersect(window.rect, part);
      if (!empty(meet)) steps.push_back({i, meet});
    }
  }
  return steps;
}

std::vector<Rect> covered_parts(std::span<const StackedWindow> bottom_to_top, std::size_t index) {
  std::vector<Rect> covered;
  const StackedWindow& window = bottom_to_top[index];
  if (!window.mapped || empty(window.rect)) return covered;
  for (std::size_t j = index + 1; j < bottom_to_top.size(); ++j) {
    if (!bottom_to_top[j].mapped) continue;
    Rect under = intersect(window.rect, bottom_to_top[j].rect);
    if (!empty(under)) add_uncovered(covered, under);
  }
  for (auto& part : covered) part = {part.x - window.rect.x, part.y - window.rect.y, part.width, part.height};
  return covered;
}

bool drawn_only_on_excluded(const Rect& drawn, std::span<const StackedWindow> bottom_to_top) {
  if (drawn.width <= 0 || drawn.height <= 0) return true;
  auto inside = [](const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           std::int64_t{inner.x} + inner.width <= std::int64_t{outer.x} + outer.width &&
           std::int64_t{inner.y} + inner.height <= std::int64_t{outer.y} + outer.height;
  };
  // From the top down: the first mapped window that meets the drawing
  // decides, unless it is left out and holds the drawing whole.
  for (auto it = bottom_to_top.rbegin(); it != bottom_to_top.rend(); ++it) {
    if (!it->mapped) continue;
    const Rect met = intersect(drawn, it->rect);
    if (met.width <= 0 || met.height <= 0) continue;
    if (!it->excluded) return false;
    if (inside(drawn, it->rect)) return true;
  }
  return false;
}

std::vector<Rect> less(std::span<const Rect> parts, const Rect& drawn) {
  std::vector<Rect> rest;
  for (const auto& part : parts) subtract(part, drawn, rest);
  return rest;
}

void copy_opaque(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
  std::memcpy(dst, src, 4 * pixels);
  for (std::size_t i = 0; i < pixels; ++i) dst[4 * i + 3] = 255;
}

void fill_black(std::uint8_t* pixels, std::uint32_t row_pitch, const Rect& picture, const Rect& area) {
  Rect inside = intersect(area, picture);
  for (std::int32_t y = 0; y < inside.height; ++y) {
    std::uint8_t* row =
        pixels + std::size_t(inside.y - picture.y + y) * row_pitch + std::size_t(inside.x - picture.x) * 4;
    for (std::int32_t x = 0; x < inside.width; ++x) {
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
      row[4 * x + 3] = 255;
    }
  }
}

void blend_over(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* s = src + 4 * i;
    std::uint8_t* d = dst + 4 * i;
    unsigned keep = 255u - s[3];
    for (int c = 0; c < 4; ++c) {
      unsigned v = s[c] + (d[c] * keep + 127u) / 255u;
      d[c] = static_cast<std::uint8_t>(std::min(v, 255u));
    }
  }
}

}  // namespace platform::desktop::x11

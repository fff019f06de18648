#include "struts.hpp"

#include <algorithm>

namespace platform::desktop::x11 {

namespace {

struct Band {
  Edge edge;
  Rect rect;
  std::int64_t thickness;
};

Rect span_rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  // x1 and y1 are exclusive.
  return Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(std::max<std::int64_t>(0, x1 - x0)),
              static_cast<std::int32_t>(std::max<std::int64_t>(0, y1 - y0))};
}

std::vector<Band> bands(const Strut& s, std::int32_t rw, std::int32_t rh) {
  std::vector<Band> out;
  const auto& v = s.v;
  if (v[0]) out.push_back({Edge::left, span_rect(0, v[4], v[0], std::int64_t{v[5]} + 1), v[0]});
  if (v[1]) out.push_back({Edge::right, span_rect(std::int64_t{rw} - v[1], v[6], rw, std::int64_t{v[7]} + 1), v[1]});
  if (v[2]) out.push_back({Edge::top, span_rect(v[8], 0, std::int64_t{v[9]} + 1, v[2]), v[2]});
  if (v[3]) out.push_back({Edge::bottom, span_rect(v[10], std::int64_t{rh} - v[3], std::int64_t{v[11]} + 1, rh), v[3]});
  return out;
}

bool overlaps(const Rect& a, const Rect& b) {
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 &&
         std::int64_t{a.x} < std::int64_t{b.x} + b.width && std::int64_t{b.x} < std::int64_t{a.x} + a.width &&
         std::int64_t{a.y} < std::int64_t{b.y} + b.height && std::int64_t{b.y} < std::int64_t{a.y} + a.height;
}

}  // namespace

std::optional<Strut> strut_from(std::span<const std::uint32_t> values, std::int32_t root_width,
                                std::int32_t root_height) {
  Strut s;
  if (values.size() >= 12) {
    std::copy_n(values.begin(), 12, s.v.begin());
    return s;
  }
  if (values.size() != 4) return std::nullopt;
  std::copy_n(values.begin(), 4, s.v.begin());
  const auto h = static_cast<std::uint32_t>(std::max(root_height, 1) - 1);
  const auto w = static_cast<std::uint32_t>(std::max(root_width, 1) - 1);
  s.v[4] = 0, s.v[5] = h, s.v[6] = 0, s.v[7] = h;
  s.v[8] = 0, s.v[9] = w, s.v[10] = 0, s.v[11] = w;
  return s;
}

Rect work_area(const Rect& monitor, std::span<const Strut> struts, std::int32_t root_width, std::int32_t root_height) {
  std::int64_t left = monitor.x, top = monitor.y;
  std::int64_t right = std::int64_t{monitor.x} + monitor.width, bottom = std::int64_t{monitor.y} + monitor.height;
  for (const auto& strut : struts) {
    for (const auto& band : bands(strut, root_width, root_height)) {
      if (!overlaps(band.rect, monitor)) continue;
      const Rect& r = band.rect;
      switch (band.edge) {
        case Edge::left: left = std::max<std::int64_t>(left, std::int64_t{r.x} + r.width); break;
        case Edge::right: right = std::min<std::int64_t>(right, r.x); break;
        case Edge::top: top = std::max<std::int64_t>(top, std::int64_t{r.y} + r.height); break;
        case Edge::bottom: bottom = std::min<std::int64_t>(bottom, r.y); break;
      }
    }
  }
  return span_rect(left, top, std::max(left, right), std::max(top, bottom));
}

std::optional<Edge> largest_strut_edge(const Rect& monitor, std::span<const Strut> struts, std::int32_t root_width,
                                       std::int32_t root_height) {
  std::optional<Edge> edge;
  std::int64_t best = 0;
  for (const auto& strut : struts) {
    for (const auto& band : bands(strut, root_width, root_height)) {
      if (overlaps(band.rect, monitor) && band.thickness > best) {
        best = band.thickness;
        edge = band.edge;
      }
    }
  }
  return edge;
}

}  // namespace platform::desktop::x11

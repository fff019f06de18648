#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "capture/ocr/engine/engine.hpp"
#include "recorder/ocr/capture/ocr/steps.hpp"

namespace recorder::capture::ocr::engine {
namespace {

struct Bounds {
  std::size_t left, right, top, bottom;  // right and bottom exclusive
};

Bounds clipped(double x, double y, double w, double h, const FrameView& frame) {
  auto low = [](double v, std::size_t limit) {
    return static_cast<std::size_t>(std::clamp(std::floor(v), 0.0, static_cast<double>(limit)));
  };
  auto high = [](double v, std::size_t limit) {
    return static_cast<std::size_t>(std::clamp(std::ceil(v), 0.0, static_cast<double>(limit)));
  };
  return {low(x, frame.width), high(x + w, frame.width), low(y, frame.height), high(y + h, frame.height)};
}

// The per-channel median of the outline of the bounds, taken as the
// ground the text is drawn on.
std::array<int, 3> outline_ground(const FrameView& frame, const Bounds& e) {
  const std::uint8_t* px = frame.pixels.data();
  const std::size_t stride = static_cast<std::size_t>(frame.width) * 4;
  std::array<std::vector<std::uint8_t>, 3> outline;
  auto take = [&](std::size_t x, std::size_t y) {
    for (int ch = 0; ch < 3; ++ch) outline[ch].push_back(px[y * stride + x * 4 + ch]);
  };
  for (std::size_t x = e.left; x < e.right; ++x) take(x, e.top), take(x, e.bottom - 1);
  for (std::size_t y = e.top; y < e.bottom; ++y) take(e.left, y), take(e.right - 1, y);
  std::array<int, 3> ground{};
  for (int ch = 0; ch < 3; ++ch) {
    auto& values = outline[ch];
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    ground[ch] = values[values.size() / 2];
  }
  return ground;
}

// A pixel some channel of which lies more than 32 off the ground.
bool ink_at(const FrameView& frame, std::size_t x, std::size_t y, const std::array<int, 3>& ground) {
  const std::uint8_t* p = frame.pixels.data() + (y * frame.width + x) * 4;
  for (int ch = 0; ch < 3; ++ch) {
    if (std::abs(p[ch] - ground[ch]) > 32) return true;
  }
  return false;
}

}  // namespace

Box fit_box_to_ink(const FrameView& frame, const TextBox& box) {
  const Box expanded{box.x, box.y, box.w, box.h};
  const Bounds e = clipped(box.x, box.y, box.w, box.h, frame);
  const Bounds c = clipped(box.left, box.top, box.width, box.height, frame);
  if (e.left >= e.right || e.top >= e.bottom) return expanded;
  const std::array<int, 3> background = outline_ground(frame, e);
  auto ink = [&](std::size_t x, std::size_t y) { return ink_at(frame, x, y, background); };
  auto row_has_ink = [&](std::size_t y) {
    for (std::size_t x = c.left; x < c.right; ++x) {
      if (ink(x, y)) return true;
    }
    return false;
  };
  std::size_t top = c.top;
  while (top < c.bottom && !row_has_ink(top)) ++top;
  if (top >= c.bottom) return expanded;
  std::size_t bottom = c.bottom - 1;
  while (bottom > top && !row_has_ink(bottom)) --bottom;
  while (top > e.top && row_has_ink(top - 1)) --top;
  while (bottom + 1 < e.bottom && row_has_ink(bottom + 1)) ++bottom;

  auto column_has_ink = [&](std::size_t x) {
    for (std::size_t y = top; y <= bottom; ++y) {
      if (ink(x, y)) return true;
    }
    return false;
  };
  std::size_t left = c.left;
  while (left < c.right && !column_has_ink(left)) ++left;
  if (left >= c.right) return expanded;
  std::size_t right = c.right - 1;
  while (right > left && !column_has_ink(right)) --right;
  while (left > e.left && column_has_ink(left - 1)) --left;
  while (right + 1 < e.right && column_has_ink(right + 1)) ++right;

  const double x0 = std::max(static_cast<double>(left) - 1, box.x);
  const double y0 = std::max(static_cast<double>(top) - 1, box.y);
  const double x1 = std::min(static_cast<double>(right) + 2, box.x + box.w);
  const double y1 = std::min(static_cast<double>(bottom) + 2, box.y + box.h);
  return Box{x0, y0, x1 - x0, y1 - y0};
}

std::optional<Box> line_ink(const FrameView& frame, const Box& crop) {
  const Bounds b = clipped(crop.x, crop.y, crop.width, crop.height, frame);
  if (b.left >= b.right || b.top >= b.bottom) return std::nullopt;
  const std::array<int, 3> ground = outline_ground(frame, b);
  std::vector<std::size_t> row_ink(b.bottom - b.top, 0);
  for (std::size_t y = b.top; y < b.bottom; ++y) {
    for (std::size_t x = b.left; x < b.right; ++x) row_ink[y - b.top] += ink_at(frame, x, y, ground) ? 1 : 0;
  }
  const std::size_t most = *std::max_element(row_ink.begin(), row_ink.end());
  if (most == 0) return std::nullopt;
  // The line's body: the run of rows at least a quarter as inked as the
  // most inked one nearest the crop's middle (a neighbour's descenders or
  // ascenders the crop takes in make runs of their own at its edges).
  const auto dense = [&](std::size_t r) { return row_ink[r] * 4 >= most; };
  const double middle = (static_cast<double>(row_ink.size()) - 1) / 2;
  std::size_t top = 0, bottom = 0;
  double nearest = std::numeric_limits<double>::infinity();
  for (std::size_t r = 0; r < row_ink.size();) {
    if (!dense(r)) {
      ++r;
      continue;
    }
    std::size_t end = r;
    while (end < row_ink.size() && dense(end)) ++end;
    const double away = middle < static_cast<double>(r) ? static_cast<double>(r) - middle
                        : middle > static_cast<double>(end - 1) ? middle - static_cast<double>(end - 1)
                                                                : 0.0;
    if (away < nearest) nearest = away, top = r, bottom = end;
    r = end;
  }
  top += b.top, bottom += b.top;
  std::size_t left = b.right, right = b.left;
  for (std::size_t y = top; y < bottom; ++y) {
    for (std::size_t x = b.left; x < b.right; ++x) {
      if (ink_at(frame, x, y, ground)) left = std::min(left, x), right = std::max(right, x);
    }
  }
  // Above and below the body, room for capitals, accents and descenders,
  // at the same rows relative to the body wherever the line is shown.
  const auto body = static_cast<double>(bottom - top);
  const auto up = static_cast<std::size_t>(std::ceil(1.2 * body)), down = static_cast<std::size_t>(std::ceil(0.8 * body));
  const std::size_t from = top > up ? top - up : 0, to = std::min<std::size_t>(frame.height, bottom + down);
  return Box{static_cast<double>(left), static_cast<double>(from), static_cast<double>(right - left + 1),
             static_cast<double>(to - from)};
}

std::vector<LinePart> line_parts(const FrameView& frame, const Box& crop) {
  const Bounds b = clipped(crop.x, crop.y, crop.width, crop.height, frame);
  if (b.left >= b.right || b.top >= b.bottom || !(crop.width > 0) || !(crop.height > 0)) return {};
  const std::array<int, 3> ground = outline_ground(frame, b);
  std::vector<std::uint8_t> inked(b.right - b.left, 0);
  std::size_t top = b.bottom, bottom = b.top;
  for (std::size_t y = b.top; y < b.bottom; ++y) {
    for (std::size_t x = b.left; x < b.right; ++x) {
      if (!ink_at(frame, x, y, ground)) continue;
      inked[x - b.left] = 1;
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (top > bottom) return {};
  // The blank stretches between the ink, as [from, to) columns.
  std::vector<std::pair<std::size_t, std::size_t>> blanks;
  std::size_t x = 0;
  while (x < inked.size() && !inked[x]) ++x;
  while (x < inked.size()) {
    const std::size_t from = x;
    while (x < inked.size() && !inked[x]) ++x;
    if (x < inked.size() && x > from) blanks.emplace_back(from, x);
    while (x < inked.size() && inked[x]) ++x;
  }
  // A word's space, the lower median of the stretches a quarter of the ink's
  // height or wider (narrower ones lie between letters): a part's gap is
  // wider than that by half again, so a face with wide spaces (a terminal's)
  // is not cut at every word.
  const double height = static_cast<double>(bottom - top + 1);
  std::vector<std::size_t> spaces;
  for (auto [from, to] : blanks) {
    if (static_cast<double>(to - from) >= height / 4) spaces.push_back(to - from);
  }
  std::sort(spaces.begin(), spaces.end());
  const double space = spaces.empty() ? 0.0 : static_cast<double>(spaces[(spaces.size() - 1) / 2]);
  const double wide = std::max(kPartGap * height, kPartOverSpace * space);
  std::vector<double> cuts;
  for (auto [from, to] : blanks) {
    if (static_cast<double>(to - from) >= wide) cuts.push_back(static_cast<double>(b.left) + static_cast<double>(from + to) / 2);
  }
  if (cuts.empty()) return {};
  const std::uint32_t rw = resized_width(crop.width, crop.height);
  const double per_column = crop.width / rw;
  std::vector<LinePart> parts;
  double from = crop.x;
  std::uint64_t start = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const double to = i < cuts.size() ? cuts[i] : crop.x + crop.width;
    const std::uint64_t end =
        i < cuts.size() ? static_cast<std::uint64_t>(std::clamp(std::round((to - crop.x) / per_column), 0.0,
                                                                static_cast<double>(rw)))
                        : rw;
    if (end <= start) continue;
    parts.push_back({Box{from, crop.y, to - from, crop.height}, start, end});
    from = to;
    start = end;
  }
  if (parts.size() < 2) return {};
  return parts;
}

std::optional<LocatedLine> assemble_line(const LineGroup& group, std::span<const DecodedChar> chars,
                                         const FrameView& frame) {
  if (group.boxes.empty()) return std::nullopt;
  std::size_t first = chars.size(), last = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!non_blank(chars[i].text)) continue;
    first = std::min(first, i);
    last = i;
  }
  if (first == chars.size()) return std::nullopt;

  Box line = fit_box_to_ink(frame, group.boxes[0]);
  for (const TextBox& b : group.boxes) {
    const Box f = fit_box_to_ink(frame, b);
    const double l = std::min(line.x, f.x), t = std::min(line.y, f.y);
    const double r = std::max(line.x + line.width, f.x + f.width), bo = std::max(line.y + line.height, f.y + f.height);
    line = Box{l, t, r - l, bo - t};
  }
  const Box& crop = group.crop;
  const std::uint32_t rw = resized_width(crop.width, crop.height);
  const double s = crop.width / rw;

  LocatedLine out;
  out.box = line;
  out.tile = group.tile;
  std::vector<CharColumns> columns;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bytes;
  for (std::size_t i = first; i <= last; ++i) {
    const std::uint64_t start = out.text.size();
    out.text += chars[i].text;
    bytes.emplace_back(start, out.text.size());
    columns.push_back({static_cast<std::uint32_t>(chars[i].start), static_cast<std::uint32_t>(chars[i].end)});
  }
  const std::vector<Extent> spans = character_extents(columns, rw);
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (!non_blank(chars[first + k].text)) continue;
    const double x = std::max(spans[k].start * s + crop.x, line.x);
    const double right = std::max(std::min(spans[k].end * s + crop.x, line.x + line.width), x);
    out.chars.push_back({bytes[k].first, bytes[k].second, x, line.y, right - x, line.height});
  }
  LocatedChar& head = out.chars.front();
  const double head_right = head.x + head.width;
  head.x = line.x;
  head.width = std::max(head_right - head.x, 0.0);
  LocatedChar& tail = out.chars.back();
  tail.width = std::max(line.x + line.width - tail.x, 0.0);
  return out;
}

}  // namespace recorder::capture::ocr::engine

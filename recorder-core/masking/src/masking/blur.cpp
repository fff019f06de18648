#include "recorder/masking/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "masking/blur_detail.hpp"

namespace recorder::masking {

using capture::Box;

namespace {

bool complete(std::size_t size, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > std::numeric_limits<std::size_t>::max() / 4) return false;
  return size >= pixels * 4;
}

std::uint32_t luma_at(std::span<const std::uint8_t> rgba, std::size_t at) {
  return (299u * rgba[at] + 587u * rgba[at + 1] + 114u * rgba[at + 2]) / 1000u;
}

// A row or column number as a count: below 0 is 0, and never past `limit`.
std::uint64_t count_of(double v, std::uint64_t limit) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(limit)) return limit;
  return static_cast<std::uint64_t>(v);
}

std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

}  // namespace

namespace {

std::uint32_t luma_range(std::span<const std::uint8_t> rgba, std::uint32_t row_length, std::uint32_t first_row,
                         std::uint32_t end_row, std::uint32_t column) {
  if (first_row >= end_row) return 0;
  std::uint32_t low = 255;
  std::uint32_t high = 0;
  for (std::uint64_t row = first_row; row < end_row; ++row) {
    const std::uint32_t l = luma_at(rgba, static_cast<std::size_t>((row * row_length + column) * 4));
    low = std::min(low, l);
    high = std::max(high, l);
  }
  return high - low;
}

}  // namespace

bool column_has_ink(std::span<const std::uint8_t> rgba, std::uint32_t row_length, std::uint32_t first_row,
                    std::uint32_t end_row, std::uint32_t column) {
  return luma_range(rgba, row_length, first_row, end_row, column) > 48;
}

namespace {

// Which columns hold ink in a box's rows: its height less a tenth at the
// top and at the bottom.
struct InkColumns {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t first_row = 0;
  std::uint32_t end_row = 0;
  bool operator()(std::uint64_t column) const {
    return column_has_ink(rgba, width, first_row, end_row, static_cast<std::uint32_t>(column));
  }
  // The box's rows untrimmed.
  std::uint32_t box_top = 0;
  std::uint32_t box_end = 0;
  // A column of a letter's edge that the test above leaves out: the few
  // levels of ink its smoothing leaves beside a stem, or a corner in the
  // box's top or bottom row.
  bool faint(std::uint64_t column) const {
    return luma_range(rgba, width, box_top, box_end, static_cast<std::uint32_t>(column)) > 8;
  }
};

// None for a buffer or box that cannot be used.
std::optional<InkColumns> ink_columns(const Box& box, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                      std::uint32_t height) {
  if (!complete(rgba.size(), width, height)) return std::nullopt;
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !(box.width > 0) || !(box.height > 0)) return std::nullopt;
  const double trim = 0.1 * box.height;
  const auto first_row = static_cast<std::uint32_t>(count_of(std::floor(box.y + trim), height));
  const auto end_row = static_cast<std::uint32_t>(count_of(std::ceil(box.y + box.height - trim), height));
  if (first_row >= end_row) return std::nullopt;
  const auto box_top = static_cast<std::uint32_t>(count_of(std::floor(box.y), height));
  const auto box_end = static_cast<std::uint32_t>(count_of(std::ceil(box.y + box.height), height));
  return InkColumns{rgba, width, first_row, end_row, box_top, box_end};
}

}  // namespace

namespace {

enum class Column { blank, sign, stem, other };

// The columns of a line's box told apart by where their ink lies: an
// equals sign's in two bars in the band between the top of a small letter
// and the line's base, where every letter and digit reaches the base or the
// capitals' top; a stem's on both sides of that band. Ink is a level more
// than 48 off the ground, the commonest level of the box's top row over the
// columns looked at.
class SignColumns {
 public:
  SignColumns(const Box& line, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
              std::uint64_t first, std::uint64_t last)
      : rgba_(rgba), width_(width), line_(line) {
    top_ = static_cast<std::uint32_t>(count_of(std::floor(line.y), height));
    end_ = static_cast<std::uint32_t>(count_of(std::ceil(line.y + line.height), height));
    if (top_ >= end_ || first >= last || last > width) return;
    std::vector<int> row;
    for (std::uint64_t x = first; x < last; ++x) row.push_back(luma(x, top_));
    std::nth_element(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(row.size() / 2), row.end());
    ground_ = row[row.size() / 2];
  }
  bool usable() const { return ground_.has_value(); }
  Column operator()(std::uint64_t x) const {
    const auto ink = rows(x);
    if (!ink) return Column::blank;
    const double h = line_.height;
    const double a = ink->first - line_.y;
    const double b = ink->second + 1 - line_.y;
    if (a >= 0.28 * h && b <= 0.66 * h && two_bars(x, ink->first, ink->second)) return Column::sign;
    if (a < 0.28 * h && b > 0.66 * h) return Column::stem;
    return Column::other;
  }
  // Whether the columns from `first` to `last` (end excluded) are a sign's
  // bars: as wide as a quarter of the box's height, with their ink in the
  // same rows within a pixel (the ends aside, which smoothing thins), where
  // the arm of a "v" or "y" runs down across the band.
  bool bars(std::uint64_t first, std::uint64_t last) const {
    if (last < first + static_cast<std::uint64_t>(std::ceil(0.25 * line_.height))) return false;
    std::uint32_t low_min = end_, low_max = 0, high_min = end_, high_max = 0;
    for (std::uint64_t x = first + 1; x + 1 < last; ++x) {
      const auto ink = rows(x);
      if (!ink) return false;
      low_min = std::min(low_min, ink->first);
      low_max = std::max(low_max, ink->first);
      high_min = std::min(high_min, ink->second);
      high_max = std::max(high_max, ink->second);
    }
    return low_max <= low_min + 1 && high_max <= high_min + 1;
  }
  // The first and last rows of a column's ink.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> rows(std::uint64_t x) const {
    std::optional<std::uint32_t> low, high;
    for (std::uint32_t y = top_; y < end_; ++y) {
      if (std::abs(luma(x, y) - *ground_) <= 48) continue;
      if (!low) low = y;
      high = y;
    }
    if (!low) return std::nullopt;
    return std::pair{*low, *high};
  }
  // The first and last rows of the ink of the columns from `first` to
  // `last` (end excluded).
  std::optional<std::pair<std::uint32_t, std::uint32_t>> rows(std::uint64_t first, std::uint64_t last) const {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint64_t x = first; x < last; ++x) {
      const auto ink = rows(x);
      if (!ink) continue;
      out = out ? std::pair{std::min(out->first, ink->first), std::max(out->second, ink->second)} : *ink;
    }
    return out;
  }

 private:
  // Whether a blank row parts the column's ink between its first and last
  // rows: the two bars of an "=", where the arm of an "r" is one.
  bool two_bars(std::uint64_t x, std::uint32_t low, std::uint32_t high) const {
    for (std::uint32_t y = low + 1; y < high; ++y) {
      if (std::abs(luma(x, y) - *ground_) <= 48) return true;
    }
    return false;
  }
  int luma(std::uint64_t x, std::uint32_t y) const {
    return static_cast<int>(luma_at(rgba_, static_cast<std::size_t>((std::uint64_t{y} * width_ + x) * 4)));
  }
  std::span<const std::uint8_t> rgba_;
  std::uint32_t width_;
  Box line_;
  std::uint32_t top_ = 0;
  std::uint32_t end_ = 0;
  std::optional<int> ground_;
};

}  // namespace

Box fit_mark_to_ink(Box box, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                    bool extend_left, bool extend_right) {
  const std::optional<InkColumns> columns = ink_columns(box, rgba, width, height);
  if (!columns) return box;
  const InkColumns& ink = *columns;
  const std::uint64_t from = count_of(std::floor(box.x), width);
  const std::uint64_t to = count_of(std::ceil(box.x + box.width), width);
  std::optional<std::uint64_t> first;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> gap;
  for (std::uint64_t c = from; c < to; ++c) {
    if (!ink(c)) continue;
    if (first) gap = std::max(gap.value_or(0), c - last - 1);
    if (!first) first = c;
    last = c;
  }
  if (!first) return box;
  const double doubled = gap ? 2.0 * static_cast<double>(*gap) : 0.0;
  const auto allowed =
      static_cast<std::uint64_t>(std::ceil(std::clamp(doubled, 0.25 * box.height, 0.6 * box.height)));
  if (extend_right) {
    std::uint64_t blank = 0;
    for (std::uint64_t c = last + 1; c < width; ++c) {
      if (ink(c)) {
        last = c;
        blank = 0;
      } else if (++blank > allowed) {
        break;
      }
    }
  }
  if (extend_left) {
    std::uint64_t blank = 0;
    for (std::uint64_t c = *first; c > 0; --c) {
      if (ink(c - 1)) {
        first = c - 1;
        blank = 0;
      } else if (++blank > allowed) {
        break;
      }
    }
  }
  const double right = std::max(box.x + box.width, static_cast<double>(last + 1));
  const double left = std::min(box.x, static_cast<double>(*first));
  return Box{left, box.y, right - left, box.height};
}

Box cover_cut_strokes(Box box, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                      bool glued_left) {
  const std::optional<InkColumns> columns = ink_columns(box, rgba, width, height);
  if (!columns) return box;
  const InkColumns& ink = *columns;
  const std::uint64_t from = count_of(std::floor(box.x), width);
  const std::uint64_t to = count_of(std::ceil(box.x + box.width), width);
  if (from >= to) return box;
  const auto reach = static_cast<std::uint64_t>(std::ceil(box.height));
  const auto left_reach = glued_left ? static_cast<std::uint64_t>(std::ceil(0.5 * box.height)) : reach;
  // A side whose edge column holds no ink stays where it is.
  double left = box.x;
  double right = box.x + box.width;
  // The cut letter's edge goes with it: up to two faint columns.
  if (ink(from)) {
    std::uint64_t first = from;
    // A close face draws the sign touching the value: the sign stays out.
    const std::uint64_t look = from >= 2 * reach ? from - 2 * reach : 0;
    const std::optional<SignColumns> signs =
        glued_left ? std::optional<SignColumns>(std::in_place, box, rgba, width, height, look, from + 1) : std::nullopt;
    // Only a run of such columns with no stem before it: the bar of an "H"
    // runs into its stem.
    auto is_sign = [&](std::uint64_t c) {
      if (!signs || !signs->usable()) return false;
      for (std::uint64_t at = c + 1; at-- > look;) {
        const Column kind = (*signs)(at);
        if (kind != Column::sign) return kind != Column::stem && at < c && signs->bars(at + 1, c + 1);
      }
      return false;
    };
    while (first > 0 && from - first < left_reach && ink(first - 1) && !is_sign(first - 1)) --first;
    for (int soft = 0; soft < 2 && first > 0 && !ink(first - 1) && ink.faint(first - 1); ++soft) --first;
    left = std::min(left, static_cast<double>(first));
  }
  if (const std::uint64_t edge = to - 1; ink(edge)) {
    std::uint64_t last = edge;
    while (last + 1 < width && last - edge < reach && ink(last + 1)) ++last;
    for (int soft = 0; soft < 2 && last + 1 < width && !ink(last + 1) && ink.faint(last + 1); ++soft) ++last;
    right = std::max(right, static_cast<double>(last + 1));
  }
  return Box{left, box.y, right - left, box.height};
}

Box cover_leading_one(Box box, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::optional<InkColumns> columns = ink_columns(box, rgba, width, height);
  if (!columns) return box;
  const InkColumns& ink = *columns;
  const std::uint64_t from = count_of(std::floor(box.x), width);
  const std::uint64_t to = count_of(std::ceil(box.x + box.width), width);
  const auto reach = static_cast<std::uint64_t>(std::ceil(box.height));
  const std::uint64_t look = from > 2 * reach ? from - 2 * reach : 0;
  if (from >= to) return box;
  const SignColumns rows(box, rgba, width, height, look, to);
  if (!rows.usable()) return box;
  // The box's first run of ink, within a third of its height of its edge.
  std::uint64_t first = from;
  while (first < to && !ink(first)) ++first;
  if (first >= to || first - from > reach / 3) return box;
  std::uint64_t first_end = first;
  while (first_end < to && ink(first_end)) ++first_end;
  // The run left of it, after a blank stretch of a box height at most.
  std::uint64_t end = first;
  while (end > look && first - end <= reach && !ink(end - 1)) --end;
  if (end == first || end == look || first - end > reach) return box;
  std::uint64_t start = end;
  while (start > look && ink(start - 1)) --start;
  if (start == look || end - start > first_end - first + 1) return box;
  const auto one = rows.rows(first, first_end), run = rows.rows(start, end);
  if (!one || !run || run->first + 1 < one->first || run->first > one->first + 1 || run->second + 1 < one->second ||
      run->second > one->second + 1) {
    return box;
  }
  const double x = std::min(box.x, static_cast<double>(start));
  return Box{x, box.y, box.x + box.width - x, box.height};
}

Box cover_parted_letters(Box box, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                         double gap) {
  const std::optional<InkColumns> columns = ink_columns(box, rgba, width, height);
  if (!columns || !(gap >= 0)) return box;
  const InkColumns& ink = *columns;
  const std::uint64_t from = count_of(std::ceil(box.x + box.width), width);
  const std::uint64_t reach = count_of(std::ceil(box.x + box.width + box.height), width);
  const auto allowed = static_cast<std::uint64_t>(std::floor(gap));
  // A stem as tall as the box has no range inside its trimmed rows; over
  // the whole box it has.
  auto stroke = [&](std::uint64_t c) {
    return ink(c) || luma_range(rgba, width, ink.box_top, ink.box_end, static_cast<std::uint32_t>(c)) > 48;
  };
  std::optional<std::uint64_t> last;
  std::uint64_t blank = 0;
  for (std::uint64_t c = from; c < reach; ++c) {
    if (stroke(c)) {
      last = c;
      blank = 0;
    } else if (++blank > allowed) {
      break;
    }
  }
  if (!last) return box;
  box.width = static_cast<double>(*last + 1) - box.x;
  return box;
}

Box cover_faint_ends(Box box, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                     bool left_side, bool right_side) {
  const std::optional<InkColumns> columns = ink_columns(box, rgba, width, height);
  if (!columns) return box;
  const InkColumns& ink = *columns;
  // The softest level of a glyph's smoothing still shows as a column whose
  // rows are not all one colour.
  auto touched = [&](std::uint64_t column) {
    return luma_range(rgba, width, ink.box_top, ink.box_end, static_cast<std::uint32_t>(column)) > 1;
  };
  const std::uint64_t from = count_of(std::floor(box.x), width);
  const std::uint64_t to = count_of(std::ceil(box.x + box.width), width);
  if (from >= to) return box;
  const auto reach = static_cast<std::uint64_t>(std::ceil(0.25 * box.height));
  double left = box.x;
  double right = box.x + box.width;
  if (left_side && touched(from)) {
    std::uint64_t first = from;
    while (first > 0 && from - first < reach && touched(first - 1)) --first;
    left = std::min(left, static_cast<double>(first));
  }
  if (const std::uint64_t edge = to - 1; right_side && touched(edge)) {
    std::uint64_t last = edge;
    while (last + 1 < width && last - edge < reach && touched(last + 1)) ++last;
    right = std::max(right, static_cast<double>(last + 1));
  }
  return Box{left, box.y, right - left, box.height};
}

std::optional<double> ink_after_sign(Box line, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height, double from, double to) {
  if (!complete(rgba.size(), width, height)) return std::nullopt;
  if (!std::isfinite(line.y) || !(line.height > 0) || !std::isfinite(from) || !std::isfinite(to)) return std::nullopt;
  const std::uint64_t first = count_of(std::floor(from), width);
  const std::uint64_t last = count_of(std::ceil(to), width);
  const SignColumns columns(line, rgba, width, height, first, last);
  if (!columns.usable()) return std::nullopt;
  // A sign has no stem on either side and its bars lie level.
  const auto wide = static_cast<std::uint64_t>(std::ceil(0.25 * line.height));
  std::uint64_t run = 0;
  bool apart = false;
  Column before = Column::stem;
  for (std::uint64_t x = first; x < last; ++x) {
    const Column c = columns(x);
    if (c == Column::sign) {
      if (run == 0) apart = before != Column::stem;
      ++run;
      before = c;
      continue;
    }
    before = c;
    if (run < wide || !apart || c == Column::stem || !columns.bars(x - run, x)) {
      run = 0;
      continue;
    }
    // The first ink after the sign, within a box height.
    const std::uint64_t stop = std::min<std::uint64_t>(width, x + static_cast<std::uint64_t>(line.height));
    for (std::uint64_t after = x; after < stop; ++after) {
      if (columns(after) != Column::blank) return static_cast<double>(after);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

namespace detail {

void box_blur_pass(std::vector<float>& area, std::uint64_t w, std::uint64_t h, std::uint64_t k, bool horizontal) {
  const std::uint64_t lines = horizontal ? h : w;
  const std::uint64_t length = horizontal ? w : h;
  if (length == 0) return;
  const std::uint64_t step = horizontal ? 1 : w;
  // The line copied with k copies of its end colours on either side, so
  // the running sum reads past the ends without a test.
  std::vector<float> padded((length + 2 * k + 1) * 3);
  const float divisor = static_cast<float>(2 * k + 1);
  for (std::uint64_t li = 0; li < lines; ++li) {
    const std::uint64_t base = horizontal ? li * w : li;
    float* line = padded.data() + k * 3;
    for (std::uint64_t j = 0; j < length; ++j) {
      const float* from = &area[(base + j * step) * 3];
      line[j * 3] = from[0];
      line[j * 3 + 1] = from[1];
      line[j * 3 + 2] = from[2];
    }
    for (std::uint64_t j = 0; j < k; ++j) {
      for (int ch = 0; ch < 3; ++ch) {
        padded[j * 3 + ch] = line[ch];
        line[(length + j) * 3 + ch] = line[(length - 1) * 3 + ch];
      }
    }
    for (int ch = 0; ch < 3; ++ch) line[(length + k) * 3 + ch] = line[(length - 1) * 3 + ch];
    // padded[i] holds the colour at index i − k. The three channels run
    // side by side: their sums do not depend on one another.
    float r = 0, g = 0, b = 0;
    for (std::uint64_t i = 0; i <= 2 * k; ++i) {
      r += padded[i * 3];
      g += padded[i * 3 + 1];
      b += padded[i * 3 + 2];
    }
    const float* gain = padded.data() + (2 * k + 1) * 3;
    const float* lose = padded.data();
    for (std::uint64_t j = 0; j < length; ++j, gain += 3, lose += 3) {
      float* to = &area[(base + j * step) * 3];
      to[0] = r / divisor;
      to[1] = g / divisor;
      to[2] = b / divisor;
      r += gain[0];
      g += gain[1];
      b += gain[2];
      r -= lose[0];
      g -= lose[1];
      b -= lose[2];
    }
  }
}

std::array<std::uint8_t, 3> blur_tint(std::array<float, 3> colour, bool outline) {
  constexpr float kWash = 0.55f;
  constexpr float kEdge = 0.7f;
  constexpr float kEdgeColour[3] = {226, 232, 231};
  std::array<std::uint8_t, 3> out{};
  for (int ch = 0; ch < 3; ++ch) {
    float v = colour[ch] * (1.0f - kWash) + 255.0f * kWash;
    if (outline) v = kEdgeColour[ch] * kEdge + v * (1.0f - kEdge);
    out[ch] = static_cast<std::uint8_t>(std::clamp<float>(std::round(v), 0.0f, 255.0f));
  }
  return out;
}

}  // namespace detail

bool blur_marks(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, double scale,
                std::span<const records::Mark> marks) {
  if (!complete(rgba.size(), width, height)) return true;
  const double s = std::isfinite(scale) && scale > 0 ? std::min(scale, 1e6) : 1.0;
  const auto k = static_cast<std::uint64_t>(std::max<std::int64_t>(round_half_away(12 * s), 1));
  const auto r = static_cast<std::uint64_t>(std::max<std::int64_t>(round_half_away(s), 1));
  const auto margin = static_cast<std::int64_t>(3 * k);
  const std::uint64_t fw = width;
  const std::uint64_t fh = height;

  struct Painted {
    std::uint64_t x0, y0, x1, y1;
    std::vector<std::uint8_t> rgb;
  };
  std::vector<Painted> painted;
  const auto down = [&](std::int64_t v) { return v - v % static_cast<std::int64_t>(k); };
  const auto up = [&](std::uint64_t v) { return (v + k - 1) / k * k; };
  for (const records::Mark& m : marks) {
    const std::uint64_t x0 = m.x;
    const std::uint64_t y0 = m.y;
    const std::uint64_t x1 = std::min<std::uint64_t>(x0 + m.width, fw);
    const std::uint64_t y1 = std::min<std::uint64_t>(y0 + m.height, fh);
    if (x1 <= x0 || y1 <= y0) continue;
    const auto left = static_cast<std::uint64_t>(down(std::max<std::int64_t>(static_cast<std::int64_t>(x0) - margin, 0)));
    const auto top = static_cast<std::uint64_t>(down(std::max<std::int64_t>(static_cast<std::int64_t>(y0) - margin, 0)));
    const std::uint64_t right = std::min(fw, up(x1 + static_cast<std::uint64_t>(margin)));
    const std::uint64_t bottom = std::min(fh, up(y1 + static_cast<std::uint64_t>(margin)));
    const std::uint64_t aw = right - left;
    const std::uint64_t ah = bottom - top;
    std::vector<float> area(aw * ah * 3);
    for (std::uint64_t cy = top; cy < bottom; cy += k) {
      for (std::uint64_t cx = left; cx < right; cx += k) {
        const std::uint64_t ex = std::min(cx + k, right);
        const std::uint64_t ey = std::min(cy + k, bottom);
        double sum[3] = {0, 0, 0};
        for (std::uint64_t y = cy; y < ey; ++y) {
          for (std::uint64_t x = cx; x < ex; ++x) {
            const std::size_t at = static_cast<std::size_t>((y * fw + x) * 4);
            for (int ch = 0; ch < 3; ++ch) sum[ch] += rgba[at + ch];
          }
        }
        const double count = static_cast<double>((ex - cx) * (ey - cy));
        for (int ch = 0; ch < 3; ++ch) {
          const auto mean = static_cast<float>(sum[ch] / count);
          for (std::uint64_t y = cy; y < ey; ++y) {
            for (std::uint64_t x = cx; x < ex; ++x) area[((y - top) * aw + (x - left)) * 3 + ch] = mean;
          }
        }
      }
    }
    for (int pass = 0; pass < 6; ++pass) detail::box_blur_pass(area, aw, ah, k, pass % 2 == 0);
    Painted p{x0, y0, x1, y1, std::vector<std::uint8_t>((x1 - x0) * (y1 - y0) * 3)};
    const bool left_side = x0 > 0;
    const bool right_side = x0 + m.width < fw;
    const bool top_side = y0 > 0;
    const bool bottom_side = y0 + m.height < fh;
    for (std::uint64_t y = y0; y < y1; ++y) {
      for (std::uint64_t x = x0; x < x1; ++x) {
        const bool outline = (x < x0 + r && left_side) || (x + r >= x1 && right_side) || (y < y0 + r && top_side) ||
                             (y + r >= y1 && bottom_side);
        const std::size_t a = static_cast<std::size_t>(((y - top) * aw + (x - left)) * 3);
        const auto c = detail::blur_tint({area[a], area[a + 1], area[a + 2]}, outline);
        const std::size_t o = static_cast<std::size_t>(((y - y0) * (x1 - x0) + (x - x0)) * 3);
        p.rgb[o] = c[0];
        p.rgb[o + 1] = c[1];
        p.rgb[o + 2] = c[2];
      }
    }
    painted.push_back(std::move(p));
  }
  for (const Painted& p : painted) {
    for (std::uint64_t y = p.y0; y < p.y1; ++y) {
      for (std::uint64_t x = p.x0; x < p.x1; ++x) {
        const std::size_t at = static_cast<std::size_t>((y * fw + x) * 4);
        const std::size_t o = static_cast<std::size_t>(((y - p.y0) * (p.x1 - p.x0) + (x - p.x0)) * 3);
        rgba[at] = p.rgb[o];
        rgba[at + 1] = p.rgb[o + 1];
        rgba[at + 2] = p.rgb[o + 2];
        rgba[at + 3] = 255;
      }
    }
  }
  return false;
}

}  // namespace recorder::masking

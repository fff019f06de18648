#include "recorder/ocr/capture/ocr/steps.hpp"

#include <algorithm>
#include <cmath>

namespace recorder::capture::ocr {
namespace {

double right_of(const Box& b) { return b.x + b.width; }
double bottom_of(const Box& b) { return b.y + b.height; }

// Grows the union to cover the box; a side that is not a number changes
// nothing.
void grow(Box& into, const Box& box) {
  double left = into.x;
  double top = into.y;
  double right = right_of(into);
  double bottom = bottom_of(into);
  if (!std::isnan(box.x)) left = std::min(left, box.x);
  if (!std::isnan(box.y)) top = std::min(top, box.y);
  if (!std::isnan(right_of(box))) right = std::max(right, right_of(box));
  if (!std::isnan(bottom_of(box))) bottom = std::max(bottom, bottom_of(box));
  into = Box{left, top, right - left, bottom - top};
}

bool inside(const ByteSpan& inner, const ByteSpan& outer) {
  return inner.start >= outer.start && inner.end <= outer.end;
}

bool nested_in(const DetectedBox& b, const DetectedBox& a) {
  if (a.id == b.id || a.mark != 0) return false;
  if (!(b.box.y >= a.widened.y - 1 && b.box.x >= a.widened.x - 1)) return false;
  if (!(right_of(b.box) <= right_of(a.widened) + 1 && bottom_of(b.box) <= bottom_of(a.widened) + 1)) return false;
  double overlap = std::min(bottom_of(b.box), bottom_of(a.box)) - std::max(b.box.y, a.box.y);
  return overlap >= std::min(b.box.height, a.box.height) / 2;
}

}  // namespace

float box_probability_sum(std::span<const float> map, std::size_t row_length, const MapBox& box) {
  if (row_length == 0) return 0.0f;
  std::size_t rows = map.size() / row_length;
  float sum = 0.0f;
  for (std::size_t row = box.top; row <= box.bottom && row < rows; ++row) {
    const float* line = map.data() + row * row_length;
    for (std::size_t column = box.left; column <= box.right && column < row_length; ++column) sum += line[column];
  }
  return sum;
}

std::vector<bool> boxes_not_nested(std::span<const DetectedBox> boxes) {
  std::vector<bool> stays(boxes.size(), true);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const DetectedBox& b = boxes[i];
    std::size_t against = b.mark != 0 ? boxes.size() : i;
    for (std::size_t j = 0; j < against; ++j) {
      if (j != i && nested_in(b, boxes[j])) {
        stays[i] = false;
        break;
      }
    }
  }
  return stays;
}

std::vector<Extent> character_extents(std::span<const CharColumns> characters, std::uint32_t length) {
  std::vector<Extent> extents;
  extents.reserve(characters.size());
  const std::size_t n = characters.size();
  for (std::size_t i = 0; i < n; ++i) {
    double s = characters[i].first;
    double e = characters[i].last;
    double before = i > 0 ? std::max(s - characters[i - 1].last, 0.0) : 0.0;
    double after = i + 1 < n ? std::max(characters[i + 1].first - e, 0.0) : 0.0;
    double left = 0;
    double right = 0;
    if (n == 1) {
      left = right = 0.5;
    } else if (i == 0) {
      left = right = after / 2;
    } else if (i + 1 == n) {
      left = right = before / 2;
    } else {
      left = before / 2;
      right = after / 2;
    }
    extents.push_back({std::max(s - left, 0.0), std::min(e + right, static_cast<double>(length))});
  }
  return extents;
}

Box word_box(const ByteSpan& span, std::span<const CharBox> characters, const Box& first) {
  Box united = first;
  for (const CharBox& c : characters) {
    if (inside(c.bytes, span)) grow(united, c.box);
  }
  return united;
}

std::vector<std::optional<Box>> boxes_of_spans(std::span<const ByteSpan> spans, std::span<const WordEntry> words) {
  std::vector<std::optional<Box>> boxes;
  boxes.reserve(spans.size());
  for (const ByteSpan& span : spans) {
    std::optional<Box> united;
    for (const WordEntry& word : words) {
      if (!inside(word.bytes, span)) continue;
      if (united) {
        grow(*united, word.box);
      } else {
        united = word.box;
      }
    }
    boxes.push_back(united);
  }
  return boxes;
}

std::vector<PlacedBox> place_region_boxes(std::span<const RegionBox> boxes, const Box& region, const Box& frame,
                                          std::uint32_t shared) {
  const double rx = region.x, ry = region.y, rw = region.width, rh = region.height;
  const bool left_inside = frame.x < rx;
  const bool top_inside = frame.y < ry;
  const bool right_inside = frame.x + frame.width > rx + rw;
  const bool bottom_inside = frame.y + frame.height > ry + rh;
  std::vector<PlacedBox> placed;
  placed.reserve(boxes.size());
  for (const RegionBox& b : boxes) {
    const Box& e = b.edges;
    bool cut = (left_inside && e.x <= 1) || (top_inside && e.y <= 1) || (right_inside && e.x + e.width >= rw - 1) ||
               (bottom_inside && e.y + e.height >= rh - 1);
    placed.push_back({shared, Box{b.box.x + rx, b.box.y + ry, b.box.width, b.box.height},
                      Box{e.x + rx, e.y + ry, e.width, e.height}, cut});
  }
  return placed;
}

std::vector<LocatedLine> locate_line_spans(std::vector<PiecedLine> lines,
                                           const std::function<std::vector<ByteSpan>(const PiecedLine&)>& spans_of) {
  std::vector<LocatedLine> located;
  located.reserve(lines.size());
  for (PiecedLine& line : lines) {
    std::vector<ByteSpan> spans = spans_of(line);
    LocatedLine out{std::move(line.text), line.rect, {}, {}};
    for (const ByteSpan& span : spans) {
      std::optional<Box> box;
      for (const WordEntry& piece : line.pieces) {
        if (inside(piece.bytes, span)) {
          box = piece.box;
          break;
        }
      }
      out.spans.push_back({span, box});
    }
    located.push_back(std::move(out));
  }
  return located;
}

}  // namespace recorder::capture::ocr

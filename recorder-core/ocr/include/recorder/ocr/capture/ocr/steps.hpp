#pragma once

// Numeric steps of text recognition and of the answer the recognition
// worker sends back: the score of a detected box, the boxes that lie in
// other boxes, where each recognised character reaches along its line, the
// boxes of words and spans, boxes found in one region placed in the frame,
// and the copies of cached readings. Boxes are in pixels.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recorder/records/capture/box.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace recorder::capture::ocr {

using text::ByteSpan;

// Rows and columns of a probability map, both ends included.
struct MapBox {
  std::size_t top = 0;
  std::size_t bottom = 0;
  std::size_t left = 0;
  std::size_t right = 0;
};

// The sum of the map's values inside the box, in 32-bit floats, row by row
// and left to right: the order the 0.5 cut of the mean depends on. Rows
// and columns past the map's end are not read.
float box_probability_sum(std::span<const float> map, std::size_t row_length, const MapBox& box);

struct DetectedBox {
  std::uint32_t id = 0;  // shared by the boxes of one region
  Box box;
  Box widened;
  std::uint8_t mark = 0;  // set for boxes of a second pass
};

// Per box, whether it stays: a box goes when it lies within another box's
// widened box (one pixel of slack) and shares at least half the smaller
// height with it, where that other box has another id and no mark. An
// unmarked box is tested only against the boxes before it, a marked one
// against all.
std::vector<bool> boxes_not_nested(std::span<const DetectedBox> boxes);

// A recognised character's first and last output column.
struct CharColumns {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};
struct Extent {
  double start = 0;
  double end = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

// Where each character reaches: halfway into the gaps beside it (the first
// and last characters the same on both sides, a single one 0.5 each way),
// clamped to 0..length.
std::vector<Extent> character_extents(std::span<const CharColumns> characters, std::uint32_t length);

struct CharBox {
  ByteSpan bytes;
  Box box;
};

// The union of `first` (the box of the first character in the span) and
// the box of every character lying wholly in the span; a side that is not
// a number leaves the union's side as it was.
Box word_box(const ByteSpan& span, std::span<const CharBox> characters, const Box& first);

struct WordEntry {
  ByteSpan bytes;
  Box box;
};

// Per span, the union of the words lying wholly in it; none for a span that
// holds no whole word, even when words overlap its ends.
std::vector<std::optional<Box>> boxes_of_spans(std::span<const ByteSpan> spans, std::span<const WordEntry> words);

// A box found in a region, and the rectangle tested against the region's
// edges, both in region coordinates.
struct RegionBox {
  Box box;
  Box edges;
};
struct PlacedBox {
  std::uint32_t shared = 0;
  Box box;
  Box edges;
  bool cut = false;  // touches an edge of the region that lies inside the frame
};

// The boxes moved into frame coordinates; `cut` when the box may go on in
// a neighbouring region.
std::vector<PlacedBox> place_region_boxes(std::span<const RegionBox> boxes, const Box& region, const Box& frame,
                                          std::uint32_t shared);

// A recognised line with its pieces (a byte range and its box each).
struct PiecedLine {
  std::string text;
  Box rect;
  std::vector<WordEntry> pieces;
};
struct LocatedSpan {
  ByteSpan span;
  std::optional<Box> box;
};
struct LocatedLine {
  std::string text;
  Box rect;
  std::vector<LocatedSpan> spans;
  std::vector<Box> added;  // empty, for what a later step adds
};

// Per line, the spans the request asks for, each with the box of the first
// piece lying wholly inside it.
std::vector<LocatedLine> locate_line_spans(std::vector<PiecedLine> lines,
                                           const std::function<std::vector<ByteSpan>(const PiecedLine&)>& spans_of);

// Per key, a copy of what the cache holds for it, or none. The caller holds
// the cache's lock.
template <class Cache>
std::vector<std::optional<typename Cache::mapped_type>> cached_region_boxes(std::span<const std::uint64_t> keys,
                                                                              const Cache& cache) {
  std::vector<std::optional<typename Cache::mapped_type>> copies;
  copies.reserve(keys.size());
  for (std::uint64_t key : keys) {
    auto hit = cache.find(key);
    if (hit == cache.end()) {
      copies.emplace_back();
    } else {
      copies.emplace_back(hit->second);
    }
  }
  return copies;
}

}  // namespace recorder::capture::ocr

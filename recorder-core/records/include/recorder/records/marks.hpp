#pragma once

// Blurred areas of a step's picture, and the two rectangles the pages send.

#include <cstdint>
#include <string_view>

#include "json/build.hpp"
#include "json/read.hpp"

namespace recorder::records {

// What a blurred area hides. A name this version does not know, the empty
// one included, reads as `other` and never fails, so marks written by a
// later version still read.
enum class MarkKind { email, phone, card, iban, secret, address, password, byHand, settled, other };

std::string_view name_of(MarkKind kind);
json::Result<MarkKind> read_mark_kind(json::Input& in);

// One blurred area, in pixels of the picture.
struct Mark {
  MarkKind kind = MarkKind::other;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Mark&) const = default;
};

// A rectangle in percent of a step's picture, as the review page sends it.
struct PctRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PctRect&) const = default;
};

// A rectangle of four numbers, as the guided-run pages send their areas.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

json::Result<Mark> read_mark(json::Input& in);
json::Result<PctRect> read_pct_rect(json::Input& in);
json::Result<Rect> read_rect(json::Input& in);

template <json::Tree J> J build_json(const Mark& mark);
template <json::Tree J> J build_json(const PctRect& rect);
template <json::Tree J> J build_json(const Rect& rect);

}  // namespace recorder::records

// Reading a window's "fill" and "paint" members.

#include "read.hpp"
#include "state.hpp"

namespace platform::desktop::sim {

namespace {

// The largest text size and frame width a scenario may ask for, in pixels.
constexpr std::uint64_t kLargestText = 1000;
constexpr std::uint64_t kWidestFrame = 10000;

Result<Colour> read_colour_member(const json::Value& item, const char* key, const std::string& where, Colour otherwise) {
  auto it = item.find(key);
  if (it == item.end()) return otherwise;
  return read_colour(*it, where + " " + key);
}

// A pixel count from 1 to `max`, or `otherwise` when the item has none.
Result<std::int32_t> read_pixels_member(const json::Value& item, const char* key, const std::string& where,
                                        std::uint64_t max, std::int32_t otherwise) {
  auto it = item.find(key);
  if (it == item.end()) return otherwise;
  auto value = read_whole(*it, where + " " + key, max);
  if (!value || *value == 0) return Error{where + " " + key + " must be a whole number from 1 to " + std::to_string(max)};
  return static_cast<std::int32_t>(*value);
}

Result<PaintItem> read_item(const json::Value& item, const std::string& where) {
  if (!item.is_object()) return Error{where + " must be an object"};
  int kinds = static_cast<int>(item.contains("rect")) + static_cast<int>(item.contains("frame")) +
              static_cast<int>(item.contains("text"));
  if (kinds != 1) return Error{where + " must hold exactly one of rect, frame or text"};
  PaintItem out;
  if (item.contains("rect")) {
    out.kind = PaintItem::Kind::rect;
    if (auto known = check_members(item, where, {"rect", "fill"}); !known) return known.error();
    auto rect = read_rect(item["rect"], where + " rect");
    if (!rect) return rect.error();
    out.rect = *rect;
    if (!item.contains("fill")) return Error{where + " has no fill"};
    auto fill = read_colour(item["fill"], where + " fill");
    if (!fill) return fill.error();
    out.colour = *fill;
  } else if (item.contains("frame")) {
    out.kind = PaintItem::Kind::frame;
    if (auto known = check_members(item, where, {"frame", "colour", "width"}); !known) return known.error();
    auto rect = read_rect(item["frame"], where + " frame");
    if (!rect) return rect.error();
    out.rect = *rect;
    auto colour = read_colour_member(item, "colour", where, out.colour);
    if (!colour) return colour.error();
    out.colour = *colour;
    auto width = read_pixels_member(item, "width", where, kWidestFrame, out.width);
    if (!width) return width.error();
    out.width = *width;
  } else {
    out.kind = PaintItem::Kind::text;
    if (auto known = check_members(item, where, {"text", "at", "size", "colour"}); !known) return known.error();
    auto text = read_text(item, "text", where);
    if (!text) return text.error();
    out.text = **text;
    if (!item.contains("at")) return Error{where + " has no at"};
    auto at = read_point(item["at"], where + " at");
    if (!at) return at.error();
    out.at = *at;
    auto size = read_pixels_member(item, "size", where, kLargestText, out.size);
    if (!size) return size.error();
    out.size = *size;
    auto colour = read_colour_member(item, "colour", where, out.colour);
    if (!colour) return colour.error();
    out.colour = *colour;
  }
  return out;
}

}  // namespace

Status read_window_paint(const json::Value& window_json, const std::string& where, Window& window) {
  if (auto it = window_json.find("fill"); it != window_json.end()) {
    auto fill = read_colour(*it, where + " fill");
    if (!fill) return fill.error();
    window.fill = *fill;
  }
  auto it = window_json.find("paint");
  if (it == window_json.end()) return done();
  if (!it->is_array()) return Error{where + " paint must be a list"};
  for (std::size_t i = 0; i < it->size(); ++i) {
    auto item = read_item((*it)[i], where + " paint " + std::to_string(i));
    if (!item) return item.error();
    window.paint.push_back(std::move(*item));
  }
  return done();
}

}  // namespace platform::desktop::sim

#pragma once

// The four-number rectangles (PercentBox, Bounds, PctRect, Rect) share one
// JSON form and one reader; they differ only in the name their messages
// carry and in what their numbers measure.

#include <string_view>

#include "json/build.hpp"
#include "json/read.hpp"

namespace recorder::records {

template <class B>
struct BoxFields {
  static constexpr json::Field<B> fields[] = {
      json::field<&B::x, json::read_f64>("x"),
      json::field<&B::y, json::read_f64>("y"),
      json::field<&B::width, json::read_f64>("width"),
      json::field<&B::height, json::read_f64>("height"),
  };
};

template <class B>
json::Result<B> read_box(json::Input& in, std::string_view name) {
  return json::read_struct(in, json::Record<B>{name, BoxFields<B>::fields});
}

template <json::Tree J, class B>
J build_box(const B& box) {
  J object = J::object();
  object["x"] = box.x;
  object["y"] = box.y;
  object["width"] = box.width;
  object["height"] = box.height;
  return object;
}

}  // namespace recorder::records

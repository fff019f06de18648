#pragma once

// Helpers for record builders. A builder is written once as a template over
// the tree type and adds fields in declared order: built as json::Value it
// gives the stored form (keys sorted), built as json::Ordered the message
// form (keys as added).

#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.hpp"

namespace json {

template <class J>
concept Tree = std::is_same_v<J, Value> || std::is_same_v<J, Ordered>;

// The value when present, null when absent.
template <Tree J, class T>
J or_null(const std::optional<T>& value) {
  if (!value) return J(nullptr);
  return J(*value);
}

// The built value when present, null when absent.
template <Tree J, class T, class F>
J or_null(const std::optional<T>& value, F&& build) {
  if (!value) return J(nullptr);
  return build(*value);
}

// A JSON array of the built elements, "[]" when empty.
template <Tree J, class List, class F>
J list_of(const List& list, F&& build) {
  J array = J::array();
  for (const auto& element : list) array.push_back(build(element));
  return array;
}

}  // namespace json

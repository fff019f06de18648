#pragma once

// Looking into a provider's answer: a member that is missing or of another
// type counts as absent, and so does the first element of an array that is
// missing or empty.

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace ai::look {

inline const json::Value* member(const json::Value* value, std::string_view key) {
  if (!value || !value->is_object()) return nullptr;
  auto found = value->find(key);
  return found == value->end() ? nullptr : &*found;
}
inline const json::Value* first(const json::Value* value) {
  if (!value || !value->is_array() || value->empty()) return nullptr;
  return &value->front();
}
inline const std::string* string_at(const json::Value* value) {
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}
inline bool is_string(const json::Value* value, std::string_view text) {
  const auto* s = string_at(value);
  return s && *s == text;
}

}  // namespace ai::look

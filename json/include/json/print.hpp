#pragma once

#include <string>

#include "json/value.hpp"

namespace json {

// The three written forms. None of them fails: text that is not valid UTF-8
// (a window title can carry such bytes) is printed with U+FFFD in its place.
// Floats come out in their shortest form with a point or an exponent (12.0,
// 1e+21); a float that is not finite comes out as null.

// Stored form, for files built as trees: two-space indentation, the keys of
// every object in byte order, "{}" and "[]" for empty ones, no final line
// break.
std::string stored_text(const Value& tree);

// Message form, for pages: compact, keys in the order they were added.
std::string message_text(const Ordered& tree);
std::string message_text(const Value& tree);

// Indented form in declared order (preferences.json): two-space indentation,
// keys in the order they were added, no final line break.
std::string indented_text(const Ordered& tree);

}  // namespace json

#pragma once

// Reading a scenario's members: every reader names the place in its
// sentence, so a typo in a test scenario fails loudly.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "model.hpp"
#include "platform/result.hpp"

namespace platform::desktop::sim {

// Refuses any member of the object that is not one of `known`.
Status check_members(const json::Value& object, const std::string& where, std::initializer_list<std::string_view> known);
Result<Rect> read_rect(const json::Value& v, const std::string& where);
Result<Point> read_point(const json::Value& v, const std::string& where);
Result<std::uint64_t> read_whole(const json::Value& v, const std::string& where, std::uint64_t max);
Result<std::int64_t> read_integer(const json::Value& v, const std::string& where);
Result<bool> read_flag(const json::Value& object, const char* key, const std::string& where, bool otherwise = false);
Result<std::optional<std::string>> read_text(const json::Value& object, const char* key, const std::string& where);
// "#rrggbb" or "#rrggbbaa".
Result<Colour> read_colour(const json::Value& v, const std::string& where);

}  // namespace platform::desktop::sim

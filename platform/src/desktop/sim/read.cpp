#include "read.hpp"

#include <limits>

namespace platform::desktop::sim {

Status check_members(const json::Value& object, const std::string& where,
                     std::initializer_list<std::string_view> known) {
  if (!object.is_object()) return Error{where + " must be an object"};
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool listed = false;
    for (auto name : known) listed = listed || it.key() == name;
    if (!listed) return Error{where + " has an unknown member \"" + it.key() + "\""};
  }
  return done();
}

Result<Rect> read_rect(const json::Value& v, const std::string& where) {
  if (!v.is_array() || v.size() != 4) return Error{where + " must be [x, y, width, height]"};
  std::int32_t parts[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& n = v[i];
    if (!n.is_number_integer()) return Error{where + " must hold whole numbers"};
    auto value = n.get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max() ||
        (i >= 2 && value <= 0)) {
      return Error{where + " is out of range"};
    }
    parts[i] = static_cast<std::int32_t>(value);
  }
  return Rect{parts[0], parts[1], parts[2], parts[3]};
}

Result<Point> read_point(const json::Value& v, const std::string& where) {
  if (!v.is_array() || v.size() != 2) return Error{where + " must be [x, y]"};
  std::int32_t parts[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& n = v[i];
    if (!n.is_number_integer()) return Error{where + " must hold whole numbers"};
    auto value = n.get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      return Error{where + " is out of range"};
    }
    parts[i] = static_cast<std::int32_t>(value);
  }
  return Point{parts[0], parts[1]};
}

Result<std::uint64_t> read_whole(const json::Value& v, const std::string& where, std::uint64_t max) {
  if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) ||
      v.get<std::uint64_t>() > max) {
    return Error{where + " must be a whole number from 0 to " + std::to_string(max)};
  }
  return v.get<std::uint64_t>();
}

Result<std::int64_t> read_integer(const json::Value& v, const std::string& where) {
  if (!v.is_number_integer() || (v.is_number_unsigned() &&
                                 v.get<std::uint64_t>() > static_cast<std::uint64_t>(
                                                              std::numeric_limits<std::int64_t>::max()))) {
    return Error{where + " must be a whole number"};
  }
  return v.get<std::int64_t>();
}

Result<bool> read_flag(const json::Value& object, const char* key, const std::string& where, bool otherwise) {
  auto it = object.find(key);
  if (it == object.end()) return otherwise;
  if (!it->is_boolean()) return Error{where + " " + key + " must be true or false"};
  return it->get<bool>();
}

Result<std::optional<std::string>> read_text(const json::Value& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return std::optional<std::string>{};
  if (!it->is_string()) return Error{where + " " + key + " must be a text"};
  return std::optional<std::string>{it->get<std::string>()};
}

Result<Colour> read_colour(const json::Value& v, const std::string& where) {
  auto refuse = [&] { return Error{where + " must be a colour \"#rrggbb\" or \"#rrggbbaa\""}; };
  if (!v.is_string()) return refuse();
  auto text = v.get<std::string>();
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return refuse();
  std::uint8_t bytes[4] = {0, 0, 0, 255};
  for (std::size_t i = 1, b = 0; i < text.size(); i += 2, ++b) {
    int value = 0;
    for (std::size_t j = i; j < i + 2; ++j) {
      char c = text[j];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return refuse();
      value = value * 16 + digit;
    }
    bytes[b] = static_cast<std::uint8_t>(value);
  }
  return Colour{bytes[2], bytes[1], bytes[0], bytes[3]};
}

}  // namespace platform::desktop::sim

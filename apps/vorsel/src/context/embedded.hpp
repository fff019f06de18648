#pragma once

// The symbols of embedded.S.

#include <cstdint>
#include <span>
#include <string_view>

extern "C" {
extern const std::uint8_t vorsel_command_list[];
extern const std::uint8_t vorsel_command_list_end[];
extern const std::uint8_t vorsel_default_icon[];
extern const std::uint8_t vorsel_default_icon_end[];
extern const std::uint8_t vorsel_context_menu_script[];
extern const std::uint8_t vorsel_context_menu_script_end[];
}

namespace vorsel::embedded {

inline std::span<const std::uint8_t> bytes(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}
inline std::string_view text(const std::uint8_t* begin, const std::uint8_t* end) {
  return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

}  // namespace vorsel::embedded

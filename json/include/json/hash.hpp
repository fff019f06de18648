#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// FNV-1a over the bytes of a text.
std::uint32_t fnv1a_32(std::string_view bytes);
std::uint64_t fnv1a_64(std::string_view bytes);

// Exactly 16 lowercase hexadecimal digits, zeros in front.
std::string hex16(std::uint64_t value);

}  // namespace json

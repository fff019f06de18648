#include "text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "contracts/measures.hpp"

namespace libclient::detail {

std::string_view trim(std::string_view text) { return contracts::trim_white_space(text); }

bool is_lower_hex_of_length(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  // Digests and tokens are random, so a branch per digit would be guessed
  // wrong half the time; a guide list holds thousands of them.
  unsigned other = 0;
  for (char c : text) {
    const unsigned byte = static_cast<unsigned char>(c);
    other |= static_cast<unsigned>(byte - '0' > 9u) & static_cast<unsigned>(byte - 'a' > 5u);
  }
  return other == 0;
}

bool is_etag(std::string_view text) { return is_lower_hex_of_length(text, 64); }

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < n;) {
    UChar32 c;
    U8_NEXT(bytes, at, n, c);
    if (c < 0) return false;
  }
  return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace libclient::detail

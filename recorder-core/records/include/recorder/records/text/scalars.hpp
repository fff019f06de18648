#pragma once

// Walking UTF-8 text one Unicode scalar value at a time, for the text
// helpers of the recorder. A byte that is not part of valid UTF-8 reads as
// one U+FFFD.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace recorder::text::detail {

inline constexpr char32_t kReplacement = 0xFFFD;

// The next scalar value of the text from `at`, moving `at` past it; -1 for
// a byte that does not start a valid sequence.
inline std::int32_t next_scalar_or_invalid(std::string_view text, std::size_t& at) {
  UChar32 c = 0;
  auto i = static_cast<std::int32_t>(at);
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
  at = static_cast<std::size_t>(i);
  return c;
}

inline char32_t next_scalar(std::string_view text, std::size_t& at) {
  std::int32_t c = next_scalar_or_invalid(text, at);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

inline void append_scalar(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  // Every value here is a scalar value, and four bytes hold any of them.
  U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(bytes), length, static_cast<UChar32>(c));
  out.append(bytes, static_cast<std::size_t>(length));
}

inline bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

inline bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (next_scalar_or_invalid(text, at) < 0) return false;
  }
  return true;
}

}  // namespace recorder::text::detail

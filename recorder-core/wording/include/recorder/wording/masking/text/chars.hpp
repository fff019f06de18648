#pragma once

// Characters as the detectors see them, and byte counts over whole words of
// memory. Texts are valid UTF-8 (the entry points check them); offsets are
// bytes on character boundaries.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "recorder/records/text/scalars.hpp"

namespace recorder::masking::pii {

using recorder::text::detail::is_white_space;

// An ASCII letter or digit, a character from U+00AA up that Unicode calls
// alphabetic, or one from U+00B2 up of a number category (Nd, Nl, No).
inline bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  const auto u = static_cast<UChar32>(c);
  if (c >= 0xAA && u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  if (c < 0xB2) return false;
  const auto category = u_charType(u);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// ASCII letters, or from U+00AA up a character Unicode calls alphabetic.
inline bool is_letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_ascii_letter(char c) { return is_ascii_lower(c) || is_ascii_upper(c); }
inline char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c + 32) : c; }
inline char ascii_upper(char c) { return is_ascii_lower(c) ? static_cast<char>(c - 32) : c; }

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The character at `at`, and the offset after it.
inline char32_t char_at(std::string_view text, std::size_t at, std::size_t* after = nullptr) {
  char32_t c = recorder::text::detail::next_scalar(text, at);
  if (after) *after = at;
  return c;
}

// The start of the character that ends at `at` (which must be above 0).
inline std::size_t previous_start(std::string_view text, std::size_t at) {
  auto i = static_cast<std::int32_t>(at);
  U8_BACK_1(reinterpret_cast<const std::uint8_t*>(text.data()), 0, i);
  return static_cast<std::size_t>(i);
}

// The text without its leading (or trailing) white space.
inline std::string_view trim_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t after = 0;
    if (!is_white_space(char_at(text, at, &after))) break;
    at = after;
  }
  return text.substr(at);
}
inline std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = previous_start(text, end);
    if (!is_white_space(char_at(text, start))) break;
    end = start;
  }
  return text.substr(0, end);
}

// How many bytes of the text fall in [low, high], eight at a time: the
// digit, dash and underscore counts run on every recognised line.
inline std::size_t count_bytes_in(std::string_view text, unsigned char low, unsigned char high) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t below = kOnes * (0x80u - low);          // pushes bytes >= low to the top bit
  const std::uint64_t above = kOnes * (0x80u - (high + 1u));  // pushes bytes > high to the top bit
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    // Bytes of 0x80 and above are never in range; the rest are tested on
    // seven bits, so the additions below never carry into a neighbour.
    const std::uint64_t ascii = ~word & kHigh;
    const std::uint64_t low7 = word & ~kHigh;
    const std::uint64_t at_least = (low7 + below) & kHigh;
    const std::uint64_t beyond = (low7 + above) & kHigh;
    count += static_cast<std::size_t>(__builtin_popcountll(ascii & at_least & ~beyond));
  }
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    count += (b >= low && b <= high) ? 1 : 0;
  }
  return count;
}

inline std::size_t count_digits(std::string_view text) { return count_bytes_in(text, '0', '9'); }
inline std::size_t count_byte(std::string_view text, char c) {
  return count_bytes_in(text, static_cast<unsigned char>(c), static_cast<unsigned char>(c));
}

// The summed lengths of the runs of three or more ASCII lower-case letters.
inline std::size_t lower_case_run_bytes(std::string_view text) {
  std::size_t total = 0;
  std::size_t run = 0;
  for (char c : text) {
    if (is_ascii_lower(c)) {
      ++run;
      continue;
    }
    if (run >= 3) total += run;
    run = 0;
  }
  if (run >= 3) total += run;
  return total;
}

}  // namespace recorder::masking::pii

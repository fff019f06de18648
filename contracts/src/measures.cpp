#include "contracts/measures.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace contracts {

namespace {

std::int32_t length_of(std::string_view text) { return static_cast<std::int32_t>(text.size()); }

}  // namespace

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  const std::int32_t n = length_of(text);
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

std::string_view cut_to_utf16(std::string_view text, std::uint64_t limit) {
  std::uint64_t units = 0;
  const std::int32_t n = length_of(text);
  std::int32_t i = 0;
  while (i < n) {
    std::int32_t next = i;
    UChar32 c;
    U8_NEXT(text.data(), next, n, c);
    units += c > 0xFFFF ? 2 : 1;
    if (units > limit) break;
    i = next;
  }
  return text.substr(0, static_cast<std::size_t>(i));
}

bool is_web_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

namespace {

// Without the characters `trimmed` holds at either end; a byte that is not
// valid UTF-8 is never trimmed.
template <class Trimmed>
std::string_view trim_where(std::string_view text, Trimmed trimmed) {
  const std::int32_t n = length_of(text);
  std::int32_t begin = 0;
  while (begin < n) {
    std::int32_t at = begin;
    UChar32 c;
    U8_NEXT(text.data(), at, n, c);
    if (c < 0 || !trimmed(c)) break;
    begin = at;
  }
  std::int32_t end = n;
  while (end > begin) {
    std::int32_t at = end;
    UChar32 c;
    U8_PREV(text.data(), begin, at, c);
    if (c < 0 || !trimmed(c)) break;
    end = at;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  return trim_where(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string_view trim_web_whitespace(std::string_view text) {
  return trim_where(text, [](UChar32 c) { return is_web_whitespace(static_cast<char32_t>(c)); });
}

}  // namespace contracts

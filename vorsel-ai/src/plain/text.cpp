#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "ai/plain.hpp"
#include "contracts/measures.hpp"
#include "plain/chars.hpp"
#include "text.hpp"

namespace ai {

namespace plain {

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_alphanumeric(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  return u_isUAlphabetic(u) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::u32string to_scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    out += c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
  }
  return out;
}

void append_multibyte_utf8(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
  out.append(bytes, static_cast<std::size_t>(length));
}

char32_t first_scalar(std::string_view text, std::size_t* length) {
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  UChar32 c = 0xFFFD;
  if (n > 0) U8_NEXT(text.data(), i, n, c);
  *length = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace plain

std::string collapse_web_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t start = i;
    const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    bool white;
    if (byte < 0x80) {
      ++i;
      if (byte != ' ' && (byte < 0x09 || byte > 0x0D)) {
        if (gap) out += ' ';
        gap = false;
        out += static_cast<char>(byte);
        continue;
      }
      white = true;
    } else {
      UChar32 c;
      U8_NEXT(text.data(), i, n, c);
      white = c >= 0 && contracts::is_web_whitespace(static_cast<char32_t>(c));
    }
    if (white) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string normalize_label(std::string_view text) {
  std::string label = collapse_web_whitespace(text);
  bool ascii = true;
  for (const char c : label) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    // The full lower-case mapping of ASCII is ASCII's own.
    for (char& c : label) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return label;
  }
  return text::lower(label);
}

bool is_punctuation(char32_t c) { return !plain::is_alphanumeric(c) && !plain::is_white_space(c); }

std::string take_utf16_prefix(std::string_view text, std::uint64_t limit) {
  return std::string(contracts::cut_to_utf16(text, limit));
}

}  // namespace ai

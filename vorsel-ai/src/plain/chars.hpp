#pragma once

// Characters as the Markdown renderer sees them.

#include <string>
#include <string_view>

namespace ai::plain {

// The Unicode White_Space property (U+0085 in, U+FEFF out).
bool is_white_space(char32_t c);
// Unicode Alphabetic, or a numeric type other than none.
bool is_alphanumeric(char32_t c);

inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// The text's characters; a byte that is not valid UTF-8 becomes U+FFFD.
std::u32string to_scalars(std::string_view text);
void append_multibyte_utf8(std::string& out, char32_t c);
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    append_multibyte_utf8(out, c);
  }
}
// The first character of the text and its length in bytes.
char32_t first_scalar(std::string_view text, std::size_t* length);

}  // namespace ai::plain

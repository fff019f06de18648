#pragma once

// The three measures of every contract limit. Lengths count UTF-16 code
// units, as the pages' string length does, so a limit means the same on
// both sides: a character outside the Basic Multilingual Plane counts 2.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace contracts {

// A byte that is not part of valid UTF-8 counts as one unit, as the
// replacement character it becomes in the pages.
std::size_t utf16_length(std::string_view text);

// The longest start of the text whose length is at most `limit` units; a
// character is never split.
std::string_view cut_to_utf16(std::string_view text, std::uint64_t limit);

// Without white space (the Unicode White_Space property) at either end.
std::string_view trim_white_space(std::string_view text);

// The white space that web pages trim from a text (JavaScript's own set):
// U+0009 to U+000D, U+0020, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000 and the byte order mark U+FEFF. U+0085,
// U+180E and U+200B are not in it, although Unicode counts U+0085.
bool is_web_whitespace(char32_t c);

// Without web white space at either end; a part of the text, never a copy.
std::string_view trim_web_whitespace(std::string_view text);

}  // namespace contracts

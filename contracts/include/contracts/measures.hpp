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

}  // namespace contracts

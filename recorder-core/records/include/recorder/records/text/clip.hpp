#pragma once

// The one shortening routine of the recorder, and the blank test that goes
// with it. Characters are Unicode scalar values; white space is every
// character with the Unicode White_Space property.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace recorder::text {

// Collapses every run of white space (line breaks included) to one space and
// trims both ends; nothing left gives none. A result longer than `limit`
// characters keeps its first limit - 1 characters and ends in "…" (U+2026),
// so a limit of 0 gives "…" alone. Bytes that are not UTF-8 count as one
// U+FFFD each.
std::optional<std::string> clip_text(std::string_view text, std::size_t limit);

// True when the text holds nothing but white space (the empty text included).
bool is_blank(std::string_view text);

}  // namespace recorder::text

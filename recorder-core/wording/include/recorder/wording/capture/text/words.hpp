#pragma once

// Small text steps of capture, recognition and element inspection: words
// and lines of a text, the numbers of a version folder's name, the first
// letter's case, and texts from fixed UTF-16 buffers. Positions are byte
// offsets into UTF-8 text, half-open; white space is every character with
// the Unicode White_Space property.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recorder::capture::text {

// A half-open byte range of a text.
struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// The maximal runs of characters that are not white space, in order.
std::vector<ByteSpan> word_spans(std::string_view text);

// The runs of ASCII digits of a name, each as a 64-bit number, in order; a
// run too large for 64 bits is left out, and a name that is not valid UTF-8
// has no numbers.
std::vector<std::uint64_t> version_numbers(std::string_view name);

// The lines of a text, each reduced to its words joined by single spaces.
// A line ends at LF, CR, U+2028 or U+2029; lines without words are left out,
// so CR LF parts two lines and makes no empty one.
std::vector<std::string> tidy_lines(std::string_view text);

// Appends "<string>" text "</string>" per text, in order. The texts are
// written as they are: nothing is escaped.
void append_string_elements(std::span<const std::string> texts, std::string& buffer);

// Appends each text followed by the separator, the last text included.
void append_with_separator(std::span<const std::string> texts, std::string_view separator, std::string& out);

// True when the first character is a lower-case letter: ASCII a to z, or a
// character with the Unicode Lowercase property. An empty text is not.
bool starts_lower_case(std::string_view text);

// The units before the first NUL (all of them without one) as UTF-8, with
// every unpaired surrogate replaced by U+FFFD.
std::string wide_text_until_nul(std::span<const char16_t> units);

}  // namespace recorder::capture::text

#pragma once

// The text pieces the made-up values are built from.

#include <cstdint>
#include <string>
#include <string_view>

namespace recorder::masking::samples {

// The ASCII digits of the text, in order.
std::string keep_ascii_digits(std::string_view text);
// The ASCII letters and digits of the text, in order, a to z upper-cased.
std::string compact_iban_text(std::string_view text);
// Each ASCII digit (or letter or digit) of the text in turn takes the next
// character of `made`; other characters stay; digits left over once `made`
// runs out are dropped.
std::string overlay_digits(std::string_view text, std::string_view made);
std::string overlay_alphanumerics(std::string_view text, std::string_view made);
// One byte per template byte: capitals become "X", every other byte the
// digit string's digit right-aligned under it, else "0".
std::string shape_iban_body(std::string_view body, std::string_view digits);
// Appends `count` digits counting up from `start`, wrapping from 9 to 0.
void digit_run(std::uint32_t start, std::size_t count, std::string& out);
// Whether lower-casing the character gives exactly that character.
bool lowercase_keeps_char(std::u32string_view lower, char32_t c);

}  // namespace recorder::masking::samples

#pragma once

// Small text steps of capture, recognition and element inspection.

#include <string_view>

namespace recorder::capture::text {

// True when the first character is a lower-case letter: ASCII a to z, or a
// character with the Unicode Lowercase property. An empty text is not.
bool starts_lower_case(std::string_view text);

}  // namespace recorder::capture::text

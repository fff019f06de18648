#pragma once

#include <string>
#include <string_view>

namespace recorder::text {

// The text lower-cased by Unicode's full mapping, with no language's own
// rules (one character may become several). Bytes that are not UTF-8 become
// U+FFFD.
std::string full_lower_case(std::string_view text);

}  // namespace recorder::text

#pragma once

// Unicode helpers of the provider code.

#include <string>
#include <string_view>

namespace ai::text {

// Without Unicode white space (the White_Space property) at either end; a
// part of the given text.
std::string_view trim(std::string_view text);
// The full Unicode lower-case mapping (not case folding).
std::string lower(std::string_view text);
// Bad UTF-8 made good: each malformed sequence becomes U+FFFD.
std::string valid_utf8(std::string_view bytes);
// The number of Unicode scalars in valid UTF-8.
std::size_t scalar_count(std::string_view text);
// The last `count` scalars of valid UTF-8 (all of them when there are fewer).
std::string_view last_scalars(std::string_view text, std::size_t count);

}  // namespace ai::text

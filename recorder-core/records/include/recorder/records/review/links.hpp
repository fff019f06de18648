#pragma once

// Which link addresses a text step may carry.

#include <string_view>

namespace recorder::review {

// An http, https or mailto address (scheme in any letter case) of at most
// 2048 characters with no white space or control character in it.
bool is_link_url(std::string_view url);

}  // namespace recorder::review

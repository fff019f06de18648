#pragma once

// Text helpers shared by the address, code and wire parts of the client.

#include <cstddef>
#include <string_view>

namespace libclient::detail {

// Without Unicode White_Space at either end.
std::string_view trim(std::string_view text);

// Exactly `length` characters, each 0-9 or a-f: every id, token and digest
// on the wire has this shape.
bool is_lower_hex_of_length(std::string_view text, std::size_t length);

// An entity tag: the lower-case hexadecimal SHA-256 of a guide file.
bool is_etag(std::string_view text);

// The two reading failures whose texts are fixed.
inline constexpr char kNotAnEtag[] = "not an etag";
inline constexpr char kNotAGuideId[] = "not a guide id";

bool is_valid_utf8(std::string_view text);

// Equal when only the case of ASCII letters differs.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace libclient::detail

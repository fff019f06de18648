#pragma once

// The small text forms of guide requests: paths, entity tags, guide ids,
// bearer tokens, the error-code shape and the guide-file media type.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace libclient {

// "/v1/guides/" and the id.
std::string format_guide_path(std::string_view guide_id);

// An entity tag is the lower-case hexadecimal SHA-256 of a guide file.
// quote_etag puts it in double quotes, as If-Match wants it.
std::string quote_etag(std::string_view etag);
// Exactly 64 digits 0-9 or a-f, else the error "not an etag".
platform::Result<std::string> parse_etag(std::string_view text);

// The text when it has the shape of a guide id of the guide-file contract.
std::optional<std::string> to_guide_id(std::string_view text);
// The same test, else the error "not a guide id".
platform::Result<std::string> read_guide_id(std::string_view text);

// A bearer token: exactly 64 digits 0-9 or a-f.
bool is_bearer_token(std::string_view text);

// A server's refusal code: 1 to 40 characters a-z or "-", the first a-z.
bool is_error_code(std::string_view text);

// The Content-Type of guide uploads, as the guide-file contract names it.
const std::string& guide_file_mimetype();

}  // namespace libclient

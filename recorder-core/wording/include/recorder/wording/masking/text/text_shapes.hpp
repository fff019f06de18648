#pragma once

// Small tests on text that the detectors of personal information make and
// that frame masking and the step checks ask too: where a match ends, what
// looks like code or a generated token, and the marker lines of a private
// key block. Texts are UTF-8; none of these fails.

#include <cstdint>
#include <string_view>

namespace recorder::masking {

// Whether a match ends at an edge, so that it is no part of a longer word or
// number. `form` is the street form of the pattern (0 to 3; postcodes give
// 0): after white space, forms 0 and 1 always end; form 2 does not when the
// match and the next word both start lower-case; form 3 and above do not
// when a letter follows.
bool is_match_boundary(std::uint8_t form, std::string_view match, std::string_view following);

// Whether the text, after leading white space, is empty or opens a new list
// item: a bracket, comma, semicolon, bar, middle dot or bullet, or (after
// some white space) a spaced hyphen, en dash or em dash.
bool ends_with_separator(std::string_view text);

// Whether the text holds a mark of generated tokens: an ASCII digit, "+",
// "/" or "=", or an upper-case ASCII letter after its first character
// together with a lower-case one.
bool has_token_marks(std::string_view text);

// Whether a long code-like text (40 characters or more) holds a secret.
bool is_secret_code_token(std::string_view text);

// Whether the text, trimmed, is one whole key of a vendor's fixed length
// (a GitHub token's 36 characters after its prefix, an AWS key id's 16),
// which goes on onto no next line.
bool is_whole_fixed_key(std::string_view text);

// Whether the text, trimmed, looks like one code-like token: more than three
// characters, few spaces and symbols, few runs of lower-case letters.
bool looks_like_code(std::string_view text);

// Whether the text holds the begin line, or the end line, of a private key
// block, also when its dashes were read as bullets, middle dots or stops.
// A text that cannot be searched to the end counts as holding it.
bool holds_key_header(std::string_view text);
bool holds_key_footer(std::string_view text);

}  // namespace recorder::masking

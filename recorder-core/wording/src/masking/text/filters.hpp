#pragma once

// The small tests with which the detectors decide borderline matches, and
// the three match filters of the address assembly. Texts are folded and
// valid UTF-8; ranges come from the engine's matches over the same text.
//
// `looks_like_token` here judges one slash piece of a long run and is not
// the frame path's one-argument token test; keep the two apart.

#include <span>
#include <string_view>

#include "recorder/wording/masking/text/pattern.hpp"

namespace recorder::masking::pii {

// The range with its start moved past one leading character that is not
// alphanumeric: the leading-boundary group "(?:^|[^\p{L}\p{N}])" of many
// patterns takes that character into the match.
Range skip_match_boundary(std::string_view text, Range range);

// The next match, boundary skipped, that holds no comma.
std::optional<Range> matches_without_comma(Matches& matches);
// The next match, boundary skipped, that holds a comma and ends at an edge.
std::optional<Range> matches_with_comma(Matches& matches);
// The next match, boundary skipped, that is a UK postcode of a real area
// whose inward letters are no size unit, ending at an edge.
std::optional<Range> match_personal_info(Matches& matches);

// The 124 postcode areas of the United Kingdom and the Crown dependencies.
std::span<const std::string_view> uk_postcode_areas();

// A storage or speed unit ("MB", "Kbps.", "GHz"), ignoring ASCII case and
// trailing characters that are not alphanumeric.
bool is_size_unit(std::string_view text);
bool has_upper_lower_digit(std::string_view text);
// At least 16 bytes and more than 5 ASCII digits.
bool has_many_digits(std::string_view text);
// Whether a long run looks machine-made; with `first_is_word` the piece
// before its first "/" counts as a word (it follows a host name).
bool looks_like_secret_run(std::string_view text, bool first_is_word);
// Whether one slash piece of a run looks like a random token.
bool looks_like_token(std::string_view text, bool run_holds_slash);

// Whether a town or ZIP code candidate stands as its own item: after
// nothing, a separator, a spaced dash or some street, and before the end or
// a separator.
bool follows_separator_or_street(std::string_view text, std::span<const Range> streets, Range candidate);
// Whether some street ends before the candidate with only white space and
// commas between.
bool follows_street(std::string_view text, std::span<const Range> streets, Range candidate);

}  // namespace recorder::masking::pii

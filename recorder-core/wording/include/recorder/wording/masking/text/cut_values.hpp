#pragma once

// Values that the edge of a window over them, or of the screen, cuts short.

#include <span>
#include <string_view>
#include <vector>

#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::masking {

// For a line that such an edge cuts: the value at its end that shows only
// its first part but already has its kind's form (a card's or an account
// number's leading groups, a street with its number whose type is cut:
// "17 Harbour S"), when none of `found` (the line's `find_personal_spans`)
// takes it; an e-mail address without its domain's ending is one of those
// already. At most one span.
std::vector<PersonalSpan> find_cut_spans(std::string_view text, std::span<const PersonalSpan> found);

}  // namespace recorder::masking

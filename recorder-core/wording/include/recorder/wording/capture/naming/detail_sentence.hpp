#pragma once

// A recorded step's detail lines made into the one sentence a step shows
// when it has no description of its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/records/tables/blur_switches.hpp"

namespace recorder::capture::naming {

// The detail's non-blank lines, each em dash set off by spaces and a comma
// after every line that does not end in punctuation, joined by spaces and
// clipped to `limit`; none for an empty result or one holding personal
// text that `unblurred` leaves blurred.
std::optional<std::string> sentence_from_detail(std::string_view detail, tables::UnblurredSet unblurred,
                                                std::size_t limit);

}  // namespace recorder::capture::naming

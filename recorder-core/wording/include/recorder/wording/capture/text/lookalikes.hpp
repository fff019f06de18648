#pragma once

// Latin and Cyrillic letters that look alike (А and A, с and c). Text read
// from a picture, or typed with two keyboard layouts, can carry one
// alphabet's letter where the other was meant. Two tables, kept apart on
// purpose: the 26 look-alikes that make a reading no proof of Cyrillic, and
// the 28 one-to-one pairs the rewriting swaps.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recorder::capture::text {

// Whether the text holds a code point of U+0400..U+052F that is not one of
// the 26 look-alikes; marks and signs of those blocks count too.
bool text_has_distinct_cyrillic(std::string_view text);

// The same over the lines of one reading, in order.
template <class Lines>
bool has_distinct_cyrillic(const Lines& lines) {
  for (const auto& line : lines) {
    if (text_has_distinct_cyrillic(std::string_view(line))) return true;
  }
  return false;
}

// Every character on the source side of a pair becomes its partner:
// Cyrillic look-alikes become Latin when `to_cyrillic` is false, Latin
// letters become Cyrillic when it is true. Everything else is copied.
std::string swap_script_lookalikes(std::string_view text, bool to_cyrillic);

// Letters only Latin has, letters only Cyrillic has, in one piece.
using ScriptCounts = std::pair<std::size_t, std::size_t>;

// Each piece rewritten towards the alphabet it shows: left as it is when it
// shows both, the default direction when it shows neither; the results
// joined with nothing between them. Stops at the shorter list.
std::string respell_by_piece(const std::vector<std::string_view>& pieces, std::vector<ScriptCounts> counts,
                             bool default_to_cyrillic);

}  // namespace recorder::capture::text

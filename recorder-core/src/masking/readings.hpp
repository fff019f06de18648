#pragma once

// What a text recogniser does to typed text, undone where the detectors
// would otherwise miss an item: spaces put in next to "@" and "." inside
// what is otherwise an e-mail address, spaces in the credentials of a URL,
// and 0 for O, 1 and l for I in the names before ":" and "=". Nothing else
// is mended, so no pattern matches more than it would on the text as typed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recorder::masking::pii {

// A mended text and, for each of its bytes plus one, the offset in the
// source it came from; the last entry is the source's length.
struct MendedText {
  std::string text;
  std::vector<std::size_t> source_offsets;
};

// The text without the spaces a reader put into e-mail addresses and URL
// credentials; none when there are none.
std::optional<MendedText> close_read_spaces(std::string_view text);

// The text with the digits and letters a reader confuses set right inside
// the names that stand before ":" or "=" (byte for byte the same length);
// none when no name needed it.
std::optional<std::string> mend_read_labels(std::string_view text);

}  // namespace recorder::masking::pii

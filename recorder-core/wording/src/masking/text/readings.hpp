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

// The text without the single spaces a reader put inside the value of an
// HTTP authorization ("Bearer WwTj ZpKT…", "Basic YXBw OnZl…"), where the
// value's pieces run to the end of the line or to a closing quote; none
// when there are none.
std::optional<MendedText> close_authorization_spaces(std::string_view text);

// The text with the digits and letters a reader confuses set right inside
// the names that stand before ":" or "=" (byte for byte the same length);
// none when no name needed it.
std::optional<std::string> mend_read_labels(std::string_view text);

// The text with the keys a reader broke set right, where a vendor's prefix
// begins a word: a prefix read with 0 for O or 1 or l for I ("AK1A",
// "Alza"), a key's letters read in the wrong case where the key has
// capitals only, and the single spaces a reader put inside a key or in
// place of a key's dot ("SG.abc… def…") or its prefix's underscore
// ("ghp abc…") or after a whole prefix ("AKIA WICQ…"), closed only while
// what came before them is not yet a key,
// or where the word after one makes a key of a fixed length whole
// ("ghp_…rzrm WS"). None when no key needed it.
std::optional<MendedText> mend_read_keys(std::string_view text);

// The text without the spaces a reader put round the last mark of a key's
// prefix ("SG . abc…", "ghp _abc…"); none when there are none.
std::optional<MendedText> close_prefix_spaces(std::string_view text);

// The text with each accented Latin letter that stands between two ASCII
// letters or digits set to its plain letter ("…8ötq…" of a key, where a
// reader took a digit and its neighbour for one letter), byte for byte
// traced to the letter; none when there is none. Only the key and token
// forms are looked for in it, which need a vendor's prefix or a keyword, so
// a word like "Größe" stays a word.
std::optional<MendedText> fold_letters_inside_runs(std::string_view text);

}  // namespace recorder::masking::pii

#pragma once

// Greek and Cyrillic letters that look like Latin ones (a Cyrillic а in an
// e-mail address, a Greek Ο in a postcode), and the folding of a text into
// Latin letters before the detectors read it. Every pattern is written for
// Latin letters only; the spans found on the folded text are mapped back
// to the bytes of the text the caller gave.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recorder::masking::pii {

// The Latin letter a look-alike stands for, or none.
std::optional<char32_t> lookalike_latin(char32_t c);

// A folded text and, for each of its bytes plus one, the offset in the
// source of the character that byte came from; the last entry is the
// source's length.
struct FoldedText {
  std::string text;
  std::vector<std::size_t> source_offsets;
};

// None when no character of the text has a look-alike, so that the common
// text is never copied.
std::optional<FoldedText> fold_lookalike_letters(std::string_view text);

// What the detectors read: the look-alike letters folded (and the dotless ı
// a reader gives for an i), and with them the
// forms a reader or a typist gives for plain punctuation: full-width forms
// ("（212） 555"), wide and narrow spaces, dashes and the minus sign, curly
// quotes, a degree sign after n ("n°" for "nº"). A full-width comma, colon
// or semicolon keeps the space its width held. Characters that cannot be
// seen (zero-width spaces) are left out. The map points every folded byte
// at the character it came from, so a span found here covers the same
// characters, and so the same pixels, in the text as given. None when
// nothing needed folding.
std::optional<FoldedText> fold_for_detectors(std::string_view text);

}  // namespace recorder::masking::pii

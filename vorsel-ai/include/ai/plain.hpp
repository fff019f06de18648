#pragma once

// Model Markdown to one line of plain text. Step titles and descriptions are
// plain single lines, and models answer in Markdown: the block markup goes
// (fences, list and quote markers, headings' hashes, table pipes, rules,
// reference definitions, callout containers), the inline markup goes
// (emphasis, links, code spans, tags, references), the words stay.
//
// Every function is pure and never fails: a construct that does not complete
// is kept as written.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace ai {

// The labels of a text's link reference definitions, normalized.
using LabelSet = std::set<std::string, std::less<>>;

// One line of plain text: no line breaks, no white space at either end, no
// run of two white-space characters.
std::string markdown_to_plain(std::string_view text);

// What a suggested title or body becomes: the text cut to 16 times the cap
// (in UTF-16 code units) before it is rendered, and the rendering cut to the
// cap. A model's answer may be megabytes of hostile Markdown; what survives
// the cap never needs more than that much of it.
std::string render_suggestion_text(std::string_view text, std::uint64_t cap);

// The inline Markdown of one block as plain text, not yet collapsed (it may
// hold line feeds and runs of white space). Link texts are rendered too, at
// most 32 levels deep; a "[" deeper than that is plain text.
std::string inline_to_plain(std::string_view text, const LabelSet& labels);

// The normalized label when the line is a link reference definition
// ("[label]: destination", indented at most three spaces).
std::optional<std::string> reference_label(std::string_view line);
LabelSet reference_labels(std::span<const std::string_view> lines);

// Whether the line is a table's separator row ("| --- | :-: |").
bool is_table_separator(std::string_view line);

// Without white space at either end and with every inner run of it made one
// space. The white space here is the set web pages trim (U+FEFF in, U+0085
// out), not Unicode's White_Space property.
std::string collapse_web_whitespace(std::string_view text);

// A reference label as labels compare: white space collapsed, then the full
// Unicode lower-case mapping (not case folding).
std::string normalize_label(std::string_view text);

// Neither alphabetic, numeric nor Unicode white space: symbols and control
// characters count as punctuation.
bool is_punctuation(char32_t c);

// The longest start of the text that is at most `limit` UTF-16 code units,
// never splitting a character, as a new text.
std::string take_utf16_prefix(std::string_view text, std::uint64_t limit);

}  // namespace ai

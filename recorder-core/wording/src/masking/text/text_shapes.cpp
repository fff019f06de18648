#include "recorder/wording/masking/text/text_shapes.hpp"

#include <algorithm>

#include "recorder/wording/capture/text/words.hpp"
#include "recorder/wording/masking/text/catalogue.hpp"
#include "recorder/wording/masking/text/chars.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::masking {

namespace {

using pii::char_at;
using pii::is_alphanumeric;
using pii::is_white_space;

// One search over the whole text; a text that cannot be searched to its
// end counts as holding the line, so that its block is blurred.
bool holds(const pii::Pattern& pattern, std::string_view text) {
  if (!pii::is_valid_utf8(text)) return true;
  try {
    return pattern.found_in(text);
  } catch (const pii::SearchFailed&) {
    return true;
  }
}

// Russian writes its street types in small letters before a capitalised
// name ("ул. Ленина 5"), so a small word after the number is the sentence
// going on ("ул. Ленина 5 во вторник"), not a sign of prose. The match is
// folded: "ул." reads "yл." and a reader's Latin readings "yn." and "np.".
bool is_russian_street_type(std::string_view match) {
  // "yn.「arapNHa": the type as read may be run into the name.
  const auto read_types = pii::russian_street_types_read();
  const auto read_type = std::find_if(read_types.begin(), read_types.end(),
                                      [&](std::string_view type) { return match.starts_with(type); });
  const bool read = read_type != read_types.end();
  const std::size_t space = read ? read_type->size() : match.find_first_of(" \t");
  if (space == std::string_view::npos) return false;
  const std::string_view type = match.substr(0, space);
  const bool cyrillic = std::any_of(type.begin(), type.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 0xD0 || b == 0xD1;
  });
  if (!cyrillic && !read) return false;
  const std::string_view name = pii::trim_start(match.substr(space));
  return !name.empty() && !capture::text::starts_lower_case(name);
}

}  // namespace

bool is_match_boundary(std::uint8_t form, std::string_view match, std::string_view following) {
  if (following.empty()) return true;
  std::size_t after = 0;
  const char32_t c = char_at(following, 0, &after);
  if (is_alphanumeric(c)) return false;
  if (c == U'.' || c == U',') {
    if (after >= following.size() || !pii::is_ascii_digit(following[after])) return true;
    // "nº 202,68533 Sevilla": a reader's dropped space before a postcode
    // and its town, not the decimals of a number.
    std::size_t end = after;
    while (end < following.size() && pii::is_ascii_digit(following[end])) ++end;
    if (c != U',' || end - after < 4 || end - after > 5) return false;
    if (end < following.size() && following[end] == ' ') ++end;
    return end < following.size() && pii::is_ascii_upper(following[end]);
  }
  if (!is_white_space(c)) return true;
  if (form <= 1) return true;
  const std::string_view next = pii::trim_start(following);
  if (form == 2) {
    if (!capture::text::starts_lower_case(match)) return true;
    return !capture::text::starts_lower_case(next) || is_russian_street_type(match);
  }
  // "98 church Avenue last year": a type written in full with its capital
  // ends the street where the sentence goes on; a small one ("5 big avenue
  // trees") or a short one, which may be a saint's ("5 Main St Mary"), only
  // where the text ends.
  const std::size_t space = match.find_last_of(" \t");
  if (space != std::string_view::npos && match.size() >= space + 5 && pii::is_ascii_upper(match[space + 1]) &&
      match.back() != '.') {
    return true;
  }
  return next.empty() || !pii::is_letter(char_at(next, 0));
}

bool ends_with_separator(std::string_view text) {
  const std::string_view rest = pii::trim_start(text);
  if (rest.empty()) return true;
  const char32_t c = char_at(rest, 0);
  if (c == U'(' || c == U')' || c == U',' || c == U';' || c == U'|' || c == 0x00B7 || c == 0x2022) return true;
  if (rest.size() == text.size() || rest.size() < 2) return false;
  return rest.starts_with("- ") || rest.starts_with("\u2013 ") || rest.starts_with("\u2014 ");
}

bool has_token_marks(std::string_view text) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return pii::is_ascii_digit(c) || c == '+' || c == '/' || c == '='; })) {
    return true;
  }
  if (text.empty() || static_cast<unsigned char>(text[0]) >= 0x80) return false;
  const bool inner_upper = std::any_of(text.begin() + 1, text.end(), pii::is_ascii_upper);
  return inner_upper && std::any_of(text.begin(), text.end(), pii::is_ascii_lower);
}

bool is_secret_code_token(std::string_view text) {
  if (!looks_like_code(text)) return false;
  const std::string_view trimmed = pii::trim_end(pii::trim_start(text));
  std::size_t characters = 0;
  for (std::size_t at = 0; at < trimmed.size(); ++characters) (void)char_at(trimmed, at, &at);
  if (characters < 40) return false;
  const auto spans = find_personal_spans(text);
  return std::any_of(spans.begin(), spans.end(), [](const PersonalSpan& s) { return s.kind == SpanKind::secret; });
}

bool looks_like_code(std::string_view text) {
  const std::string_view trimmed = pii::trim_end(pii::trim_start(text));
  if (trimmed.empty()) return false;
  std::size_t characters = 0, spaces = 0, symbols = 0, letters_beyond_ascii = 0;
  for (std::size_t at = 0; at < trimmed.size(); ++characters) {
    const char32_t c = char_at(trimmed, at, &at);
    if (c == U' ') {
      ++spaces;
    } else if (!is_alphanumeric(c) && c != U'+' && c != U'/' && c != U'=' && c != U'|') {
      ++symbols;
    } else if (c >= 0x80) {
      ++letters_beyond_ascii;
    }
  }
  if (characters <= 3 || characters < 8 * spaces || symbols > std::max<std::size_t>(characters / 16, 1)) return false;
  // Key material is written in ASCII: a line of Cyrillic or accented words
  // is prose, which the count of ASCII lower-case runs below cannot see.
  if (4 * letters_beyond_ascii > characters) return false;
  return 2 * pii::lower_case_run_bytes(trimmed) <= trimmed.size();
}

bool holds_key_header(std::string_view text) { return holds(pii::key_header_pattern(), text); }
bool holds_key_footer(std::string_view text) { return holds(pii::key_footer_pattern(), text); }

}  // namespace recorder::masking

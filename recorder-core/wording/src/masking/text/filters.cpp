#include "masking/text/filters.hpp"

#include <algorithm>
#include <string>

#include "recorder/wording/masking/text/catalogue.hpp"
#include "recorder/wording/masking/text/chars.hpp"
#include "recorder/wording/masking/text/text_shapes.hpp"

namespace recorder::masking::pii {

namespace {

constexpr std::string_view kUnitWords[] = {"KB",  "MB",  "GB",   "TB",   "PB",   "KIB", "MIB",
                                           "GIB", "TIB", "KBPS", "MBPS", "GBPS", "MHZ", "GHZ"};

// The geographic postcode areas of Great Britain, Northern Ireland's BT and
// the Crown dependencies' GY, IM and JE.
constexpr std::string_view kPostcodeAreas[] = {
    "AB", "AL", "B",  "BA", "BB", "BD", "BH", "BL", "BN", "BR", "BS", "BT", "CA", "CB", "CF", "CH", "CM", "CO",
    "CR", "CT", "CV", "CW", "DA", "DD", "DE", "DG", "DH", "DL", "DN", "DT", "DY", "E",  "EC", "EH", "EN", "EX",
    "FK", "FY", "G",  "GL", "GU", "GY", "HA", "HD", "HG", "HP", "HR", "HS", "HU", "HX", "IG", "IM", "IP", "IV",
    "JE", "KA", "KT", "KW", "KY", "L",  "LA", "LD", "LE", "LL", "LN", "LS", "LU", "M",  "ME", "MK", "ML", "N",
    "NE", "NG", "NN", "NP", "NR", "NW", "OL", "OX", "PA", "PE", "PH", "PL", "PO", "PR", "RG", "RH", "RM", "S",
    "SA", "SE", "SG", "SK", "SL", "SM", "SN", "SO", "SP", "SR", "SS", "ST", "SW", "SY", "TA", "TD", "TF", "TN",
    "TQ", "TR", "TS", "TW", "UB", "W",  "WA", "WC", "WD", "WF", "WN", "WR", "WS", "WV", "YO", "ZE",
};

bool is_dash(char32_t c) { return c == U'-' || c == 0x2013 || c == 0x2014; }

bool closes_item(char32_t c) {
  return c == U':' || c == U';' || c == U'(' || c == U',' || c == U'|' || c == 0x00B7 || c == 0x2022;
}

bool holds_comma(std::string_view text) { return text.find(',') != std::string_view::npos; }

}  // namespace

Range skip_match_boundary(std::string_view text, Range range) {
  if (range.empty()) return range;
  std::size_t after = range.start;
  if (!is_alphanumeric(char_at(text, range.start, &after))) range.start = std::min(after, range.end);
  return range;
}

std::optional<Range> matches_without_comma(Matches& matches) {
  const std::string_view text = matches.subject();
  while (auto match = matches.next()) {
    Range range = skip_match_boundary(text, match->whole());
    if (!holds_comma(range.of(text))) return range;
  }
  return std::nullopt;
}

std::optional<Range> matches_with_comma(Matches& matches) {
  const std::string_view text = matches.subject();
  while (auto match = matches.next()) {
    Range range = skip_match_boundary(text, match->whole());
    if (range.empty() || !holds_comma(range.of(text))) continue;
    if (is_match_boundary(1, range.of(text), text.substr(range.end))) return range;
  }
  return std::nullopt;
}

std::optional<Range> match_personal_info(Matches& matches) {
  const std::string_view text = matches.subject();
  while (auto match = matches.next()) {
    Range range = skip_match_boundary(text, match->whole());
    std::string upper(range.of(text));
    for (char& c : upper) c = ascii_upper(c);
    auto parts = postcode_parts_pattern().find(upper);
    if (!parts) continue;
    const std::string_view area = parts->text(upper, 1);
    if (std::find(std::begin(kPostcodeAreas), std::end(kPostcodeAreas), area) == std::end(kPostcodeAreas)) continue;
    if (is_size_unit(parts->text(upper, 2))) continue;
    if (is_match_boundary(0, range.of(text), text.substr(range.end))) return range;
  }
  return std::nullopt;
}

std::span<const std::string_view> uk_postcode_areas() { return kPostcodeAreas; }

bool is_size_unit(std::string_view text) {
  while (!text.empty()) {
    const std::size_t last = previous_start(text, text.size());
    if (is_alphanumeric(char_at(text, last))) break;
    text = text.substr(0, last);
  }
  if (text.empty()) return false;
  return std::any_of(std::begin(kUnitWords), std::end(kUnitWords),
                     [&](std::string_view unit) { return equals_ignoring_ascii_case(text, unit); });
}

bool has_upper_lower_digit(std::string_view text) {
  bool upper = false, lower = false, digit = false;
  for (char c : text) {
    upper = upper || is_ascii_upper(c);
    lower = lower || is_ascii_lower(c);
    digit = digit || is_ascii_digit(c);
  }
  return upper && lower && digit;
}

bool has_many_digits(std::string_view text) { return text.size() >= 16 && count_digits(text) > 5; }

bool looks_like_secret_run(std::string_view text, bool first_is_word) {
  if (!has_upper_lower_digit(text)) return false;
  std::size_t words = 0, others = 0;
  bool first = true;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view piece = text.substr(start, slash - start);
    if (!piece.empty()) {
      if (word_pattern().found_in(piece) || (first && first_is_word)) {
        ++words;
      } else {
        ++others;
      }
    }
    first = false;
    start = slash + 1;
  }
  if (words > others) return false;
  if (16 * (count_byte(text, '-') + count_byte(text, '_')) > text.size()) return false;
  return 2 * lower_case_run_bytes(text) <= text.size();
}

bool looks_like_token(std::string_view text, bool run_holds_slash) {
  if (text.size() >= 40 && has_upper_lower_digit(text) &&
      6 * (count_byte(text, '-') + count_byte(text, '_')) <= text.size() &&
      2 * lower_case_run_bytes(text) <= text.size()) {
    return true;
  }
  if (!run_holds_slash || text.size() < 32) return false;
  const bool all_hex = std::all_of(text.begin(), text.end(), [](char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  return all_hex && count_digits(text) > 0;
}

bool follows_separator_or_street(std::string_view text, std::span<const Range> streets, Range candidate) {
  const std::string_view before = text.substr(0, candidate.start);
  const std::string_view trimmed = trim_end(before);
  bool left = trimmed.empty();
  if (!left) {
    const std::size_t last = previous_start(trimmed, trimmed.size());
    const char32_t c = char_at(trimmed, last);
    left = closes_item(c) || (is_dash(c) && trimmed.size() < before.size() && last > 0 && trimmed[last - 1] == ' ');
  }
  if (!left) {
    left = std::any_of(streets.begin(), streets.end(), [&](const Range& s) { return s.end <= candidate.start; });
  }
  return left && ends_with_separator(text.substr(candidate.end));
}

bool follows_street(std::string_view text, std::span<const Range> streets, Range candidate) {
  for (const Range& street : streets) {
    if (street.end > candidate.start) continue;
    bool only_spaces_and_commas = true;
    for (std::size_t at = street.end; at < candidate.start;) {
      std::size_t after = at;
      const char32_t c = char_at(text, at, &after);
      if (c != U',' && !is_white_space(c)) {
        only_spaces_and_commas = false;
        break;
      }
      at = after;
    }
    if (only_spaces_and_commas) return true;
  }
  return false;
}

}  // namespace recorder::masking::pii

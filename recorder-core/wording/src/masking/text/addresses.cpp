// The street address assembly: street candidates from the five street
// patterns, cleaned and cut, streets that stand before a town, postcodes,
// and the towns and ZIP codes that stand alone or follow a street.

#include <algorithm>

#include "masking/text/detect.hpp"
#include "masking/text/filters.hpp"
#include "recorder/wording/capture/text/words.hpp"
#include "recorder/wording/masking/text/catalogue.hpp"
#include "recorder/wording/masking/text/chars.hpp"
#include "recorder/wording/masking/text/text_shapes.hpp"

namespace recorder::masking::pii {

namespace {

constexpr std::string_view kCompassSuffixes[] = {"NE", "NW", "SE", "SW", "N", "S", "E", "W"};

struct StreetCandidate {
  std::size_t start;
  std::size_t match_end;
  std::size_t extended_end;
};

bool number_first(std::uint8_t form) { return form == 0 || form == 3; }

// The n-th word (from 0) of a text, words parted by white space; empty when
// there are fewer.
std::string_view nth_word(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t index = 0;; ++index) {
    while (at < text.size()) {
      std::size_t after = at;
      if (!is_white_space(char_at(text, at, &after))) break;
      at = after;
    }
    if (at >= text.size()) return {};
    const std::size_t start = at;
    while (at < text.size()) {
      std::size_t after = at;
      if (is_white_space(char_at(text, at, &after))) break;
      at = after;
    }
    if (index == n) return text.substr(start, at - start);
  }
}

// Whether `at` is the end of the text or a character that is no letter or
// digit.
bool word_ends_at(std::string_view text, std::size_t at) {
  return at >= text.size() || !is_alphanumeric(char_at(text, at));
}

// The end of a street with the compass suffix (number-first forms) or the
// single letter (number-last forms) that follows it after one space.
std::size_t extended_end(std::string_view text, std::size_t end, std::uint8_t form, bool flat_letter) {
  if (end >= text.size() || text[end] != ' ') return end;
  const std::string_view rest = text.substr(end + 1);
  if (number_first(form)) {
    for (std::string_view suffix : kCompassSuffixes) {
      if (rest.starts_with(suffix) && word_ends_at(rest, suffix.size())) return end + 1 + suffix.size();
    }
    return end;
  }
  if (flat_letter && !rest.empty() && is_ascii_letter(rest[0]) && word_ends_at(rest, 1)) return end + 2;
  return end;
}

// Lowercase "via" is also the Latin word "by way of": it opens a street only
// at the start of the text or after a colon.
bool is_inner_via(std::string_view text, std::size_t start, std::size_t match_end) {
  if (nth_word(text.substr(start, match_end - start), 0) != "via") return false;
  const std::string_view before = trim_end(text.substr(0, start));
  return !before.empty() && before.back() != ':';
}

// A day or month named after a town in the same sentence, with the small
// word that leads it there: what a reader that runs words together glues to
// the town's name ("Sevillaellunes", "MünchenamMontag", "Sevilladesdemayo").
// Only a day written small may come without its small word.
struct DayAfterTown {
  std::string_view small;
  std::string_view days;  // parted by spaces
  bool months = false;
};
constexpr DayAfterTown kDaysAfterTowns[] = {
    {"el", "lunes martes miércoles miercoles jueves viernes sábado sabado domingo"},
    {"le", "lundi mardi mercredi jeudi vendredi samedi dimanche"},
    {"am", "Montag Dienstag Mittwoch Donnerstag Freitag Samstag Sonnabend Sonntag"},
    {"on", "Monday Tuesday Wednesday Thursday Friday Saturday Sunday"},
    {"desde", "enero febrero marzo abril mayo junio julio agosto septiembre octubre noviembre diciembre", true},
    {"depuis", "janvier février fevrier mars avril mai juin juillet août aout septembre octobre novembre décembre", true},
    {"seit", "Januar Februar März April Mai Juni Juli August September Oktober November Dezember", true},
    {"since", "January February March April May June July August September October November December", true},
};

// Whether `test` holds for one of the days that `after` leads.
template <class Test>
bool any_day(const DayAfterTown& after, Test test) {
  for (std::size_t at = 0; at < after.days.size();) {
    std::size_t space = after.days.find(' ', at);
    if (space == std::string_view::npos) space = after.days.size();
    if (test(after.days.substr(at, space - at))) return true;
    at = space + 1;
  }
  return false;
}

// A German day after a town ("Köln am Montag") ends the town's words; the
// days of the other languages may be names ("Santo Domingo").
bool is_german_day(std::string_view word) {
  const auto german = std::find_if(std::begin(kDaysAfterTowns), std::end(kDaysAfterTowns),
                                   [](const DayAfterTown& after) { return after.small == "am"; });
  return any_day(*german, [&](std::string_view day) { return day == word; });
}

// The length of a name that a reader ran into the small word that leads a
// month, the month itself coming after a space ("Moulindepuis mai"), or the
// word's whole length; at least three bytes of name stay. `rest` is the
// text after the word.
std::size_t name_before_month_word(std::string_view word, std::string_view rest) {
  std::size_t at = 0;
  while (at < rest.size() && is_white_space(static_cast<unsigned char>(rest[at]))) ++at;
  if (at == 0) return word.size();
  std::size_t next_end = at;
  while (next_end < rest.size() && !is_white_space(static_cast<unsigned char>(rest[next_end])) &&
         rest[next_end] != ',' && rest[next_end] != '.') {
    ++next_end;
  }
  const std::string_view next = rest.substr(at, next_end - at);
  for (const DayAfterTown& after : kDaysAfterTowns) {
    if (!after.months || word.size() < after.small.size() + 3 || !word.ends_with(after.small)) continue;
    if (any_day(after, [&](std::string_view month) { return month == next; })) return word.size() - after.small.size();
  }
  return word.size();
}

// The length of a name that a reader ran into the day after it, or into
// the small word before a month after it, or the word's whole length; at
// least three bytes of name stay. A town's takes the day's small word with
// it ("Sevillaellunes"); a street's name may also take a day written small
// without one ("des Lilaslundi"). `rest` is the text after the word.
std::size_t name_before_day(std::string_view word, std::string_view rest, bool small_word_needed) {
  if (const std::size_t name = name_before_month_word(word, rest); name < word.size()) return name;
  for (const DayAfterTown& after : kDaysAfterTowns) {
    std::size_t name = word.size();
    const bool glued = any_day(after, [&](std::string_view day) {
      if (word.size() < day.size() + 3 || !word.ends_with(day)) return false;
      const std::size_t tail = after.small.size() + day.size();
      if (word.size() >= tail + 3 && word.substr(word.size() - tail, after.small.size()) == after.small) {
        name = word.size() - tail;
        return true;
      }
      if (small_word_needed || after.months || !is_ascii_lower(day[0]) ||
          !is_ascii_lower(word[word.size() - day.size() - 1])) {
        return false;
      }
      name = word.size() - day.size();
      return true;
    });
    if (glued) return name;
  }
  return word.size();
}

// The end of a street whose last word a reader ran into a day after it, or
// into the small word before a month.
std::size_t street_end_before_day(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t word = end;
  while (word > start && !is_white_space(static_cast<unsigned char>(text[word - 1]))) --word;
  if (word == end || !is_letter(char_at(text, word))) return end;
  return word + name_before_day(text.substr(word, end - word), text.substr(end), false);
}

// Whether a word's letters, before a capital inside it or a space after
// it, end in a small word a street follows, after a word of three letters
// or more ("WohnhaftinSchillerallee", "Wohnhaftin Hauptweg").
bool ends_in_small_word(std::string_view letters) {
  constexpr std::string_view kSmall[] = {"in", "im", "an", "am", "auf", "bei", "zur", "zum", "nach"};
  return std::any_of(std::begin(kSmall), std::end(kSmall), [&](std::string_view small) {
    return letters.size() >= small.size() + 3 && letters.ends_with(small);
  });
}

// Where a German street begins that a reader ran into the small word
// before it ("Wohnhaft inBahnhofallee223", "WohnhaftinSchillerallee"): at
// the capital inside the word that begins in a small letter, or after a
// word and its small word, run together or not ("Wohnhaftin Hauptweg");
// else at `start`.
std::size_t after_run_in_word(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t word = start;
  for (std::size_t at = start; at < end; ++at) {
    const bool space = is_white_space(static_cast<unsigned char>(text[at]));
    if (space && at > word && is_ascii_upper(text[word]) && ends_in_small_word(text.substr(word, at - word))) {
      std::size_t next = at;
      while (next < end && is_white_space(static_cast<unsigned char>(text[next]))) ++next;
      return next;
    }
    if (space || text[at] == '-') {
      word = at + 1;
    } else if (at > word && is_ascii_upper(text[at]) && is_ascii_lower(text[at - 1]) &&
               (is_ascii_lower(text[word]) || ends_in_small_word(text.substr(word, at - word)))) {
      return at;
    }
  }
  return start;
}

// The end of a German street whose house number a reader ran into the
// word after it, a word of four small letters or more ("Gartenweg
// 166gezogen"): after the number's digits; else npos.
std::size_t end_before_run_in_word(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t digits = end;
  while (digits > start && !is_ascii_digit(text[digits - 1])) --digits;
  if (digits == start || end - digits > 1 || digits >= text.size() || !is_ascii_lower(text[digits])) return std::string_view::npos;
  std::size_t at = digits, letters = 0;
  while (at < text.size()) {
    std::size_t after = at;
    if (!is_letter(char_at(text, at, &after))) break;
    at = after;
    ++letters;
  }
  return letters >= 4 && word_ends_at(text, at) ? digits : std::string_view::npos;
}

// Whether a street ends in a type written in full with its capital that a
// reader ran into the small word after it ("42 Mill Roadlast year").
bool type_run_into_word(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t word = end;
  while (word > start && !is_white_space(static_cast<unsigned char>(text[word - 1]))) --word;
  if (end - word < 4 || !is_ascii_upper(text[word]) || end + 3 > text.size()) return false;
  return is_ascii_lower(text[end]) && is_ascii_lower(text[end + 1]);
}

// "221BakerStreetAμpec": a street read with every space dropped and run
// into the first word of the pane beside it, whose capital is then the only
// boundary. An acronym or a digit after the type keeps the run one word.
bool glued_street_before_capital(std::string_view text, std::size_t start, std::size_t end) {
  if (end + 1 >= text.size() || !is_ascii_upper(text[end])) return false;
  for (std::size_t i = start; i < end; ++i) {
    if (is_white_space(static_cast<unsigned char>(text[i]))) return false;
  }
  const unsigned char next = static_cast<unsigned char>(text[end + 1]);
  return !is_ascii_upper(next) && !(next >= '0' && next <= '9');
}

std::vector<StreetCandidate> street_candidates(std::string_view text) {
  std::vector<StreetCandidate> found;
  for (const StreetPattern& street : street_patterns()) {
    for (std::size_t from = 0; from <= text.size();) {
      auto match = street.pattern.find(text, from);
      if (!match) break;
      std::size_t start = skip_match_boundary(text, match->whole()).start;
      std::size_t match_end = match->end();
      if (is_inner_via(text, start, match_end)) {
        from = start + 3;
        continue;
      }
      if (street.form == 1) start = after_run_in_word(text, start, match_end);
      from = std::max(match_end, from + 1);
      std::size_t extended = extended_end(text, match_end, street.form, street.flat_letter);
      if (!is_match_boundary(street.form, text.substr(start, extended - start), text.substr(extended))) {
        if (street.form == 0 &&
            (type_run_into_word(text, start, extended) || glued_street_before_capital(text, start, extended))) {
          match_end = extended;
        } else if (street.form != 1) {
          continue;
        }
        if (street.form == 1) extended = end_before_run_in_word(text, start, extended);
        if (extended == std::string_view::npos) continue;
        match_end = extended;
      }
      const std::string_view unit = number_first(street.form) ? nth_word(text.substr(start, match_end - start), 1)
                                                              : nth_word(text.substr(extended), 0);
      if (!unit.empty() && is_size_unit(unit)) continue;
      std::size_t kept_end = match_end;
      if (number_first(street.form) && extended == match_end) {
        kept_end = extended = street_end_before_day(text, start, match_end);
      }
      const Range kept{start, kept_end};
      const bool taken = std::any_of(found.begin(), found.end(), [&](const StreetCandidate& c) {
        return overlaps(kept, Range{c.start, c.match_end});
      });
      if (!taken) found.push_back({start, kept_end, extended});
    }
  }
  return found;
}

std::vector<Range> street_spans(std::string_view text) {
  std::vector<StreetCandidate> candidates = street_candidates(text);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const StreetCandidate& a, const StreetCandidate& b) { return a.start < b.start; });
  std::vector<Range> spans;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::size_t next_start = i + 1 < candidates.size() ? candidates[i + 1].start : text.size();
    const StreetCandidate& c = candidates[i];
    spans.push_back({c.start, next_start < c.extended_end ? c.match_end : c.extended_end});
  }
  return spans;
}

// Streets written on their own, ending in a comma, before a continental
// postcode and town that close the text or its item.
std::vector<Range> streets_before_towns(std::string_view text, std::span<const Range> streets) {
  std::vector<Range> found;
  Matches towns(town_pattern(), text);
  while (auto town = towns.next()) {
    const std::size_t town_start = skip_match_boundary(text, town->whole()).start;
    if (!ends_with_separator(text.substr(town->end()))) continue;
    const std::size_t comma = text.substr(0, town_start).rfind(',');
    if (comma == std::string_view::npos) continue;
    const std::string_view before = text.substr(0, town_start);
    auto street = street_before_town_pattern().find(before);
    if (!street) continue;
    const Range range{skip_match_boundary(before, street->whole()).start, comma};
    auto clashes = [&](const Range& r) { return overlaps(r, range); };
    if (std::any_of(streets.begin(), streets.end(), clashes) || std::any_of(found.begin(), found.end(), clashes)) {
      continue;
    }
    found.push_back(range);
  }
  return found;
}

constexpr std::string_view kTownParticles[] = {"am", "an",   "im", "in", "der", "bei", "ob", "sur",
                                               "sous", "en", "de", "la", "le",  "del", "di"};
// Where a town's name ends inside the words its pattern took: after the
// postcode and the town's first word, at the last capitalised word that
// is no weekday or number, small words between ("Frankfurt am Main") going with
// the word after them. The sentence going on ("15059 Sevilla desde mayo",
// "Köln am Montag", "München gezogen") is no part of it; the pattern
// still takes it, so that the town is seen to close its line.
std::size_t town_end(std::string_view text, Range town) {
  const std::string_view t = town.of(text);
  std::size_t end = t.size();
  bool named = false;
  for (std::size_t at = 0; at < t.size();) {
    while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '-' || t[at] == ',')) ++at;
    const std::size_t start = at;
    while (at < t.size() && t[at] != ' ' && t[at] != '\t') ++at;
    if (start >= at) break;
    std::string_view word = t.substr(start, at - start);
    if (!named) {
      // "05009Muinchen": the name a reader ran into its postcode.
      std::size_t name = 0;
      while (name < word.size() && is_ascii_digit(word[name])) ++name;
      if (name > 0 && name < word.size() && is_letter(char_at(word, name))) word.remove_prefix(name);
    }
    if (!is_letter(char_at(word, 0))) {
      if (named) end = at;  // the ZIP code after a town and state
      continue;
    }
    if (!named) {
      named = true;
      const std::size_t name = name_before_day(word, t.substr(at), true);
      end = at - (word.size() - name);
      if (name < word.size()) break;
      continue;
    }
    if (std::find(std::begin(kTownParticles), std::end(kTownParticles), word) != std::end(kTownParticles)) continue;
    if (capture::text::starts_lower_case(word) || is_german_day(word)) break;
    end = at;
  }
  return town.start + end;
}

void sort_by_start(std::vector<Range>& ranges) {
  std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
}

// Whether a word of two to four small ls stands in the text: a house
// number of 1s as a reader may give it ("lll Mill Avenue").
bool has_number_of_ls(std::string_view text) {
  for (std::size_t at = text.find("ll"); at != std::string_view::npos; at = text.find("ll", at + 1)) {
    if (at > 0 && is_alphanumeric(char_at(text, previous_start(text, at)))) continue;
    std::size_t end = at;
    while (end < text.size() && text[end] == 'l') ++end;
    if (end - at <= 4 && word_ends_at(text, end)) return true;
    at = end;
  }
  return false;
}

bool address_gate(std::string_view text) {
  if (text.empty() || (count_digits(text) == 0 && !has_number_of_ls(text))) return false;
  if (joined_postcode_pattern().found_in(text)) return true;
  const auto streets = street_patterns();
  return std::any_of(streets.begin(), streets.end(),
                     [&](const StreetPattern& street) { return street.pattern.found_in(text); });
}

}  // namespace

std::optional<Range> AddressContinuations::next() {
  while (street_ < streets_.size()) {
    const Pattern& pattern = taken_ == 0 ? town_after_street_pattern() : zip_code_after_street_pattern();
    auto match = pattern.find(text_, streets_[street_].end);
    if (++taken_ == 2) {
      taken_ = 0;
      ++street_;
    }
    if (!match) continue;
    const Range found = skip_match_boundary(text_, match->whole());
    if (filter_(found)) return found;
  }
  return std::nullopt;
}

AddressLists find_address_lists(std::string_view text) {
  AddressLists lists;
  if (!address_gate(text)) return lists;

  lists.streets = street_spans(text);
  const std::vector<Range> before_towns = streets_before_towns(text, lists.streets);
  lists.streets.insert(lists.streets.end(), before_towns.begin(), before_towns.end());
  sort_by_start(lists.streets);
  const std::span<const Range> streets = lists.streets;

  Matches postcodes(postcode_pattern(), text);
  while (auto found = match_personal_info(postcodes)) lists.postcodes.push_back(*found);
  Matches zip_with_comma(zip_code_pattern(), text);
  while (auto found = matches_with_comma(zip_with_comma)) lists.postcodes.push_back(*found);

  std::vector<Range> candidates;
  Matches towns(town_pattern(), text);
  while (auto town = towns.next()) candidates.push_back(skip_match_boundary(text, town->whole()));
  Matches zip_alone(zip_code_pattern(), text);
  while (auto found = matches_without_comma(zip_alone)) candidates.push_back(*found);

  for (const Range& candidate : candidates) {
    if (follows_separator_or_street(text, streets, candidate)) lists.towns.push_back(candidate);
  }
  AddressContinuations continuations(
      text, streets, [&](const Range& found) { return follows_separator_or_street(text, streets, found); });
  while (auto found = continuations.next()) lists.towns.push_back(*found);
  for (const Range& candidate : candidates) {
    if (follows_street(text, streets, candidate)) lists.towns.push_back(candidate);
  }
  for (Range& town : lists.towns) town.end = town_end(text, town);
  sort_by_start(lists.towns);
  lists.towns.erase(std::unique(lists.towns.begin(), lists.towns.end()), lists.towns.end());
  return lists;
}

}  // namespace recorder::masking::pii

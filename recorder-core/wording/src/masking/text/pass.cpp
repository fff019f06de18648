// The detection pass: the order of the detectors, the e-mail, account,
// card and phone detectors, the finishing sort and join, and the entry
// points that fold look-alike letters and map the spans back.

#include <algorithm>
#include <array>

#include "masking/text/detect.hpp"
#include "masking/text/lookalike.hpp"
#include "masking/text/readings.hpp"
#include "recorder/wording/masking/text/catalogue.hpp"
#include "recorder/wording/masking/text/chars.hpp"
#include "recorder/wording/masking/text/cut_values.hpp"

namespace recorder::masking::pii {

namespace {

// ISO 13616 countries whose account numbers are checked, Greenland with them.
constexpr std::string_view kAccountCountries[] = {
    "GL", "AD", "AE", "AL", "AT", "AZ", "BA", "BE", "BG", "BH", "BI", "BR", "BY", "CH", "CR", "CY", "CZ", "DE",
    "DJ", "DK", "DO", "EE", "EG", "ES", "FI", "FK", "FO", "FR", "GB", "GE", "GI", "GR", "GT", "HN", "HR", "HU",
    "IE", "IL", "IQ", "IS", "IT", "JO", "KW", "KZ", "LB", "LC", "LI", "LT", "LU", "LV", "LY", "MC", "MD", "ME",
    "MK", "MN", "MR", "MT", "MU", "NI", "NL", "NO", "OM", "PK", "PL", "PS", "PT", "QA", "RO", "RS", "RU", "SA",
    "SC", "SD", "SE", "SI", "SK", "SM", "SO", "ST", "SV", "TL", "TN", "TR", "UA", "VA", "VG", "XK", "YE",
};

constexpr std::size_t kShortestAccount = 15;
constexpr std::size_t kLongestAccount = 34;
constexpr std::size_t kShortestCard = 13;
constexpr std::size_t kLongestCard = 19;

// ----------------------------------------------------------------- e-mail

// The labels that lead an e-mail address on a screen in the five
// languages: a capitalised word and the small word that follows it in the
// label, longest first where one word begins another.
struct MailLead {
  std::string_view word, small;
};
constexpr MailLead kMailLeads[] = {
    {"Contacto", ""},  {"Contact", ""},  {"Kontakt", ""},     {"Courriel", ""},  {"Correo", ""},
    {"Reply", "to"},   {"Write", "to"},  {"Responder", "a"},  {"Répondre", "à"}, {"Repondre", "a"},
    {"Antwort", "an"},
};

// Where an address plausibly begins in a run a reader made of its label and
// the address ("Responderalucia_lopez@…", "Antwortanmax@…"): after the
// label's capitalised word, when letters or digits follow it, and after
// its small word too when three or more of them follow that ("Replytom@…"
// is "tom@…", the label's word alone).
std::size_t address_start(std::string_view text, std::size_t start, std::size_t at) {
  const std::string_view local = text.substr(start, at - start);
  auto name_follows = [&](std::size_t from) {
    return local.size() > from && (is_ascii_lower(local[from]) || is_ascii_digit(local[from]));
  };
  for (const MailLead& lead : kMailLeads) {
    if (!local.starts_with(lead.word) || !name_follows(lead.word.size())) continue;
    std::size_t from = lead.word.size();
    if (!lead.small.empty() && local.substr(from).starts_with(lead.small) && name_follows(from + lead.small.size()) &&
        local.size() >= from + lead.small.size() + 3) {
      from += lead.small.size();
    }
    return start + from;
  }
  return start;
}

// Whether an address-like match is a shell's prompt ("jane@devbox:~/src$",
// "ci-bot@build-0l:-/src/app$"): its word goes on to a colon and a path, or
// ends in the prompt's sign.
bool is_prompt(std::string_view text, std::size_t end) {
  // The host's word and, where a reader put a space before the colon
  // ("build-0l :-/src$"), the word after it.
  std::size_t word_end = end;
  for (int words = 0; words < 2; ++words) {
    while (word_end < text.size() && !is_white_space(static_cast<unsigned char>(text[word_end]))) ++word_end;
    if (words == 0 && word_end + 1 < text.size() && text[word_end] == ' ' && text[word_end + 1] == ':') {
      ++word_end;
      continue;
    }
    break;
  }
  const std::string_view rest = text.substr(end, word_end - end);
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return false;
  const bool path = colon + 1 < rest.size() && (rest[colon + 1] == '~' || rest[colon + 1] == '/' || rest[colon + 1] == '-');
  return path || rest.back() == '$' || rest.back() == '#';
}

void find_emails(std::string_view text, Spans& raw, Spans& merged) {
  Matches matches(email_pattern(), text);
  while (auto match = matches.next()) {
    // "icon@2x.png" names a picture drawn at twice the size.
    if (scale_pattern().found_in(match->text(text))) continue;
    if (is_prompt(text, match->end())) continue;
    const std::size_t at = text.find('@', match->start());
    const std::size_t start = at < match->end() ? address_start(text, match->start(), at) : match->start();
    add_personal_span(raw, merged, start, match->end(), SpanKind::email);
  }
}

// ---------------------------------------------------------------- accounts

unsigned account_value(char c) {
  if (is_ascii_digit(c)) return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>(ascii_upper(c) - 'A') + 10;
}

// The ISO 13616 check over the first `length` compact characters, the
// first four moved to the end.
bool account_check_holds(std::string_view compact, std::size_t length) {
  unsigned remainder = 0;
  auto take = [&](char c) {
    const unsigned value = account_value(c);
    remainder = (remainder * (is_ascii_digit(c) ? 10u : 100u) + value) % 97u;
  };
  for (std::size_t i = 4; i < length; ++i) take(compact[i]);
  for (std::size_t i = 0; i < 4; ++i) take(compact[i]);
  return remainder == 1;
}

// The layout of a country's account number after its first four
// characters, as ISO 13616 registers it: runs of digits (n), capital
// letters (a) or either (c).
struct AccountLayout {
  std::string_view country;
  std::string_view layout;
};
constexpr AccountLayout kAccountLayouts[] = {
    {"AD", "8n12c"},     {"AE", "19n"},  {"AL", "8n16c"},  {"AT", "16n"},      {"AZ", "4a20c"},  {"BA", "16n"},
    {"BE", "12n"},       {"BG", "4a6n8c"}, {"BH", "4a14c"}, {"BR", "23n1a1c"}, {"CH", "5n12c"},  {"CR", "18n"},
    {"CY", "8n16c"},     {"CZ", "20n"},  {"DE", "18n"},    {"DK", "14n"},      {"DO", "4c20n"},  {"EE", "16n"},
    {"EG", "25n"},       {"ES", "20n"},  {"FI", "14n"},    {"FO", "14n"},      {"FR", "10n11c2n"}, {"GB", "4a14n"},
    {"GE", "2a16n"},     {"GI", "4a15c"}, {"GL", "14n"},   {"GR", "7n16c"},    {"HR", "17n"},    {"HU", "24n"},
    {"IE", "4a14n"},     {"IL", "19n"},  {"IQ", "4a15n"},  {"IS", "22n"},      {"IT", "1a10n12c"}, {"JO", "4a4n18c"},
    {"KW", "4a22c"},     {"KZ", "3n13c"}, {"LB", "4n20c"}, {"LI", "5n12c"},    {"LT", "16n"},    {"LU", "3n13c"},
    {"LV", "4a13c"},     {"MC", "10n11c2n"}, {"ME", "18n"}, {"MK", "3n10c2n"}, {"MR", "23n"},    {"MT", "4a5n18c"},
    {"MU", "4a19n3a"},   {"NL", "4a10n"}, {"NO", "11n"},   {"PK", "4a16c"},    {"PL", "24n"},    {"PS", "4a21c"},
    {"PT", "21n"},       {"QA", "4a21c"}, {"RO", "4a16c"}, {"RS", "18n"},      {"SA", "2n18c"},  {"SE", "20n"},
    {"SI", "15n"},       {"SK", "20n"},  {"SM", "1a10n12c"}, {"TN", "20n"},    {"TR", "6n16c"},  {"UA", "6n19c"},
    {"VG", "4a16n"},     {"XK", "16n"},
};

// What a character of an account number was meant to be, given the class
// of its place: a digit read as a letter of its shape or the other way
// round, and a small letter read for a capital.
char as_meant(char c, char place) {
  if (place == 'n') {
    switch (c) {
      case 'O': case 'o': case 'D': case 'Q': return '0';
      case 'I': case 'l': case 'i': case '|': return '1';
      case 'Z': case 'z': return '2';
      case 'S': case 's': return '5';
      case 'G': case 'b': return '6';
      case 'B': return '8';
      default: return c;
    }
  }
  if (place == 'a') {
    switch (c) {
      case '0': return 'O';
      case '1': case '|': case 'l': return 'I';
      case '2': return 'Z';
      case '5': return 'S';
      case '6': return 'G';
      case '8': return 'B';
      default: return ascii_upper(c);
    }
  }
  return ascii_upper(c);
}

// The class of each place after the first four of a country's account
// number ("aaaannnnnnnnnn" for "4a10n"); empty for a country without a
// known layout.
std::string account_places(std::string_view country) {
  const auto layout = std::find_if(std::begin(kAccountLayouts), std::end(kAccountLayouts),
                                   [&](const AccountLayout& l) { return country == l.country; });
  std::string places;
  if (layout == std::end(kAccountLayouts)) return places;
  for (std::size_t i = 0; i < layout->layout.size();) {
    std::size_t count = 0;
    while (i < layout->layout.size() && is_ascii_digit(layout->layout[i])) {
      count = count * 10 + static_cast<std::size_t>(layout->layout[i++] - '0');
    }
    places.append(count, layout->layout[i++]);
  }
  return places;
}

// The compact account number with every character set to its place's
// class, or none for a country without a known layout or a length that
// does not fit it.
std::optional<std::array<char, 40>> account_as_meant(std::string_view compact) {
  const std::string places = account_places(compact.substr(0, 2));
  if (places.empty() || compact.size() != places.size() + 4 || compact.size() > 40) return std::nullopt;
  std::array<char, 40> out{};
  out[0] = compact[0];
  out[1] = compact[1];
  out[2] = as_meant(compact[2], 'n');
  out[3] = as_meant(compact[3], 'n');
  for (std::size_t at = 4; at < compact.size(); ++at) out[at] = as_meant(compact[at], places[at - 4]);
  return out;
}

// The offset in the match at which the longest checked account number
// ends, or none. With `as_read` false the check runs on the characters as
// their places mean them ("NL261SA1…" for "NL26ISAI…").
std::optional<std::size_t> checked_account_end(std::string_view found, bool as_read) {
  // The patterns hold at most 4 + 32 characters, so the buffers are small.
  std::array<char, 40> compact{};
  struct Cut {
    std::size_t length;
    std::size_t offset;
  };
  std::array<Cut, 40> cuts{};
  std::size_t length = 0, cut_count = 0;
  for (std::size_t i = 0; i < found.size() && length < compact.size(); ++i) {
    if (found[i] == ' ' || found[i] == '-') {
      cuts[cut_count++] = {length, i};
    } else {
      compact[length++] = found[i];
    }
  }
  cuts[cut_count++] = {length, found.size()};
  for (std::size_t i = cut_count; i-- > 0;) {
    const Cut cut = cuts[i];
    if (cut.length < kShortestAccount || cut.length > kLongestAccount) continue;
    const std::string_view read(compact.data(), cut.length);
    if (as_read) {
      if (account_check_holds(std::string_view(compact.data(), length), cut.length)) return cut.offset;
      continue;
    }
    const auto meant = account_as_meant(read);
    if (meant && std::string_view(meant->data(), cut.length) != read &&
        account_check_holds(std::string_view(meant->data(), cut.length), cut.length)) {
      return cut.offset;
    }
  }
  return std::nullopt;
}

bool account_country(std::string_view found) {
  return std::find(std::begin(kAccountCountries), std::end(kAccountCountries), found.substr(0, 2)) !=
         std::end(kAccountCountries);
}

void find_accounts(std::string_view text, Spans& raw, Spans& merged) {
  std::vector<Range> taken;
  Matches matches(account_pattern(), text);
  while (auto match = matches.next()) {
    raw.push_back({match->start(), match->end(), SpanKind::iban});
    const std::string_view found = match->text(text);
    if (!account_country(found)) continue;
    auto end = checked_account_end(found, true);
    if (!end) end = checked_account_end(found, false);
    if (!end) continue;
    add_personal_span(raw, merged, match->start(), match->start() + *end, SpanKind::iban);
    taken.push_back({match->start(), match->start() + *end});
  }
  // An account number with a character a reader gave in the wrong case or
  // shape where the strict form no longer takes it whole.
  Matches loose(read_account_pattern(), text);
  while (auto match = loose.next()) {
    const std::string_view found = match->text(text);
    if (!account_country(found)) continue;
    const Range range = match->whole();
    if (std::any_of(taken.begin(), taken.end(), [&](const Range& r) { return overlaps(r, range); })) continue;
    if (auto end = checked_account_end(found, false)) {
      add_personal_span(raw, merged, match->start(), match->start() + *end, SpanKind::iban);
    }
  }
}

// ------------------------------------------------------------------- cards

struct DigitGroup {
  std::size_t start;
  std::size_t end;
};

bool passes_luhn(std::span<const DigitGroup> groups, std::string_view text) {
  std::array<char, kLongestCard> buffer{};
  std::size_t length = 0;
  for (const DigitGroup& g : groups) {
    for (std::size_t i = g.start; i < g.end; ++i) buffer[length++] = text[i];
  }
  return luhn_sum(std::string_view(buffer.data(), length)) % 10 == 0;
}

void find_cards(std::string_view text, Spans& raw, Spans& merged) {
  Matches matches(digit_pattern(), text);
  std::vector<DigitGroup> groups;
  std::vector<std::size_t> digits_before;  // digits in the groups before each group
  while (auto match = matches.next()) {
    const std::string_view run = match->text(text);
    if (count_digits(run) >= kShortestCard) raw.push_back({match->start(), match->end(), SpanKind::card});
    groups.clear();
    digits_before.assign(1, 0);
    for (std::size_t i = match->start(); i < match->end();) {
      std::size_t j = i;
      while (j < match->end() && is_ascii_digit(text[j])) ++j;
      groups.push_back({i, j});
      digits_before.push_back(digits_before.back() + (j - i));
      i = j + 1;  // over the one space or dash between groups
    }
    std::vector<Range> cards;
    for (std::size_t from = 0; from < groups.size();) {
      std::size_t best_start = 0, best_end = 0, best_digits = 0;
      for (std::size_t s = from; s < groups.size(); ++s) {
        for (std::size_t e = groups.size(); e-- > s;) {
          const std::size_t digits = digits_before[e + 1] - digits_before[s];
          if (digits < kShortestCard || digits > kLongestCard) continue;
          if (!passes_luhn(std::span(groups).subspan(s, e - s + 1), text)) continue;
          if (digits > best_digits) {
            best_start = s;
            best_end = e;
            best_digits = digits;
          }
          break;
        }
      }
      if (best_digits == 0) break;
      cards.push_back({groups[best_start].start, groups[best_end].end});
      from = best_end + 1;
    }
    for (const Range& card : cards) add_personal_span(raw, merged, card.start, card.end, SpanKind::card);
  }
}

// ------------------------------------------------------------------ phones

// Whether a time follows straight after a candidate ("04/10/202511:28", a
// date and its time read without the space between): it is no phone.
bool time_follows(std::string_view text, std::size_t end) {
  return end + 2 < text.size() && text[end] == ':' && is_ascii_digit(text[end + 1]) && is_ascii_digit(text[end + 2]);
}

// The text with each 0 and 6 between two letters read as the o it looks
// like, byte for byte the same length; digits elsewhere, the number's
// own among them, stay.
std::string labels_as_meant(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 1; i + 1 < out.size(); ++i) {
    if ((out[i] == '0' || out[i] == '6') && is_ascii_letter(text[i - 1]) && is_ascii_letter(text[i + 1])) out[i] = 'o';
  }
  return out;
}

void find_phones(std::string_view text, Spans& raw, Spans& merged) {
  bool found_one = false;
  for (const PhonePattern& phone : phone_patterns()) {
    Matches matches(phone.pattern, text);
    while (auto match = matches.next()) {
      const std::string_view found = match->text(text);
      const std::size_t digits = count_digits(found);
      if (digits < phone.fewest || digits >= phone.bound) continue;
      if (date_pattern().found_in(found) || time_follows(text, match->end())) continue;
      add_personal_span(raw, merged, match->start(), match->end(), SpanKind::phone);
      found_one = true;
    }
  }
  Matches read(read_phone_pattern(), text);
  while (auto match = read.next()) {
    if (count_digits(match->text(text)) != 10) continue;
    add_personal_span(raw, merged, match->start(), match->end(), SpanKind::phone);
    found_one = true;
  }
  if (found_one) return;
  // A number after a phone label whose spaces a reader dropped or moved
  // ("Tel. 0301 23456 7"), where no other phone form took one; the label
  // also as read with a digit for a letter of its shape ("M6vil").
  const std::string labels = labels_as_meant(text);
  Matches labelled(labelled_phone_pattern(), labels);
  while (auto match = labelled.next()) {
    const auto number = match->group(1);
    if (!number) continue;
    const std::size_t digits = count_digits(number->of(labels));
    if (digits < 9 || digits > 15 || date_pattern().found_in(number->of(labels)) || time_follows(labels, number->end)) {
      continue;
    }
    add_personal_span(raw, merged, number->start, number->end, SpanKind::phone);
  }
}

// --------------------------------------------------------------- addresses

void add_ranges(std::span<const Range> ranges, SpanKind kind, Spans& raw, Spans& merged) {
  for (const Range& r : ranges) add_personal_span(raw, merged, r.start, r.end, kind);
}

// Whether only white space and commas part two spans, or a full stop a
// reader gave for the comma ("Gartenweg 35. 68329 München").
bool only_spaces_and_commas(std::string_view text) {
  bool stop = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t after = at;
    const char32_t c = char_at(text, at, &after);
    if (c == U'.' && !stop && at == 0) {
      stop = true;
    } else if (c != U',' && !is_white_space(c)) {
      return false;
    }
    at = after;
  }
  return true;
}

// The text as the address rules read it: a 0 or a 1 a reader gave for the o
// or l of a word of small letters ("Serran0", "Schi1ler", "Mil1") set
// right, byte for byte the same length. A word of ls before the digit is a
// house number read with ls for its 1s ("ll0 bis"), and stays.
// A US state's code as read with a 0 or a D for its O (or an O for its D),
// or in the wrong case ("0H", "DH", "C0", "Oh"), set right; empty where the
// two characters read as no state's code.
std::string state_code_as_meant(char first, char second) {
  static constexpr std::string_view kStates =
      "AL AK AZ AR CA CO CT DE DC FL GA HI ID IL IN IA KS KY LA ME MD MA MI MN MS MO MT NE NV NH NJ NM NY NC ND OH OK "
      "OR PA RI SC SD TN TX UT VT VA WA WV WI WY PR GU VI AS MP AA AE AP";
  auto is_state = [](char a, char b) {
    const char code[] = {a, b};
    const std::size_t at = kStates.find(std::string_view(code, 2));
    return at != std::string_view::npos && at % 3 == 0;
  };
  // A code read as written stays ("DE", "CO").
  if (is_state(first, second)) return {};
  auto options = [](char c) -> std::string {
    if (c == '0' || c == 'O' || c == 'o' || c == 'D' || c == 'Q') return "OD";
    if (c == '1' || c == 'l' || c == 'I' || c == 'i') return "I";
    return std::string(1, ascii_upper(c));
  };
  for (char a : options(first)) {
    for (char b : options(second)) {
      if (is_state(a, b)) return std::string{a, b};
    }
  }
  return {};
}

std::string address_reading(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i + 3 < text.size(); ++i) {
    // "Cf Serrano 12": the slash of "C/" read as an f.
    if (text[i] == 'C' && text[i + 1] == 'f' && text[i + 2] == ' ' && is_ascii_upper(text[i + 3]) &&
        (i == 0 || !is_ascii_letter(text[i - 1]))) {
      out[i + 1] = '/';
    }
    // "Springfield, 0H 45501": a state's code before a ZIP code.
    const std::size_t c = i + 2;
    auto alnum = [](char ch) { return is_ascii_letter(ch) || is_ascii_digit(ch); };
    if (text[i] == ',' && text[i + 1] == ' ' && c + 8 <= text.size() && alnum(text[c]) && alnum(text[c + 1]) &&
        text[c + 2] == ' ' &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(c + 3), text.begin() + static_cast<std::ptrdiff_t>(c + 8),
                    is_ascii_digit) &&
        (c + 8 == text.size() || !is_ascii_digit(text[c + 8]))) {
      const std::string code = state_code_as_meant(text[c], text[c + 1]);
      if (!code.empty()) {
        out[c] = code[0];
        out[c + 1] = code[1];
      }
    }
  }
  // "London Nw1 6XE": a UK postcode with a letter of its area read small,
  // where another of its letters shows it is written in capitals.
  for (std::size_t i = 0; i + 7 <= text.size(); ++i) {
    if (i > 0 && (is_ascii_letter(text[i - 1]) || is_ascii_digit(text[i - 1]))) continue;
    std::size_t k = i;
    while (k < text.size() && k < i + 2 && is_ascii_letter(text[k])) ++k;
    if (k == i || k >= text.size() || !is_ascii_digit(text[k])) continue;
    std::size_t outward_end = k + 1;
    if (outward_end < text.size() && (is_ascii_letter(text[outward_end]) || is_ascii_digit(text[outward_end]))) ++outward_end;
    if (outward_end + 4 > text.size() || text[outward_end] != ' ' || !is_ascii_digit(text[outward_end + 1]) ||
        !is_ascii_letter(text[outward_end + 2]) || !is_ascii_letter(text[outward_end + 3]) ||
        (outward_end + 4 < text.size() && (is_ascii_letter(text[outward_end + 4]) || is_ascii_digit(text[outward_end + 4])))) {
      continue;
    }
    bool upper = false, lower = false;
    for (std::size_t j = i; j < outward_end + 4; ++j) {
      upper = upper || is_ascii_upper(text[j]);
      lower = lower || is_ascii_lower(text[j]);
    }
    if (!(upper && lower)) continue;
    for (std::size_t j = i; j < outward_end + 4; ++j) out[j] = ascii_upper(text[j]);
  }
  for (std::size_t i = 2; i < out.size(); ++i) {
    if (out[i] != '0' && out[i] != '1') continue;
    if (!is_ascii_lower(text[i - 1]) || !is_ascii_lower(text[i - 2])) continue;
    std::size_t word = i;
    while (word > 0 && is_ascii_letter(text[word - 1])) --word;
    if (std::all_of(text.begin() + static_cast<std::ptrdiff_t>(word), text.begin() + static_cast<std::ptrdiff_t>(i),
                    [](char c) { return c == 'l'; })) {
      continue;
    }
    const bool last = i + 1 >= text.size() || !(is_ascii_letter(text[i + 1]) || is_ascii_digit(text[i + 1]));
    const bool inner = i + 1 < text.size() && is_ascii_lower(text[i + 1]);
    if (out[i] == '0' && (last || inner)) out[i] = 'o';
    // A 1 that ends a word only after an l, as in "Mill" or "Hall".
    if (out[i] == '1' && (inner || (last && text[i - 1] == 'l'))) out[i] = 'l';
  }
  return out;
}

// Sorted by start, with a street address that follows another across only
// white space and commas joined to it.
Spans finished(std::string_view text, Spans merged) {
  std::stable_sort(merged.begin(), merged.end(),
                   [](const PersonalSpan& a, const PersonalSpan& b) { return a.start < b.start; });
  Spans out;
  out.reserve(merged.size());
  for (const PersonalSpan& span : merged) {
    if (!out.empty() && span.kind == SpanKind::address && out.back().kind == SpanKind::address &&
        out.back().end <= span.start &&
        only_spaces_and_commas(text.substr(out.back().end, span.start - out.back().end))) {
      out.back().end = span.end;
      continue;
    }
    out.push_back(span);
  }
  return out;
}

// The hits a mended reading of the text gives that the text as it stands
// did not, added after every other hit: spaces a reader put into e-mail
// addresses, URL credentials and keys, the look-alikes and the case of a
// key's letters, an accented letter read inside a key, and digits read for
// letters in the names of secrets.
void add_mended_hits(std::string_view text, Spans& raw, Spans& merged) {
  Spans extra;
  auto add_mapped = [&](const MendedText& mended, const Spans& found) {
    const std::vector<std::size_t>& at = mended.source_offsets;
    for (PersonalSpan span : found) {
      if (span.end <= span.start) continue;
      // The end maps after the span's last byte, not after a space dropped
      // behind it.
      span.end = at[span.end - 1] + 1;
      // A folded letter takes more bytes in the text than its plain one.
      while (span.end < text.size() && (static_cast<unsigned char>(text[span.end]) & 0xC0) == 0x80) ++span.end;
      span.start = at[span.start];
      extra.push_back(span);
    }
  };
  if (auto mended = close_read_spaces(text)) {
    Spans found, unused;
    find_plain_secrets(mended->text, found, unused);
    find_emails(mended->text, found, unused);
    add_mapped(*mended, found);
  }
  if (auto mended = mend_read_keys(text)) {
    Spans found, unused;
    find_plain_secrets(mended->text, found, unused);
    add_mapped(*mended, found);
  }
  if (auto mended = close_prefix_spaces(text)) {
    Spans found, unused;
    find_plain_secrets(mended->text, found, unused);
    add_mapped(*mended, found);
  }
  if (auto mended = close_authorization_spaces(text)) {
    Spans found, unused;
    find_plain_secrets(mended->text, found, unused);
    find_guarded_keys(mended->text, found, unused);
    add_mapped(*mended, found);
  }
  if (auto mended = fold_letters_inside_runs(text)) {
    Spans found, unused;
    find_plain_secrets(mended->text, found, unused);
    add_mapped(*mended, found);
    // A key with an accented letter and a space a reader put in both
    // ("sk_live_vDeBeösqqU QztheF…").
    if (auto keys = mend_read_keys(mended->text)) {
      for (std::size_t& at : keys->source_offsets) at = mended->source_offsets[at];
      Spans in_keys;
      find_plain_secrets(keys->text, in_keys, unused);
      add_mapped(*keys, in_keys);
    }
  }
  if (auto labels = mend_read_labels(text)) {
    Spans unused;
    find_labelled_keys(*labels, extra, unused);
    find_named_secrets(*labels, extra, unused);
  }
  for (PersonalSpan span : extra) {
    const bool known = std::any_of(raw.begin(), raw.end(), [&](const PersonalSpan& s) {
      return s.start == span.start && s.end == span.end && s.kind == span.kind;
    });
    if (known) continue;
    // A mended hit that holds the part the text as it stands gave
    // ("tag@example.org" of "user+ tag@example.org") takes its place.
    const Range wide{span.start, span.end};
    const auto part = std::find_if(merged.begin(), merged.end(), [&](const PersonalSpan& s) {
      return s.kind == span.kind && s.start >= span.start && s.end <= span.end;
    });
    const bool alone = std::count_if(merged.begin(), merged.end(), [&](const PersonalSpan& s) {
                         return overlaps(Range{s.start, s.end}, wide);
                       }) == 1;
    if (part != merged.end() && alone) {
      raw.push_back(span);
      *part = span;
      continue;
    }
    // A mended hit that runs into a hit of another kind keeps its part
    // before it: "postgres: //app :pw. secret@" before the e-mail address
    // "secret@db.example" the text as it stands gave.
    const auto other = std::find_if(merged.begin(), merged.end(), [&](const PersonalSpan& s) {
      return s.kind != span.kind && s.start > span.start && s.start < span.end && s.end >= span.end;
    });
    if (other != merged.end()) {
      std::size_t end = other->start;
      while (end > span.start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
      span.end = end;
      if (span.end <= span.start) continue;
    }
    add_personal_span(raw, merged, span.start, span.end, span.kind);
  }
}

Spans run_detectors(std::string_view text, Spans& raw) {
  Spans merged;
  find_plain_secrets(text, raw, merged);
  find_read_credentials(text, raw, merged);
  find_guarded_keys(text, raw, merged);
  find_long_runs(text, raw, merged);
  find_labelled_keys(text, raw, merged);
  find_invitation_codes(text, raw, merged);
  find_named_secrets(text, raw, merged);
  find_emails(text, raw, merged);
  find_accounts(text, raw, merged);
  find_cards(text, raw, merged);
  const AddressLists addresses = find_address_lists(address_reading(text));
  add_ranges(addresses.streets, SpanKind::address, raw, merged);
  add_ranges(addresses.postcodes, SpanKind::address, raw, merged);
  find_phones(text, raw, merged);
  add_ranges(addresses.towns, addresses.streets.empty() ? SpanKind::locality : SpanKind::address, raw, merged);
  add_mended_hits(text, raw, merged);
  return finished(text, std::move(merged));
}

// Whether an account number cut short fits its country's layout as far as
// it shows; one as long as the whole number has failed its check.
bool account_start_fits(std::string_view compact) {
  const std::string places = account_places(compact.substr(0, 2));
  if (places.empty() || compact.size() >= places.size() + 4) return false;
  for (std::size_t at = 4; at < compact.size(); ++at) {
    if (places[at - 4] == 'n' && !is_ascii_digit(compact[at])) return false;
    if (places[at - 4] == 'a' && !is_ascii_upper(compact[at])) return false;
  }
  return true;
}

std::optional<PersonalSpan> cut_value(std::string_view text) {
  if (count_digits(text) == 0) return std::nullopt;
  auto group = [&](const Pattern& pattern) -> std::optional<Range> {
    auto match = pattern.find(text);
    if (!match) return std::nullopt;
    return match->group(1);
  };
  // An account number's shape comes first: its digit groups are no card's.
  if (auto account = group(cut_account_pattern())) {
    std::string compact;
    for (char c : account->of(text)) {
      if (c != ' ' && c != '-') compact.push_back(c);
    }
    if (account_country(compact) && account_start_fits(compact)) {
      return PersonalSpan{account->start, account->end, SpanKind::iban};
    }
  } else if (auto card = group(cut_card_pattern())) {
    return PersonalSpan{card->start, card->end, SpanKind::card};
  }
  if (auto street = group(cut_street_pattern())) return PersonalSpan{street->start, street->end, SpanKind::address};
  return std::nullopt;
}

enum class Kept { merged, raw };

Spans spans_of(std::string_view source, Kept kept) {
  auto folded = fold_for_detectors(source);
  Spans raw;
  Spans merged = find_personal_text(folded ? std::string_view(folded->text) : source, raw);
  Spans spans = kept == Kept::raw ? std::move(raw) : std::move(merged);
  if (folded) {
    for (PersonalSpan& span : spans) {
      span.start = folded->source_offsets[span.start];
      span.end = folded->source_offsets[span.end];
    }
  }
  return spans;
}

}  // namespace

void add_personal_span(Spans& raw, Spans& merged, std::size_t start, std::size_t end, SpanKind kind) {
  raw.push_back({start, end, kind});
  const Range added{start, end};
  auto overlapping = [&](const PersonalSpan& s) { return overlaps(Range{s.start, s.end}, added); };
  const auto first = std::find_if(merged.begin(), merged.end(), overlapping);
  if (first == merged.end()) {
    merged.push_back({start, end, kind});
    return;
  }
  if (kind != SpanKind::secret) return;
  if (std::any_of(merged.begin(), merged.end(),
                  [&](const PersonalSpan& s) { return overlapping(s) && s.kind != SpanKind::secret; })) {
    return;
  }
  std::size_t joined_start = start, joined_end = end;
  std::erase_if(merged, [&](const PersonalSpan& s) {
    if (!overlapping(s)) return false;
    joined_start = std::min<std::size_t>(joined_start, s.start);
    joined_end = std::max<std::size_t>(joined_end, s.end);
    return true;
  });
  merged.push_back({joined_start, joined_end, SpanKind::secret});
}

unsigned luhn_sum(std::string_view digits) {
  // Entry 10a + b: a doubled (less 9 above 9) plus b, for the pair "ab"
  // whose b stands an odd number of places from the right.
  static constexpr auto kPairs = [] {
    std::array<unsigned char, 100> table{};
    for (unsigned a = 0; a < 10; ++a) {
      for (unsigned b = 0; b < 10; ++b) {
        const unsigned doubled = 2 * a > 9 ? 2 * a - 9 : 2 * a;
        table[10 * a + b] = static_cast<unsigned char>(doubled + b);
      }
    }
    return table;
  }();
  unsigned sum = 0;
  std::size_t end = digits.size();
  for (; end >= 2; end -= 2) {
    const auto a = static_cast<unsigned>(digits[end - 2] - '0');
    const auto b = static_cast<unsigned>(digits[end - 1] - '0');
    sum += kPairs[10 * a + b];
  }
  if (end == 1) sum += static_cast<unsigned>(digits[0] - '0');
  return sum;
}

Spans find_personal_text(std::string_view text, Spans& raw) {
  const std::size_t kept = raw.size();
  const PersonalSpan whole{0, text.size(), SpanKind::secret};
  if (!is_valid_utf8(text)) {
    raw.push_back(whole);
    return {whole};
  }
  try {
    return run_detectors(text, raw);
  } catch (const SearchFailed&) {
    // Half a pass could let a secret through; the whole text is blurred.
    raw.resize(kept);
    raw.push_back(whole);
    return {whole};
  }
}

}  // namespace recorder::masking::pii

namespace recorder::masking {

records::MarkKind mark_kind_of(SpanKind kind) {
  switch (kind) {
    case SpanKind::email:
      return records::MarkKind::email;
    case SpanKind::phone:
      return records::MarkKind::phone;
    case SpanKind::card:
      return records::MarkKind::card;
    case SpanKind::iban:
      return records::MarkKind::iban;
    case SpanKind::secret:
      return records::MarkKind::secret;
    case SpanKind::address:
    case SpanKind::locality:
      break;
  }
  return records::MarkKind::address;
}

std::vector<PersonalSpan> find_personal_spans(std::string_view text) { return pii::spans_of(text, pii::Kept::merged); }

std::vector<PersonalSpan> find_raw_spans(std::string_view text) { return pii::spans_of(text, pii::Kept::raw); }

std::vector<PersonalSpan> find_cut_spans(std::string_view text, std::span<const PersonalSpan> found) {
  if (!pii::is_valid_utf8(text)) return {};
  auto folded = pii::fold_for_detectors(text);
  std::optional<PersonalSpan> cut;
  try {
    cut = pii::cut_value(folded ? std::string_view(folded->text) : text);
  } catch (const pii::SearchFailed&) {
    return {};  // the line's own pass already failed closed
  }
  if (!cut) return {};
  if (folded) {
    cut->start = folded->source_offsets[cut->start];
    cut->end = folded->source_offsets[cut->end];
  }
  const bool taken = std::any_of(found.begin(), found.end(),
                                 [&](const PersonalSpan& s) { return s.start < cut->end && cut->start < s.end; });
  if (taken) return {};
  return {*cut};
}

std::vector<SpanRange> personal_span_ranges(std::string_view text) {
  std::vector<SpanRange> ranges;
  for (const PersonalSpan& span : find_personal_spans(text)) ranges.push_back({span.start, span.end});
  return ranges;
}

bool texts_hold_kind(std::optional<std::string_view> first, std::span<const std::string> texts, SpanKind kind) {
  auto holds = [kind](std::string_view text) {
    const auto spans = find_personal_spans(text);
    return std::any_of(spans.begin(), spans.end(), [kind](const PersonalSpan& s) { return s.kind == kind; });
  };
  if (first && holds(*first)) return true;
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) { return holds(text); });
}

}  // namespace recorder::masking

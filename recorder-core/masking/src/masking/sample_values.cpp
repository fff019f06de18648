#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "contracts/measures.hpp"
#include "masking/frame_text.hpp"
#include "masking/sample_text.hpp"
#include "recorder/masking/sample_register.hpp"
#include "recorder/records/tables/sample_table.hpp"
#include "recorder/records/text/case.hpp"

namespace recorder::masking {

namespace samples {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

std::string overlay(std::string_view text, std::string_view made, bool (*replaced)(char)) {
  std::string out;
  std::size_t next = 0;
  for (char c : text) {
    if (!replaced(c)) {
      out += c;
    } else if (next < made.size()) {
      out += made[next++];
    }
  }
  return out;
}

}  // namespace

std::string keep_ascii_digits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_digit(c)) out += c;
  }
  return out;
}

std::string compact_iban_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_alnum(c)) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return out;
}

std::string overlay_digits(std::string_view text, std::string_view made) { return overlay(text, made, is_digit); }
std::string overlay_alphanumerics(std::string_view text, std::string_view made) {
  return overlay(text, made, is_alnum);
}

std::string shape_iban_body(std::string_view body, std::string_view digits) {
  std::string out(body.size(), '0');
  const auto n = static_cast<std::int64_t>(body.size());
  const auto m = static_cast<std::int64_t>(digits.size());
  for (std::int64_t j = 0; j < n; ++j) {
    const char c = body[static_cast<std::size_t>(j)];
    if (c >= 'A' && c <= 'Z') {
      out[static_cast<std::size_t>(j)] = 'X';
    } else if (m - n + j >= 0) {
      out[static_cast<std::size_t>(j)] = digits[static_cast<std::size_t>(m - n + j)];
    }
  }
  return out;
}

void digit_run(std::uint32_t start, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('0' + (start + i) % 10);
}

bool lowercase_keeps_char(std::u32string_view lower, char32_t c) { return lower.size() == 1 && lower[0] == c; }

}  // namespace samples

namespace {

using records::MarkKind;
using namespace samples;

std::string upper_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::int32_t utf16_length(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))).length();
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool in_space = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = text::detail::next_scalar(text, at);
    if (text::detail::is_white_space(c)) {
      in_space = true;
      continue;
    }
    if (in_space) out += ' ';
    in_space = false;
    out.append(text.substr(start, at - start));
  }
  return out;
}

bool in_table(MarkKind kind) {
  const auto& kinds = tables::sample_table().kinds;
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

std::uint32_t first_digit(std::uint32_t number) { return number % 9 + 1; }

std::string sample_email(std::string_view detected, std::uint32_t number) {
  const tables::SampleTable& table = tables::sample_table();
  std::string value =
      number < table.emails.size() ? table.emails[number] : "user" + std::to_string(std::uint64_t{number} + 1);
  value += '@';
  value += table.emailDomain;
  if (upper_case(detected) == detected && text::full_lower_case(detected) != detected) value = upper_case(value);
  return value;
}

std::string sample_phone(std::string_view detected, std::uint32_t number) {
  const bool plus = contracts::trim_web_whitespace(detected).starts_with('+');
  bool in_country = plus;
  int country = 0;
  std::size_t seen = 0;
  std::uint32_t made = 0;
  const std::uint32_t first = first_digit(number);
  std::string out;
  for (char c : detected) {
    if (c < '0' || c > '9') {
      out += c;
      if (country >= 1) in_country = false;
      continue;
    }
    if (in_country && country < 3) {
      out += c;
      ++country;
    } else if (seen == 0 && !plus && c == '0') {
      out += c;
      in_country = false;
    } else {
      out += static_cast<char>('0' + (first + made) % 10);
      ++made;
      in_country = false;
    }
    ++seen;
  }
  return out;
}

std::string sample_card(std::string_view detected, std::uint32_t number) {
  const std::size_t n = keep_ascii_digits(detected).size();
  if (n < 2) return std::string(detected);
  const auto& cards = tables::sample_table().cards;
  std::string digits;
  if (auto it = cards.find(std::to_string(n)); it != cards.end() && !it->second.empty()) {
    digits = it->second[number % it->second.size()];
  } else {
    digits = "4" + std::string(n - 2, '2');
    unsigned sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      unsigned d = static_cast<unsigned>(digits[digits.size() - 1 - i] - '0');
      if (i % 2 == 0) {
        d *= 2;
        if (d > 9) d -= 9;
      }
      sum += d;
    }
    digits += static_cast<char>('0' + (10 - sum % 10) % 10);
  }
  return overlay_digits(detected, digits);
}

unsigned mod97(std::string_view text) {
  unsigned rem = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      rem = (rem * 10 + static_cast<unsigned>(c - '0')) % 97;
    } else {
      rem = (rem * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97;
    }
  }
  return rem;
}

std::string sample_iban(std::string_view detected, std::uint32_t number) {
  const std::string compact = compact_iban_text(detected);
  if (compact.size() < 5) return std::string(detected);
  const std::string country = compact.substr(0, 2);
  const auto& ibans = tables::sample_table().ibans;
  std::string account;
  if (auto it = ibans.find(country); number == 0 && it != ibans.end() && it->second.size() == compact.size()) {
    account = it->second;
  } else {
    const std::string body = shape_iban_body(compact.substr(4), std::to_string(std::uint64_t{number} + 1));
    const unsigned check = 98 - mod97(body + country + "00");
    account = country + static_cast<char>('0' + check / 10) + static_cast<char>('0' + check % 10) + body;
  }
  return overlay_alphanumerics(detected, account);
}

enum class RunClass { digits, letters, other };

RunClass class_of(char32_t c) {
  if (c >= '0' && c <= '9') return RunClass::digits;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return RunClass::letters;
  return RunClass::other;
}

std::string sample_address(std::string_view detected, std::uint32_t number) {
  const tables::SampleTable& table = tables::sample_table();
  const std::uint32_t first = first_digit(number);
  std::string out;
  std::size_t words = 0;
  std::optional<RunClass> previous;
  for (std::size_t at = 0; at < detected.size();) {
    const std::size_t start = at;
    std::size_t end = at;
    const RunClass kind = class_of(text::detail::next_scalar(detected, end));
    for (at = end; at < detected.size();) {
      std::size_t next = at;
      if (class_of(text::detail::next_scalar(detected, next)) != kind) break;
      at = next;
    }
    const std::string_view run = detected.substr(start, at - start);
    const std::optional<RunClass> before = previous;
    previous = kind;
    if (kind == RunClass::other) {
      out += run;
      continue;
    }
    if (kind == RunClass::digits) {
      digit_run(first, run.size(), out);
      continue;
    }
    const std::vector<char32_t> chars = frame::scalars_of(run);
    const std::string lower = text::full_lower_case(run);
    const std::string upper = upper_case(run);
    const bool capitals = upper == run && lower != run;
    const bool keep = (before == RunClass::digits && chars.size() == 1) ||
                      std::find(table.keepWords.begin(), table.keepWords.end(), lower) != table.keepWords.end() ||
                      (utf16_length(run) <= 2 && capitals);
    if (keep) {
      out += run;
      continue;
    }
    const bool cyrillic = std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c >= 0x400 && c <= 0x4FF; });
    const auto& list = cyrillic ? table.addressWordsCyrillic : table.addressWords;
    std::string word = list.empty() ? std::string() : list[words % list.size()];
    ++words;
    for (const std::string& suffix : table.keepSuffixes) {
      if (!(utf16_length(suffix) < utf16_length(lower)) || !lower.ends_with(suffix)) continue;
      const std::size_t count = frame::scalar_count(suffix);
      std::size_t from = run.size();
      for (std::size_t i = 0; i < count && from > 0; ++i) from = pii::previous_start(run, from);
      word += run.substr(from);
      break;
    }
    std::size_t first_end = 0;
    text::detail::next_scalar(run, first_end);
    const std::vector<char32_t> first_lower = frame::scalars_of(text::full_lower_case(run.substr(0, first_end)));
    if (utf16_length(run) >= 2 && capitals) {
      word = upper_case(word);
    } else if (chars[0] > 0xFFFF ||
               lowercase_keeps_char(std::u32string_view(first_lower.data(), first_lower.size()), chars[0])) {
      word = text::full_lower_case(word);
    }
    out += word;
  }
  return out;
}

}  // namespace

std::optional<SampleKind> sample_kind_of(records::MarkKind kind) {
  switch (kind) {
    case MarkKind::email: return SampleKind::email;
    case MarkKind::phone: return SampleKind::phone;
    case MarkKind::card: return SampleKind::card;
    case MarkKind::iban: return SampleKind::iban;
    case MarkKind::address: return SampleKind::address;
    default: return std::nullopt;
  }
}

std::string normalise_sample_value(SampleKind kind, std::string_view detected) {
  switch (kind) {
    case SampleKind::email: return text::full_lower_case(frame::trim(detected));
    case SampleKind::phone:
    case SampleKind::card: return keep_ascii_digits(detected);
    case SampleKind::iban: return compact_iban_text(detected);
    case SampleKind::address: return text::full_lower_case(collapse_white_space(detected));
  }
  return std::string(detected);
}

std::uint32_t number_sample_value(SampleMap& map, SampleKind kind, std::string_view detected) {
  SampleNumbers& numbers = map.kinds[static_cast<std::uint8_t>(kind)];
  const auto count = static_cast<std::uint32_t>(numbers.size());
  return numbers.try_emplace(normalise_sample_value(kind, detected), count).first->second;
}

std::uint32_t sample_count(const SampleMap& map, SampleKind kind) {
  const auto it = map.kinds.find(static_cast<std::uint8_t>(kind));
  return it == map.kinds.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
}

void withdraw_sample_numbers(SampleMap& map, SampleKind kind, std::uint32_t from) {
  const auto it = map.kinds.find(static_cast<std::uint8_t>(kind));
  if (it == map.kinds.end()) return;
  std::erase_if(it->second, [from](const auto& entry) { return entry.second >= from; });
}

std::optional<std::string> make_sample_value(records::MarkKind kind, std::string_view detected,
                                             std::uint32_t number) {
  if (!sample_kind_of(kind) || !in_table(kind)) return std::nullopt;
  switch (kind) {
    case MarkKind::email: return sample_email(detected, number);
    case MarkKind::phone: return sample_phone(detected, number);
    case MarkKind::card: return sample_card(detected, number);
    case MarkKind::iban: return sample_iban(detected, number);
    default: return sample_address(detected, number);
  }
}

}  // namespace recorder::masking

#include "masking/readings.hpp"

#include <algorithm>

#include "masking/chars.hpp"

namespace recorder::masking::pii {

namespace {

// Bytes of an address's local part or domain; the bytes of letters beyond
// ASCII count as well.
bool address_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_' || c == '%' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool local_byte(char c) { return address_byte(c) || c == '.' || c == '+'; }

bool lower_or_digit(char c) { return is_ascii_lower(c) || is_ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80; }

// Whether what starts at `from` can be the next part of a domain: a last
// part of two to four letters or digits ("de", "info"), or any part that
// another dot follows; a word of a sentence after the address is neither.
bool domain_part_follows(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && address_byte(text[end])) ++end;
  const std::size_t length = end - from;
  if (end < text.size() && text[end] == '.' && end + 1 < text.size() && address_byte(text[end + 1])) return length > 0;
  return length >= 2 && length <= 4;
}

// Whether a domain with a dot starts at `from`: "host.de", "host. de",
// "host .de".
bool dotted_domain_follows(std::string_view text, std::size_t from) {
  std::size_t k = from;
  while (k < text.size() && address_byte(text[k])) ++k;
  if (k == from || k >= text.size()) return false;
  if (text[k] == '.' && k + 1 < text.size() && address_byte(text[k + 1])) return true;
  if (text[k] == '.' && k + 2 < text.size() && text[k + 1] == ' ' && lower_or_digit(text[k + 2])) {
    return domain_part_follows(text, k + 2);
  }
  if (text[k] == ' ' && k + 2 < text.size() && text[k + 1] == '.' && lower_or_digit(text[k + 2])) {
    return domain_part_follows(text, k + 2);
  }
  return false;
}

// Marks the spaces of one e-mail address round the "@" at `at`.
void mark_address_spaces(std::string_view text, std::size_t at, std::vector<bool>& dropped) {
  const std::size_t n = text.size();
  std::size_t right = at + 1;
  const bool spaced_after = right + 1 < n && text[right] == ' ' && address_byte(text[right + 1]);
  // Only an "@" with a dotted domain after it is taken for an address's.
  if (!dotted_domain_follows(text, spaced_after ? right + 1 : right)) return;
  // "name @host", "name@ host".
  if (at >= 2 && text[at - 1] == ' ' && local_byte(text[at - 2])) dropped[at - 1] = true;
  if (spaced_after) dropped[right++] = true;
  // The domain: "host. de", "host .de", the space only before a small
  // letter or a digit, so a sentence after the address stays apart.
  for (int mended = 0; right < n && mended < 3;) {
    while (right < n && (address_byte(text[right]) || text[right] == '.')) {
      if (text[right] == '.' && right + 2 < n && text[right + 1] == ' ' && lower_or_digit(text[right + 2]) &&
          right > at + 1 && address_byte(text[right - 1]) && domain_part_follows(text, right + 2)) {
        dropped[right + 1] = true;
        ++mended;
        right += 2;
        continue;
      }
      ++right;
    }
    if (right + 2 < n && text[right] == ' ' && text[right + 1] == '.' && lower_or_digit(text[right + 2]) &&
        domain_part_follows(text, right + 2)) {
      dropped[right] = true;
      ++mended;
      ++right;
      continue;
    }
    break;
  }
  // The local part: "user+ tag@", "first. last@".
  std::size_t left = at;
  if (left >= 1 && dropped[left - 1]) --left;
  for (int mended = 0; left > 0 && mended < 2;) {
    while (left > 0 && local_byte(text[left - 1])) --left;
    if (left >= 2 && text[left - 1] == ' ' && (text[left - 2] == '.' || text[left - 2] == '+') && left < at &&
        left >= 3 && address_byte(text[left - 3])) {
      dropped[left - 1] = true;
      ++mended;
      --left;
      continue;
    }
    break;
  }
}

// Marks the spaces of URL credentials read as "https:// user: secret@ host".
void mark_credential_spaces(std::string_view text, std::size_t scheme_end, std::vector<bool>& dropped) {
  const std::size_t n = text.size();
  std::size_t from = scheme_end;  // just after "://"
  const std::size_t at = text.find('@', from);
  if (at == std::string_view::npos || at - from > 120) return;
  const std::string_view stretch = text.substr(from, at - from);
  if (std::count(stretch.begin(), stretch.end(), ':') != 1 || stretch.find('/') != std::string_view::npos) return;
  std::vector<std::size_t> spaces;
  for (std::size_t i = from; i < at; ++i) {
    if (text[i] != ' ') continue;
    // Only single spaces next to the scheme, the colon or the "@".
    const bool next_to_mark = i == from || text[i - 1] == ':' || (i + 1 < n && (text[i + 1] == ':' || text[i + 1] == '@'));
    if (!next_to_mark || (i + 1 < n && text[i + 1] == ' ')) return;
    spaces.push_back(i);
  }
  if (spaces.empty() || spaces.size() > 3) return;
  for (std::size_t i : spaces) dropped[i] = true;
  if (at + 2 < n && text[at + 1] == ' ' && address_byte(text[at + 2])) dropped[at + 1] = true;
}

}  // namespace

std::optional<MendedText> close_read_spaces(std::string_view text) {
  if (text.find('@') == std::string_view::npos) return std::nullopt;
  std::vector<bool> dropped(text.size(), false);
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    mark_address_spaces(text, at, dropped);
  }
  for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
    mark_credential_spaces(text, at + 3, dropped);
  }
  if (std::find(dropped.begin(), dropped.end(), true) == dropped.end()) return std::nullopt;
  MendedText mended;
  mended.text.reserve(text.size());
  mended.source_offsets.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (dropped[i]) continue;
    mended.text.push_back(text[i]);
    mended.source_offsets.push_back(i);
  }
  mended.source_offsets.push_back(text.size());
  return mended;
}

std::optional<std::string> mend_read_labels(std::string_view text) {
  std::string out(text);
  bool changed = false;
  for (std::size_t end = 0; end < text.size(); ++end) {
    if (text[end] != ':' && text[end] != '=') continue;
    // Back over spaces and a quote to the name.
    std::size_t stop = end;
    while (stop > 0 && (text[stop - 1] == ' ' || text[stop - 1] == '\t')) --stop;
    if (stop > 0 && (text[stop - 1] == '"' || text[stop - 1] == '\'')) --stop;
    std::size_t start = stop;
    while (start > 0 && (is_ascii_letter(text[start - 1]) || is_ascii_digit(text[start - 1]) ||
                         text[start - 1] == '_' || text[start - 1] == '-' || text[start - 1] == '.')) {
      --start;
    }
    const std::string_view name = text.substr(start, stop - start);
    const auto letters = std::count_if(name.begin(), name.end(), [](char c) { return is_ascii_letter(c); });
    if (letters < 2) continue;
    for (std::size_t i = start; i < stop; ++i) {
      const char c = text[i];
      if (c != '0' && c != '1' && c != 'l') continue;
      const char previous = i > start ? text[i - 1] : '\0';
      const char next = i + 1 < stop ? text[i + 1] : '\0';
      // Only a character with a letter beside it ("PASSW0RD", "AP1_KEY",
      // "t0ken"), in the case of its neighbours; a small l only among
      // capitals ("APl_KEY"), where no word has one.
      if (!is_ascii_letter(previous) && !is_ascii_letter(next)) continue;
      const bool small = is_ascii_lower(previous) || is_ascii_lower(next);
      if (c == 'l') {
        if (small || !(is_ascii_upper(previous) || previous == '_') || !(is_ascii_upper(next) || next == '_')) continue;
        out[i] = 'I';
      } else {
        out[i] = c == '0' ? (small ? 'o' : 'O') : (small ? 'i' : 'I');
      }
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace recorder::masking::pii

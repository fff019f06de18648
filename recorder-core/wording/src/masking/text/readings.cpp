#include "masking/text/readings.hpp"

#include <algorithm>

#include "recorder/wording/masking/text/catalogue.hpp"
#include "recorder/wording/masking/text/chars.hpp"
#include "recorder/wording/masking/text/text_shapes.hpp"

namespace recorder::masking::pii {

namespace {

// The text without the bytes marked dropped, each byte kept traced to its
// place.
MendedText without_dropped(std::string_view text, const std::vector<bool>& dropped) {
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
  // Only an "@" with a dotted domain after it is taken for an address's;
  // "@ejem plo.es" is one whose first part a space cut in two.
  const std::size_t domain = spaced_after ? right + 1 : right;
  if (!dotted_domain_follows(text, domain)) {
    std::size_t k = domain;
    while (k < n && address_byte(text[k])) ++k;
    if (k - domain < 2 || k + 1 >= n || text[k] != ' ' || !is_ascii_lower(text[k + 1])) return;
    std::size_t part_end = k + 1;
    while (part_end < n && address_byte(text[part_end])) ++part_end;
    if (part_end >= n || text[part_end] != '.' || !dotted_domain_follows(text, k + 1)) return;
    dropped[k] = true;
  }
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
  // The local part: "user+ tag@", "first. last@", "first_ last@",
  // "first _last@", and
  // "lucia_garcia 23@", digits cut off a name that already shows it is one.
  std::size_t left = at;
  if (left >= 1 && dropped[left - 1]) --left;
  const std::size_t last_part_end = left;
  for (int mended = 0; left > 0 && mended < 2;) {
    while (left > 0 && local_byte(text[left - 1])) --left;
    if (left < 3 || text[left - 1] != ' ' || left >= at || !address_byte(text[left - 3])) break;
    auto is_joint = [](char c) { return c == '.' || c == '+' || c == '_' || c == '-'; };
    // "first. last@" and "first _last@": the joint on either side of the space.
    const char joint = text[left - 2];
    bool joined = is_joint(joint) || (is_joint(text[left]) && local_byte(joint) && left + 1 < at);
    if (!joined && mended == 0 && last_part_end - left <= 4 && local_byte(joint)) {
      const bool digits = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(left),
                                      text.begin() + static_cast<std::ptrdiff_t>(last_part_end), is_ascii_digit);
      std::size_t word = left - 1;
      while (word > 0 && local_byte(text[word - 1])) --word;
      const std::string_view before = text.substr(word, left - 1 - word);
      // "sofia.ruiz+new s@": a letter or two cut off a tag's word.
      const bool tagged = before.find('+') != std::string_view::npos && last_part_end - left <= 2;
      joined = (digits && before.find_first_of("._") != std::string_view::npos) || tagged;
    }
    if (!joined) break;
    dropped[left - 1] = true;
    ++mended;
    --left;
  }
}

// Marks the spaces of URL credentials read as "https:// user: secret@ host";
// false when no credentials follow the scheme.
bool mark_credential_spaces(std::string_view text, std::size_t scheme_end, std::vector<bool>& dropped) {
  const std::size_t n = text.size();
  std::size_t from = scheme_end;  // just after "://"
  const std::size_t at = text.find('@', from);
  if (at == std::string_view::npos || at - from > 120) return false;
  const std::string_view stretch = text.substr(from, at - from);
  if (std::count(stretch.begin(), stretch.end(), ':') != 1 || stretch.find('/') != std::string_view::npos) {
    return false;
  }
  std::vector<std::size_t> spaces;
  for (std::size_t i = from; i < at; ++i) {
    if (text[i] != ' ') continue;
    // Only single spaces next to the scheme, the colon or the "@", or after
    // a dot, dash or underscore of the name or password.
    const bool next_to_mark = i == from || text[i - 1] == ':' || text[i - 1] == '.' || text[i - 1] == '-' ||
                              text[i - 1] == '_' || (i + 1 < n && (text[i + 1] == ':' || text[i + 1] == '@'));
    if (!next_to_mark || (i + 1 < n && text[i + 1] == ' ')) return false;
    spaces.push_back(i);
  }
  if (spaces.size() > 3) return false;
  for (std::size_t i : spaces) dropped[i] = true;
  if (at + 2 < n && text[at + 1] == ' ' && address_byte(text[at + 2])) dropped[at + 1] = true;
  return true;
}

}  // namespace

std::optional<MendedText> close_read_spaces(std::string_view text) {
  if (text.find('@') == std::string_view::npos) return std::nullopt;
  std::vector<bool> dropped(text.size(), false);
  for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    // "ruiz@)example.com": a bracket a reader put after the at sign.
    if (at + 2 < text.size() && (text[at + 1] == ')' || text[at + 1] == ']') && at > 0 && local_byte(text[at - 1]) &&
        dotted_domain_follows(text, at + 2)) {
      dropped[at + 1] = true;
    }
    mark_address_spaces(text, at, dropped);
  }
  for (std::size_t at = text.find("//"); at != std::string_view::npos; at = text.find("//", at + 2)) {
    // "postgres://" and, read with a space, "postgres: //"; that space is
    // closed only where credentials follow.
    const bool spaced = at >= 3 && text[at - 1] == ' ' && text[at - 2] == ':' && is_ascii_letter(text[at - 3]);
    if (!spaced && !(at >= 2 && text[at - 1] == ':' && is_ascii_letter(text[at - 2]))) continue;
    if (mark_credential_spaces(text, at + 2, dropped) && spaced) dropped[at - 1] = true;
  }
  if (std::find(dropped.begin(), dropped.end(), true) == dropped.end()) return std::nullopt;
  return without_dropped(text, dropped);
}

std::optional<MendedText> close_authorization_spaces(std::string_view text) {
  auto value_byte = [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '/' || c == '=' || c == '.' || c == '_' ||
           c == '~' || c == '-';
  };
  std::vector<bool> dropped(text.size(), false);
  bool any = false;
  for (std::string_view scheme : {std::string_view("bearer"), std::string_view("basic")}) {
    for (std::size_t at = 0; at + scheme.size() < text.size(); ++at) {
      if (at > 0 && is_ascii_letter(text[at - 1])) continue;
      bool same = true;
      for (std::size_t i = 0; i < scheme.size() && same; ++i) same = ascii_lower(text[at + i]) == scheme[i];
      if (!same || text[at + scheme.size()] != ' ') continue;
      std::size_t k = at + scheme.size();
      while (k < text.size() && text[k] == ' ') ++k;
      std::vector<std::size_t> spaces;
      while (true) {
        const std::size_t piece = k;
        while (k < text.size() && value_byte(text[k])) ++k;
        if (k == piece) break;
        if (k + 1 < text.size() && text[k] == ' ' && value_byte(text[k + 1]) && spaces.size() < 3) {
          spaces.push_back(k++);
          continue;
        }
        break;
      }
      const bool ends = trim_start(text.substr(k)).empty() || text[k] == '"' || text[k] == '\'';
      if (spaces.empty() || !ends) continue;
      for (std::size_t at_space : spaces) dropped[at_space] = true;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return without_dropped(text, dropped);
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
      // capitals ("APl_KEY"), or after two at the name's end ("cleAPl"),
      // where no word has one.
      if (!is_ascii_letter(previous) && !is_ascii_letter(next)) continue;
      const bool small = is_ascii_lower(previous) || is_ascii_lower(next);
      if (c == 'l') {
        const bool last_of_capitals = next == '\0' && i >= start + 2 && is_ascii_upper(text[i - 2]);
        if (small || !(is_ascii_upper(previous) || previous == '_') ||
            !(is_ascii_upper(next) || next == '_' || last_of_capitals)) {
          continue;
        }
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

namespace recorder::masking::pii {

namespace {

// The vendors' published key prefixes that the key forms begin with, the
// program's own first.
constexpr std::string_view kKeyPrefixes[] = {
    kOwnTokenPrefix, "AKIA",     "ASIA",    "AIza",    "GOCSPX-", "github_pat_", "ghp_",    "gho_",    "ghu_",
    "ghs_",          "ghr_",     "glpat-",  "xoxa-",   "xoxb-",   "xoxp-",       "xoxo-",   "xoxs-",   "xoxr-",
    "sk-",           "sk_live_", "sk_test_", "rk_live_", "rk_test_", "pk_live_",   "pk_test_", "whsec_", "hf_",
    "npm_",          "shpat_",   "shpca_",  "shppa_",  "shpss_",  "SG.",         "dop_v1_", "pypi-",   "sntrys_",
    "sntryu_",       "gsk_",
};

// A key's prefix against what was read: the same character, or one a
// reader gives for it (0 for O, 1, l, i or | for I and the other way round).
bool reads_as(char read, char meant) {
  if (read == meant) return true;
  auto group = [](char c) {
    if (c == '0' || c == 'O' || c == 'o') return 1;
    if (c == '1' || c == 'I' || c == 'l' || c == 'i' || c == '|') return 2;
    return 0;
  };
  return group(read) != 0 && group(read) == group(meant);
}

// The lengths of what follows a prefix in keys of a fixed length: a key
// that falls short of them by the word after a space was cut by the reader.
struct KeyLength {
  std::string_view prefix;
  std::size_t length, other_length;
};
constexpr KeyLength kKeyLengths[] = {
    {"ghp_", 36, 36},     {"gho_", 36, 36},     {"ghu_", 36, 36},     {"ghs_", 36, 36},     {"ghr_", 36, 36},
    {"npm_", 36, 36},     {"sk_live_", 24, 99}, {"sk_test_", 24, 99}, {"rk_live_", 24, 99}, {"rk_test_", 24, 99},
    {"pk_live_", 24, 99}, {"pk_test_", 24, 99}, {"AKIA", 16, 16},     {"ASIA", 16, 16},
};

// Whether a key after `prefix` with `body` characters is one of its fixed
// lengths with `more` characters, and not already without them.
bool completes_key(std::string_view prefix, std::size_t body, std::size_t more) {
  const auto known = std::find_if(std::begin(kKeyLengths), std::end(kKeyLengths),
                                  [&](const KeyLength& k) { return k.prefix == prefix; });
  if (known == std::end(kKeyLengths) || body == known->length || body == known->other_length) return false;
  return body + more == known->length || body + more == known->other_length;
}

bool key_byte(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-' || c == '.'; }

// Whether the keys' forms take the text from its start.
bool key_at_start(std::string_view text) { return key_patterns().find_at(text, 0, true).has_value(); }

}  // namespace

std::optional<MendedText> mend_read_keys(std::string_view text) {
  std::optional<MendedText> mended;
  const std::size_t n = text.size();
  for (std::size_t start = 0; start < n;) {
    if (start > 0 && !is_white_space(static_cast<unsigned char>(text[start - 1])) && text[start - 1] != '=' &&
        text[start - 1] != ':' && text[start - 1] != '"' && text[start - 1] != '\'') {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < n && key_byte(text[end])) ++end;
    const std::string_view chunk = text.substr(start, end - start);
    // "ghp UYog…": a prefix whose last underscore was read as a space.
    const bool spaced = end + 1 < n && text[end] == ' ' && key_byte(text[end + 1]);
    // The first `length` characters of the chunk read as the prefix's.
    auto reads_as_prefix = [&](std::string_view p, std::size_t length) {
      for (std::size_t i = 0; i < length; ++i) {
        if (!reads_as(chunk[i], p[i])) return false;
      }
      return true;
    };
    const auto spaced_prefix = std::find_if(std::begin(kKeyPrefixes), std::end(kKeyPrefixes), [&](std::string_view p) {
      return spaced && p.ends_with('_') && chunk.size() + 1 == p.size() && chunk.size() >= 2 &&
             reads_as_prefix(p, chunk.size());
    });
    // "AKIA WICQ…": a whole prefix the rest of its key is parted from.
    const auto whole_prefix = std::find_if(std::begin(kKeyPrefixes), std::end(kKeyPrefixes), [&](std::string_view p) {
      return spaced && !p.ends_with('_') && chunk.size() == p.size() && reads_as_prefix(p, p.size());
    });
    const auto short_prefix = spaced_prefix != std::end(kKeyPrefixes) ? spaced_prefix : whole_prefix;
    if (end - start < 8 && short_prefix == std::end(kKeyPrefixes)) {
      start = end + 1;
      continue;
    }
    const auto prefix = short_prefix != std::end(kKeyPrefixes)
                            ? short_prefix
                            : std::find_if(std::begin(kKeyPrefixes), std::end(kKeyPrefixes), [&](std::string_view p) {
                                return chunk.size() > p.size() && reads_as_prefix(p, p.size());
                              });
    if (prefix == std::end(kKeyPrefixes)) {
      start = end + 1;
      continue;
    }
    // The key as meant, and for each of its bytes the byte of the text.
    std::string key(*prefix);
    std::vector<std::size_t> from;
    for (std::size_t i = 0; i < prefix->size(); ++i) from.push_back(start + i);  // the space for a spaced prefix's _
    auto take = [&](std::size_t a, std::size_t b) {
      for (std::size_t i = a; i < b; ++i) {
        key.push_back(text[i]);
        from.push_back(i);
      }
    };
    take(start + prefix->size(), end);
    // Capitals only after these prefixes: a small letter there is a capital
    // read in the wrong case, when there are few of them.
    const bool capitals = *prefix == "AKIA" || *prefix == "ASIA";
    auto with_case_mended = [&](std::string k) {
      if (!capitals) return k;
      const auto small = std::count_if(k.begin() + 4, k.end(), is_ascii_lower);
      if (small == 0 || small > 3) return k;
      for (std::size_t i = 4; i < k.size(); ++i) k[i] = ascii_upper(k[i]);
      return k;
    };
    std::size_t last = end;
    for (int joins = 0; !key_at_start(with_case_mended(key)) && joins < 3; ++joins) {
      // The next word, after one space, joined on.
      if (last + 1 >= n || text[last] != ' ' || !key_byte(text[last + 1])) break;
      std::size_t next_end = last + 1;
      while (next_end < n && key_byte(text[next_end])) ++next_end;
      // "SG.abc… def…": the space stands where the second dot was.
      if (*prefix == "SG." && std::count(key.begin(), key.end(), '.') == 1 && key.back() != '.' &&
          text[last + 1] != '.') {
        key.push_back('.');
        from.push_back(last);
      }
      take(last + 1, next_end);
      last = next_end;
    }
    // "ghp_…rzrm WS": the last characters of a key of a fixed length after
    // a space, where they end the word and make it that length.
    if (key_at_start(with_case_mended(key)) && last + 1 < n && text[last] == ' ' && key_byte(text[last + 1])) {
      std::size_t next_end = last + 1;
      while (next_end < n && key_byte(text[next_end])) ++next_end;
      if (completes_key(*prefix, key.size() - prefix->size(), next_end - last - 1)) {
        take(last + 1, next_end);
        last = next_end;
      }
    }
    key = with_case_mended(std::move(key));
    auto match = key_patterns().find_at(key, 0, true);
    const bool changed = match && key.substr(0, match->end()) != text.substr(start, match->end());
    if (changed) {
      if (!mended) {
        mended.emplace();
        mended->text.assign(text);
        for (std::size_t i = 0; i <= n; ++i) mended->source_offsets.push_back(i);
      }
      // Spliced into the mended text in place of what was read, which only
      // ever shrinks (spaces closed) or stays as long.
      const std::size_t in_mended = mended->text.size() - (n - start);
      const std::size_t read_end = from[match->end() - 1] + 1;
      std::string rest(text.substr(read_end));
      std::vector<std::size_t> rest_at(mended->source_offsets.end() - static_cast<std::ptrdiff_t>(n - read_end + 1),
                                       mended->source_offsets.end());
      mended->text.resize(in_mended);
      mended->source_offsets.resize(in_mended);
      mended->text.append(key.substr(0, match->end()));
      mended->source_offsets.insert(mended->source_offsets.end(), from.begin(),
                                    from.begin() + static_cast<std::ptrdiff_t>(match->end()));
      mended->text.append(rest);
      mended->source_offsets.insert(mended->source_offsets.end(), rest_at.begin(), rest_at.end());
      start = read_end;
      continue;
    }
    start = end + 1;
  }
  return mended;
}

std::optional<MendedText> close_prefix_spaces(std::string_view text) {
  std::vector<bool> dropped(text.size(), false);
  bool any = false;
  for (std::string_view p : kKeyPrefixes) {
    const char last = p.back();
    if (p.size() < 3 || (last != '.' && last != '_' && last != '-')) continue;
    const std::string_view head = p.substr(0, p.size() - 1);
    for (std::size_t at = text.find(head); at != std::string_view::npos; at = text.find(head, at + 1)) {
      if (at > 0 && key_byte(text[at - 1])) continue;
      std::size_t k = at + head.size();
      const bool space_before = k < text.size() && text[k] == ' ';
      if (space_before) ++k;
      if (k >= text.size() || text[k] != last) continue;
      const std::size_t mark = k++;
      const bool space_after = k < text.size() && text[k] == ' ';
      if (space_after) ++k;
      if ((!space_before && !space_after) || k >= text.size() || !key_byte(text[k])) continue;
      if (space_before) dropped[mark - 1] = true;
      if (space_after) dropped[mark + 1] = true;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return without_dropped(text, dropped);
}

namespace {

// The plain letter of an accented Latin letter of Latin-1, or 0.
char plain_latin_letter(char32_t c) {
  // The multiplication and division signs have none.
  constexpr char kUpper[] = "AAAAAAACEEEEIIIIDNOOOOO-OUUUUY";  // U+00C0 to U+00DD
  constexpr char kLower[] = "aaaaaaaceeeeiiiidnooooo-ouuuuy";  // U+00E0 to U+00FD
  char plain = 0;
  if (c >= 0xC0 && c <= 0xDD) plain = kUpper[c - 0xC0];
  if (c >= 0xE0 && c <= 0xFD) plain = kLower[c - 0xE0];
  return is_ascii_letter(plain) ? plain : 0;
}

bool ascii_alphanumeric(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

}  // namespace

std::optional<MendedText> fold_letters_inside_runs(std::string_view text) {
  // The plain letter the byte at `at` begins, where it folds; else 0.
  auto folded_at = [&](std::size_t at) -> char {
    if (at == 0 || static_cast<unsigned char>(text[at]) < 0xC0 || !ascii_alphanumeric(text[at - 1])) return 0;
    std::size_t after = at;
    const char plain = plain_latin_letter(char_at(text, at, &after));
    return after == at + 2 && after < text.size() && ascii_alphanumeric(text[after]) ? plain : 0;
  };
  std::size_t first = 0;
  while (first < text.size() && folded_at(first) == 0) ++first;
  if (first == text.size()) return std::nullopt;
  MendedText mended;
  mended.text.reserve(text.size());
  mended.source_offsets.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char plain = at < first ? 0 : folded_at(at);
    mended.text.push_back(plain != 0 ? plain : text[at]);
    mended.source_offsets.push_back(at);
    if (plain != 0) ++at;  // the letter's second byte
  }
  mended.source_offsets.push_back(text.size());
  return mended;
}

}  // namespace recorder::masking::pii

namespace recorder::masking {

bool is_whole_fixed_key(std::string_view text) {
  const std::string_view t = pii::trim_end(pii::trim_start(text));
  for (const pii::KeyLength& k : pii::kKeyLengths) {
    if (!t.starts_with(k.prefix)) continue;
    const std::size_t body = t.size() - k.prefix.size();
    if (body != k.length && body != k.other_length) return false;
    const auto match = pii::key_patterns().find_at(t, 0, true);
    return match && match->end() == t.size();
  }
  return false;
}

}  // namespace recorder::masking

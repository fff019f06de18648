// The six secret rules: plain key and token forms, guarded key forms, long
// machine-made runs, labelled payment keys, invitation codes and named
// secrets. Letters, digits and case below are ASCII.

#include <algorithm>
#include <array>
#include <string>

#include "masking/text/detect.hpp"
#include "masking/text/filters.hpp"
#include "recorder/wording/masking/text/catalogue.hpp"
#include "recorder/wording/masking/text/chars.hpp"

namespace recorder::masking::pii {

namespace {

void add_secret(Spans& raw, Spans& merged, Range range) {
  add_personal_span(raw, merged, range.start, range.end, SpanKind::secret);
}

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool all_of_class(std::string_view text, bool (*test)(char)) { return std::all_of(text.begin(), text.end(), test); }

// ------------------------------------------------------------------- S3

// Whether a long run continues a host: a path after a domain ending, the
// last part of a numeric address, or a port.
bool follows_host(std::string_view text, Range run) {
  if (run.start == 0) return false;
  const std::string_view match = run.of(text);
  const std::string_view first = match.substr(0, match.find('/'));
  const char before = text[run.start - 1];
  if (before == '.') {
    if (first.size() >= 2 && first.size() <= 24 && all_of_class(first, is_ascii_letter)) return true;
    return first.size() >= 1 && first.size() <= 3 && all_of_class(first, is_ascii_digit);
  }
  return before == ':' && first.size() >= 1 && first.size() <= 5 && all_of_class(first, is_ascii_digit);
}

// ------------------------------------------------------------------- S6

constexpr std::array<std::string_view, 7> kSecretWords = {"key",    "secret", "token", "password",
                                                          "passwd", "pepper", "pwd"};
constexpr std::string_view kGluedQualifiers[] = {"hot",     "sort",     "unique",    "primary",
                                                 "foreign", "shortcut", "partition", "composite"};
constexpr std::string_view kStatusWords[] = {"disabled",  "required",  "optional",  "configured", "automatic",
                                             "generated", "unlimited", "inherited", "undefined"};

bool is_separator(char c) { return c == '-' || c == '.' || c == '_'; }
bool is_among(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Whether the secret word ends the name as a word of its own.
bool word_stands_apart(std::string_view name, std::string_view word) {
  const std::size_t at = name.size() - word.size();
  const bool separated = at > 0 && is_separator(name[at - 1]);
  if (word == "pwd") return separated;
  const bool exact = at == 0;
  const bool camel =
      at > 0 && is_ascii_upper(name[at]) && (is_ascii_lower(name[at - 1]) || is_ascii_digit(name[at - 1]));
  const bool shouting = std::none_of(name.begin(), name.end(), is_ascii_lower);
  return exact || separated || camel || shouting;
}

// The word that says what kind of key a name ending in "key" is: the last
// camel-case word of the last separated part before "key".
std::string key_qualifier(std::string_view name, std::string_view word_before) {
  std::string_view rest = name.substr(0, name.size() - 3);
  while (!rest.empty() && is_separator(rest.back())) rest.remove_suffix(1);
  const std::size_t cut = rest.find_last_of("-._");
  if (cut != std::string_view::npos) rest = rest.substr(cut + 1);
  for (std::size_t i = rest.size(); i-- > 1;) {
    if (is_ascii_upper(rest[i]) && (is_ascii_lower(rest[i - 1]) || is_ascii_digit(rest[i - 1]))) {
      rest = rest.substr(i);
      break;
    }
  }
  return ascii_lowered(rest.empty() ? word_before : rest);
}

bool is_one_of(std::string_view text, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// A value after a "...key" name that is no secret: a key chord, a public
// key, or a plain identifier naming a sort, primary or similar key.
bool is_key_name_value(std::string_view name, std::string_view word_before, std::string_view value) {
  if (shortcut_pattern().found_in(value)) return true;
  const std::string qualifier = key_qualifier(name, word_before);
  if (qualifier == "pub" || qualifier == "public") return true;
  if (!is_one_of(qualifier, kGluedQualifiers)) return false;
  std::string_view bare = value;
  if (!bare.empty() && (bare.front() == '[' || bare.front() == '(')) bare.remove_prefix(1);
  if (!bare.empty() && (bare.back() == ')' || bare.back() == ']')) bare.remove_suffix(1);
  return words_pattern().found_in(bare);
}

// A value that reads like a getter call: "config.get(...)".
bool is_call(std::string_view value) {
  const std::size_t open = value.find('(');
  if (open == std::string_view::npos) return false;
  const std::string_view callee = value.substr(0, open);
  if (callee.size() < 3 || !called_pattern().found_in(callee)) return false;
  std::size_t run = 0;
  for (char c : callee) {
    run = is_ascii_lower(c) ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

// An unquoted "name: value" inside brackets or a list, whose value is an
// identifier closing the item: a field of code, not a secret.
bool is_code_field(std::string_view text, const Match& match, Range value) {
  const std::string_view before = text.substr(0, match.group(2)->start);
  const std::size_t last = before.find_last_not_of(" \t");
  if (last != std::string_view::npos && !is_among(before[last], "[{(,")) return false;
  std::string_view bare = value.of(text);
  if (!bare.empty() && is_among(bare.back(), ")]}")) bare.remove_suffix(1);
  if (!code_name_pattern().found_in(bare)) return false;
  const std::string_view after = text.substr(value.end);
  const std::size_t next = after.find_first_not_of(" \t");
  if (next == std::string_view::npos) return true;
  return is_among(after[next], ")]},;");
}

bool named_value_is_secret(std::string_view text, const Match& match) {
  const std::string_view name = match.text(text, 2);
  const std::string lowered = ascii_lowered(name);
  const auto word =
      std::find_if(kSecretWords.begin(), kSecretWords.end(), [&](std::string_view w) { return lowered.ends_with(w); });
  if (word == kSecretWords.end() || !word_stands_apart(name, *word)) return false;
  const Range value = *match.group(5);
  const std::string_view value_text = value.of(text);
  if (*word == "key" && is_key_name_value(name, match.text(text, 1), value_text)) return false;
  if (value_text.find(".env.") != std::string_view::npos || value_text.find("environ") != std::string_view::npos) {
    return false;
  }
  if (is_call(value_text)) return false;
  if (placeholder_pattern().found_in(value_text)) return false;
  if (is_one_of(ascii_lowered(value_text), kStatusWords)) return false;
  if (match.text(text, 3) == "=" || !match.text(text, 4).empty()) return true;
  return !is_code_field(text, match, value);
}

}  // namespace

void find_plain_secrets(std::string_view text, Spans& raw, Spans& merged) {
  for (const Pattern* pattern :
       {&key_patterns(), &token_pattern(), &key_header_pattern(), &bearer_pattern(), &credentials_pattern()}) {
    Matches matches(*pattern, text);
    while (auto match = matches.next()) add_secret(raw, merged, match->whole());
  }
}

void find_guarded_keys(std::string_view text, Spans& raw, Spans& merged) {
  for (const GuardedKey& form : guarded_key_patterns()) {
    Matches matches(form.pattern, text);
    while (auto match = matches.next()) {
      if (form.check(match->text(text, 1))) add_secret(raw, merged, match->whole());
    }
  }
}

// A run that opens with the capitals of a secret's name and the "-" a
// reader gave for its "=" ("DB_PASSWORD-ghp_…") begins after the name,
// which stays readable as it would after its "=".
Range without_read_name(std::string_view text, Range run) {
  const std::string_view t = run.of(text);
  const std::size_t dash = t.find('-');
  if (dash == std::string_view::npos || dash < 3 || dash + 16 > t.size()) return run;
  const std::string_view name = t.substr(0, dash);
  if (name.find('_') == std::string_view::npos || !is_ascii_upper(name[0]) ||
      !all_of_class(name, [](char c) { return is_ascii_upper(c) || is_ascii_digit(c) || c == '_'; })) {
    return run;
  }
  constexpr std::string_view kNames[] = {"PASSWORD", "PASSWD", "SECRET", "TOKEN", "KEY", "PWD"};
  const bool named = std::any_of(std::begin(kNames), std::end(kNames), [&](std::string_view word) {
    return name.ends_with(word) && (name.size() == word.size() || name[name.size() - word.size() - 1] == '_');
  });
  return named ? Range{run.start + dash + 1, run.end} : run;
}

void find_long_runs(std::string_view text, Spans& raw, Spans& merged) {
  Matches matches(run_pattern(), text);
  while (auto match = matches.next()) {
    const Range run = match->whole();
    const Range value = without_read_name(text, run);
    const std::string_view run_text = run.of(text);
    const bool host = follows_host(text, run);
    const bool long_run = run_text.size() >= 40;
    if (long_run && looks_like_secret_run(run_text, host)) {
      add_secret(raw, merged, value);
      continue;
    }
    const bool holds_slash = run_text.find('/') != std::string_view::npos;
    std::vector<Range> pieces;
    for (std::size_t start = 0; start <= run_text.size();) {
      std::size_t slash = run_text.find('/', start);
      if (slash == std::string_view::npos) slash = run_text.size();
      const Range piece{run.start + start, run.start + slash};
      if (!piece.empty() && looks_like_token(piece.of(text), holds_slash)) pieces.push_back(piece);
      start = slash + 1;
    }
    if (pieces.empty() && long_run && host && looks_like_secret_run(run_text, false)) {
      add_secret(raw, merged, value);
      continue;
    }
    for (const Range& piece : pieces) {
      const bool opens_with_name = piece.start < value.start && piece.end > value.start;
      add_secret(raw, merged, opens_with_name ? Range{value.start, piece.end} : piece);
    }
  }
}

void find_labelled_keys(std::string_view text, Spans& raw, Spans& merged) {
  Matches matches(labelled_key_pattern(), text);
  while (auto match = matches.next()) {
    const Range value = *match->group(1);
    // A value that holds a known key form was masked whole already.
    if (!key_patterns().found_in(value.of(text))) add_secret(raw, merged, value);
  }
}

void find_invitation_codes(std::string_view text, Spans& raw, Spans& merged) {
  Matches matches(invitation_pattern(), text);
  while (auto match = matches.next()) {
    const Range code = *match->group(1);
    if (code.size() < 13 && word_pattern().found_in(code.of(text))) continue;
    add_secret(raw, merged, code);
  }
}

// Whether a word reads as made by a machine rather than written: letters
// and digits both, or a capital after its first letter beside small ones.
bool looks_made(std::string_view word) {
  if (word.size() < 3 || !all_of_class(word, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); })) {
    return false;
  }
  const bool digit = std::any_of(word.begin(), word.end(), is_ascii_digit);
  const bool letter = std::any_of(word.begin(), word.end(), is_ascii_letter);
  const bool small = std::any_of(word.begin(), word.end(), is_ascii_lower);
  const bool later_capital = std::any_of(word.begin() + 1, word.end(), is_ascii_upper);
  return (digit && letter) || (small && later_capital);
}

// A named value with the rest of it after a space the reader put in
// ("token: PkkBKa6wm WUef"): taken where that rest is one word that reads
// as made and ends the line, so a word after the value stays out.
Range with_read_rest(std::string_view text, Range value) {
  if (value.end + 1 >= text.size() || text[value.end] != ' ') return value;
  const std::size_t from = value.end + 1;
  std::size_t end = from;
  while (end < text.size() && !is_white_space(static_cast<unsigned char>(text[end]))) ++end;
  const std::string_view word = text.substr(from, end - from);
  if (word.size() > 16 || !looks_made(word) || !trim_start(text.substr(end)).empty()) return value;
  return {value.start, end};
}

void find_named_secrets(std::string_view text, Spans& raw, Spans& merged) {
  Matches matches(named_secret_pattern(), text);
  while (auto match = matches.next()) {
    if (named_value_is_secret(text, *match)) add_secret(raw, merged, with_read_rest(text, *match->group(5)));
  }
  // "SECRET_KEY=Aafwa rSoUNeLBgaww": a value too short for the name's rule
  // until the word the reader parted from it is joined on, where the two
  // read as one made word; after a name, a first part of a letter or two
  // may itself be parted ("DB_PASSWORD=8 j 9aMQXfvmngEXxx8").
  // The same after a label ("Schlüssel: TzBvfo YzDAs7u").
  for (const Pattern* pattern : {&split_named_value_pattern(), &split_labelled_value_pattern()}) {
    if (auto split = pattern->find(text)) {
      const Range first = *split->group(1);
      const Range second = *split->group(2);
      std::string joined;
      for (char c : first.of(text)) {
        if (c != ' ') joined += c;
      }
      const bool parted = joined.size() < first.size();
      joined += second.of(text);
      if ((parted || first.size() >= 3) && first.size() < 8 && joined.size() >= 8 && looks_made(joined) &&
          looks_made(second.of(text))) {
        add_secret(raw, merged, {first.start, second.end});
      }
    }
  }
  // "Password Orchid!lumen42": the value after a secret's word without a
  // colon, only where it has letters and digits both, so that "Password
  // changed" and "token expired" stay words.
  Matches worded(worded_secret_pattern(), text);
  while (auto match = worded.next()) {
    const Range value = *match->group(1);
    const std::string_view v = value.of(text);
    const bool digit = std::any_of(v.begin(), v.end(), is_ascii_digit);
    const bool letter = std::any_of(v.begin(), v.end(), is_ascii_letter);
    if (digit && letter && !placeholder_pattern().found_in(v)) add_secret(raw, merged, with_read_rest(text, value));
  }
  // "Passwort: …", "mot de passe : …", "пароль: …": a value with a digit
  // or letters of both cases, so that "Passwort: geändert" stays a word.
  Matches labelled(labelled_secret_pattern(), text);
  while (auto match = labelled.next()) {
    const Range value = *match->group(1);
    const std::string_view v = value.of(text);
    const bool digit = std::any_of(v.begin(), v.end(), is_ascii_digit);
    const bool both = std::any_of(v.begin(), v.end(), is_ascii_upper) && std::any_of(v.begin(), v.end(), is_ascii_lower);
    if ((digit || both) && !placeholder_pattern().found_in(v)) add_secret(raw, merged, with_read_rest(text, value));
  }
}

void find_read_credentials(std::string_view text, Spans& raw, Spans& merged) {
  Matches matches(read_credentials_pattern(), text);
  while (auto match = matches.next()) {
    const std::string_view between = match->text(text, 1);
    // A host and its path before the at sign ("git.example.com/team and
    // jane@…") are no credentials, nor is a name alone ("git@", "jane@").
    const std::size_t dot = between.find('.');
    if (between.find("//") != std::string_view::npos || std::count(between.begin(), between.end(), ' ') > 4 ||
        (dot != std::string_view::npos && between.find('/', dot) != std::string_view::npos)) {
      continue;
    }
    const bool parted = std::any_of(between.begin(), between.end(), [](char c) {
      return c == ':' || c == ' ' || !(is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-');
    });
    if (!parted || between.size() < 6) continue;
    // Credentials as written were taken whole by their own form already.
    const Range whole = match->whole();
    const bool known = std::any_of(raw.begin(), raw.end(), [&](const PersonalSpan& s) {
      return s.kind == SpanKind::secret && s.start == whole.start && s.end == whole.end;
    });
    if (!known) add_secret(raw, merged, whole);
  }
}

}  // namespace recorder::masking::pii

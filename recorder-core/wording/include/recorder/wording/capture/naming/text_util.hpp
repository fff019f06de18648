#pragma once

// The text steps naming repeats everywhere: Unicode trimming, words,
// character counts. White space is the Unicode White_Space set; counts are
// scalar values.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/language.hpp"
#include "recorder/records/text/scalars.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace recorder::capture::naming::detail {

inline std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = start;
    if (!recorder::text::detail::is_white_space(recorder::text::detail::next_scalar(text, at))) break;
    start = at;
  }
  std::size_t end = start;
  for (std::size_t at = start; at < text.size();) {
    bool white = recorder::text::detail::is_white_space(recorder::text::detail::next_scalar(text, at));
    if (!white) end = at;
  }
  return text.substr(start, end - start);
}

inline std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  for (const auto& span : recorder::capture::text::word_spans(text)) {
    words.push_back(text.substr(span.start, span.end - span.start));
  }
  return words;
}

// The words joined by one space.
inline std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (std::string_view word : words_of(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

inline std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) recorder::text::detail::next_scalar(text, at);
  return count;
}

inline bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool ascii_letter(char c) { return ascii_lower(c) || ascii_upper(c); }
inline bool ascii_hex(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline std::string ascii_lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (ascii_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A name quoted the way the language quotes names ("„Datei“" in German).
inline std::string quoted(std::string_view label, contracts::UiLanguage language) {
  return recorder::words::look_up_word("steps.label", language, {{"label", label}});
}

}  // namespace recorder::capture::naming::detail

#include "recorder/wording/capture/text/words.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <limits>

#include "recorder/records/text/scalars.hpp"

namespace recorder::capture::text {
namespace {

using recorder::text::detail::append_scalar;
using recorder::text::detail::is_white_space;
using recorder::text::detail::kReplacement;
using recorder::text::detail::next_scalar;

bool ends_line(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

bool digit_char(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<ByteSpan> word_spans(std::string_view text) {
  std::vector<ByteSpan> spans;
  bool in_word = false;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t here = at;
    bool white = is_white_space(next_scalar(text, at));
    if (white && in_word) spans.push_back({start, here});
    if (!white && !in_word) start = here;
    in_word = !white;
  }
  if (in_word) spans.push_back({start, text.size()});
  return spans;
}

std::vector<std::uint64_t> version_numbers(std::string_view name) {
  if (!recorder::text::detail::is_utf8(name)) return {};
  std::vector<std::uint64_t> numbers;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = 0; i < name.size();) {
    if (!digit_char(name[i])) {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool fits = true;
    for (; i < name.size() && digit_char(name[i]); ++i) {
      auto digit = static_cast<std::uint64_t>(name[i] - '0');
      if (value > (kMax - digit) / 10) fits = false;
      if (fits) value = value * 10 + digit;
    }
    if (fits) numbers.push_back(value);
  }
  return numbers;
}

std::vector<std::string> tidy_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool pending_space = false;
  auto end_line = [&] {
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    pending_space = false;
  };
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = next_scalar(text, at);
    if (ends_line(c)) {
      end_line();
    } else if (is_white_space(c)) {
      pending_space = !line.empty();
    } else {
      if (pending_space) line += ' ';
      pending_space = false;
      append_scalar(line, c);
    }
  }
  end_line();
  return lines;
}

void append_string_elements(std::span<const std::string> texts, std::string& buffer) {
  for (const std::string& text : texts) {
    buffer += "<string>";
    buffer += text;
    buffer += "</string>";
  }
}

void append_with_separator(std::span<const std::string> texts, std::string_view separator, std::string& out) {
  for (const std::string& text : texts) {
    out += text;
    out += separator;
  }
}

bool starts_lower_case(std::string_view text) {
  if (text.empty()) return false;
  std::size_t at = 0;
  std::int32_t c = recorder::text::detail::next_scalar_or_invalid(text, at);
  if (c < 0) return false;
  if (c >= 'a' && c <= 'z') return true;
  return u_hasBinaryProperty(c, UCHAR_LOWERCASE);
}

std::string wide_text_until_nul(std::span<const char16_t> units) {
  std::size_t length = 0;
  while (length < units.size() && units[length] != 0) ++length;
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length;) {
    char16_t unit = units[i++];
    char32_t c = unit;
    if (U16_IS_LEAD(unit) && i < length && U16_IS_TRAIL(units[i])) {
      c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, units[i]));
      ++i;
    } else if (U16_IS_SURROGATE(unit)) {
      c = kReplacement;
    }
    append_scalar(text, c);
  }
  return text;
}

}  // namespace recorder::capture::text

#include "recorder/ocr/capture/ocr/character_dict.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace recorder::capture::ocr {
namespace {

// The line with Unicode white space removed at both ends.
std::string_view trimmed(std::string_view line) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  const auto length = static_cast<std::int32_t>(line.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, 0, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return line.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::vector<std::string> character_dict_lines(std::string_view configuration) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= configuration.size()) {
    const std::size_t feed = configuration.find('\n', start);
    if (feed == std::string_view::npos) {
      if (start < configuration.size()) lines.push_back(configuration.substr(start));
      break;
    }
    std::string_view line = configuration.substr(start, feed - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = feed + 1;
  }
  std::vector<std::string> after;
  bool found = false;
  for (std::string_view line : lines) {
    if (found) {
      after.emplace_back(line);
    } else if (trimmed(line) == "character_dict:") {
      found = true;
    }
  }
  return after;
}

}  // namespace recorder::capture::ocr

// The block half of Markdown to plain text: walks the lines, drops the block
// markup and hands each block of running text to the inline renderer.

#include <algorithm>
#include <limits>
#include <vector>

#include "ai/plain.hpp"
#include "contracts/measures.hpp"
#include "plain/chars.hpp"

namespace ai {

namespace {


// Each raw code unit of a suggestion can at best be markup around the text
// that survives: 16 of them per unit of the cap leave room for any ordinary
// answer's links and formatting.
constexpr std::uint64_t kRawUnitsPerCapUnit = 16;

constexpr std::string_view kContainerMark = ":::";
// Tried in this order, so "infobox" is never read as "info".
constexpr std::string_view kContainerKeywords[] = {"infobox", "info", "tip", "warning"};

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
// The end of the line, a space or a tab.
bool ends_marker(std::string_view line, std::size_t at) { return at >= line.size() || is_space_or_tab(line[at]); }

std::string_view trim_start_spaces_tabs(std::string_view text) {
  while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
  return text;
}
std::string_view trim_end_spaces_tabs(std::string_view text) {
  while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
  return text;
}
std::string_view trim_spaces_tabs(std::string_view text) { return trim_end_spaces_tabs(trim_start_spaces_tabs(text)); }

// The number of U+0020 the line starts with, when it is at most three; a tab
// is never indentation.
std::optional<std::size_t> small_indent(std::string_view line) {
  std::size_t spaces = 0;
  while (spaces < line.size() && line[spaces] == ' ') ++spaces;
  if (spaces > 3) return std::nullopt;
  return spaces;
}

std::size_t run_length(std::string_view text, std::size_t at, char c) {
  std::size_t end = at;
  while (end < text.size() && text[end] == c) ++end;
  return end - at;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

bool is_pictographic(char32_t c) {
  switch (c) {
    case 0x00A9: case 0x00AE: case 0x203C: case 0x2049: case 0x2122: case 0x2139:
    case 0x24C2: case 0x3030: case 0x303D: case 0x3297: case 0x3299:
      return true;
    default:
      break;
  }
  return (c >= 0x2194 && c <= 0x21FF) || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x25A0 && c <= 0x27BF) ||
         (c >= 0x2900 && c <= 0x297F) || (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF);
}

struct Fence {
  char mark;
  std::size_t length;
};

// A fence's opening line: its mark and run length.
std::optional<Fence> fence_opening(std::string_view line) {
  auto indent = small_indent(line);
  if (!indent || *indent >= line.size()) return std::nullopt;
  const char mark = line[*indent];
  if (mark != '`' && mark != '~') return std::nullopt;
  const std::size_t length = run_length(line, *indent, mark);
  if (length < 3) return std::nullopt;
  if (mark == '`' && line.find('`', *indent + length) != std::string_view::npos) return std::nullopt;
  return Fence{mark, length};
}

bool closes_fence(std::string_view line, const Fence& fence) {
  auto indent = small_indent(line);
  if (!indent) return false;
  const std::size_t length = run_length(line, *indent, fence.mark);
  return length >= fence.length && contracts::trim_white_space(line.substr(*indent + length)).empty();
}

bool is_thematic_break(std::string_view line) {
  auto indent = small_indent(line);
  if (!indent || *indent >= line.size()) return false;
  const char mark = line[*indent];
  if (mark != '*' && mark != '-' && mark != '_') return false;
  std::size_t marks = 0;
  for (const char c : line.substr(*indent)) {
    if (c == mark) {
      ++marks;
    } else if (!is_space_or_tab(c)) {
      return false;
    }
  }
  return marks >= 3;
}

bool is_underline(std::string_view line) {
  auto indent = small_indent(line);
  if (!indent) return false;
  const std::string_view rest = contracts::trim_white_space(line.substr(*indent));
  // Leading white space past the indentation is no underline.
  if (rest.empty() || rest.data() != line.data() + *indent) return false;
  return rest.find_first_not_of('=') == std::string_view::npos;
}

// A table row with each "|" made a space, except one after an odd number of
// backslashes, which the inline renderer turns into a plain "|".
std::string table_row_text(std::string_view line) {
  std::string out(line);
  for (std::size_t at = 0; at < out.size(); ++at) {
    if (out[at] != '|') continue;
    std::size_t backslashes = 0;
    while (backslashes < at && out[at - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) out[at] = ' ';
  }
  return out;
}

// The text without a closing ":::" (trailing spaces and tabs allowed) and the
// spaces and tabs before it; none when it has no closing mark.
std::optional<std::string_view> without_closing_mark(std::string_view text) {
  const std::string_view trimmed = trim_end_spaces_tabs(text);
  if (!trimmed.ends_with(kContainerMark)) return std::nullopt;
  return trim_end_spaces_tabs(trimmed.substr(0, trimmed.size() - kContainerMark.size()));
}

// The title of a container's opening line (what follows its keyword), or
// none when the line opens no container.
std::optional<std::string_view> container_title(std::string_view line) {
  std::string_view rest = trim_start_spaces_tabs(line);
  if (!rest.starts_with(kContainerMark)) return std::nullopt;
  rest = trim_start_spaces_tabs(rest.substr(kContainerMark.size()));
  for (const std::string_view keyword : kContainerKeywords) {
    if (!rest.starts_with(keyword)) continue;
    const std::size_t after = keyword.size();
    if (after < rest.size() && (rest[after] == '_' || is_ascii_alnum(rest[after]))) continue;
    return rest.substr(after);
  }
  return std::nullopt;
}

// A container title without the pictograph word it starts with ("💡 Tip").
std::string_view without_pictograph(std::string_view title) {
  title = trim_start_spaces_tabs(title);
  std::size_t length = 0;
  if (title.empty() || !is_pictographic(plain::first_scalar(title, &length))) return title;
  std::size_t at = 0;
  while (at < title.size()) {
    const char32_t c = plain::first_scalar(title.substr(at), &length);
    if (plain::is_white_space(c)) break;
    at += length;
  }
  while (at < title.size()) {
    const char32_t c = plain::first_scalar(title.substr(at), &length);
    if (!plain::is_white_space(c)) break;
    at += length;
  }
  return title.substr(at);
}

// A list marker's length at the start of the text ("1." "-"), or none.
std::optional<std::size_t> list_marker(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '-' || text[0] == '+' || text[0] == '*') {
    if (ends_marker(text, 1)) return 1;
    return std::nullopt;
  }
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 9 || digits >= text.size()) return std::nullopt;
  if (text[digits] != '.' && text[digits] != ')') return std::nullopt;
  if (!ends_marker(text, digits + 1)) return std::nullopt;
  return digits + 1;
}

struct Prefixed {
  std::string_view text;
  bool removed = false;
};

// Removes quote marks, list markers and task boxes, as often as they repeat.
Prefixed remove_prefixes(std::string_view text) {
  Prefixed out;
  for (;;) {
    text = trim_start_spaces_tabs(text);
    if (text.starts_with('>')) {
      text.remove_prefix(1);
      if (text.starts_with(' ')) text.remove_prefix(1);
      out.removed = true;
      continue;
    }
    auto marker = list_marker(text);
    if (!marker) break;
    text = trim_start_spaces_tabs(text.substr(*marker));
    if ((text.starts_with("[ ]") || text.starts_with("[x]") || text.starts_with("[X]")) && ends_marker(text, 3)) {
      text.remove_prefix(3);
    }
    out.removed = true;
  }
  out.text = text;
  return out;
}

// A heading's text, or none when the text is no heading.
std::optional<std::string_view> heading_text(std::string_view text) {
  const std::size_t hashes = run_length(text, 0, '#');
  if (hashes == 0 || hashes > 6 || !ends_marker(text, hashes)) return std::nullopt;
  std::string_view heading = trim_spaces_tabs(text.substr(hashes));
  const std::size_t keep = heading.find_last_not_of('#');
  if (keep == std::string_view::npos) return std::string_view{};
  if (keep + 1 < heading.size() && is_space_or_tab(heading[keep])) {
    heading = trim_end_spaces_tabs(heading.substr(0, keep + 1));
  }
  return heading;
}

struct PlainSegment {
  std::string text;
  bool verbatim = false;
};

// The block pass over the lines.
class BlockPass {
 public:
  explicit BlockPass(const std::vector<std::string_view>& lines) : lines_(lines) {}

  std::vector<PlainSegment> run() {
    for (std::size_t at = 0; at < lines_.size(); ++at) take_line(at);
    flush();
    return std::move(segments_);
  }

 private:
  void flush() {
    if (!in_paragraph_) return;
    segments_.push_back({std::move(paragraph_), false});
    paragraph_.clear();
    in_paragraph_ = false;
  }

  void take_line(std::size_t at) {
    const std::string_view line = lines_[at];
    if (fence_) {
      if (closes_fence(line, *fence_)) {
        fence_.reset();
      } else {
        segments_.push_back({std::string(line), true});
      }
      return;
    }
    if (auto fence = fence_opening(line)) {
      flush();
      fence_ = fence;
      return;
    }
    if (contracts::trim_white_space(line).empty()) {
      flush();
      in_table_ = false;
      return;
    }
    if (reference_label(line) || is_thematic_break(line)) {
      flush();
      return;
    }
    if (in_paragraph_ && is_underline(line)) {
      flush();
      return;
    }
    if (line.find('|') != std::string_view::npos) {
      const bool starts = !in_table_ && at + 1 < lines_.size() && is_table_separator(lines_[at + 1]);
      if (in_table_ || starts) {
        flush();
        if (!is_table_separator(line)) segments_.push_back({table_row_text(line), false});
        in_table_ = true;
        return;
      }
    }
    std::string_view text = line;
    if (in_container_ && trim_spaces_tabs(line) == kContainerMark) {
      flush();
      in_container_ = false;
      in_table_ = false;
      return;
    }
    if (auto title = container_title(line)) {
      flush();
      if (auto open = without_closing_mark(*title)) {
        in_container_ = false;
        title = open;
      } else {
        in_container_ = true;
      }
      text = without_pictograph(*title);
    } else if (in_container_) {
      if (auto closed = without_closing_mark(line)) {
        in_container_ = false;
        text = *closed;
      }
    }
    take_text(text);
  }

  // Prefixes, then a heading or paragraph text.
  void take_text(std::string_view text) {
    const Prefixed prefixed = remove_prefixes(text);
    in_table_ = false;
    if (auto heading = heading_text(prefixed.text)) {
      flush();
      segments_.push_back({std::string(*heading), false});
      return;
    }
    const std::string_view rest = trim_start_spaces_tabs(prefixed.text);
    if (prefixed.removed) flush();
    if (in_paragraph_) paragraph_ += '\n';
    paragraph_ += rest;
    in_paragraph_ = true;
  }

  const std::vector<std::string_view>& lines_;
  std::vector<PlainSegment> segments_;
  // The open paragraph's lines, joined by line feeds.
  std::string paragraph_;
  bool in_paragraph_ = false;
  std::optional<Fence> fence_;
  bool in_table_ = false;
  bool in_container_ = false;
};

}  // namespace

std::optional<std::string> reference_label(std::string_view line) {
  auto indent = small_indent(line);
  if (!indent) return std::nullopt;
  const std::string_view rest = line.substr(*indent);
  if (!rest.starts_with('[')) return std::nullopt;
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
  const std::string_view label = rest.substr(1, close - 1);
  if (contracts::trim_white_space(label).empty() || contracts::trim_white_space(rest.substr(close + 2)).empty()) return std::nullopt;
  return normalize_label(label);
}

LabelSet reference_labels(std::span<const std::string_view> lines) {
  LabelSet labels;
  for (const auto line : lines) {
    if (auto label = reference_label(line)) labels.insert(std::move(*label));
  }
  return labels;
}

bool is_table_separator(std::string_view line) {
  std::string_view row = contracts::trim_white_space(line);
  if (row.find('|') == std::string_view::npos || row.find('-') == std::string_view::npos) return false;
  while (row.starts_with('|')) row.remove_prefix(1);
  while (row.ends_with('|')) row.remove_suffix(1);
  for (;;) {
    const std::size_t pipe = row.find('|');
    std::string_view cell = contracts::trim_white_space(row.substr(0, pipe));
    while (cell.starts_with(':')) cell.remove_prefix(1);
    while (cell.ends_with(':')) cell.remove_suffix(1);
    if (cell.empty() || cell.find_first_not_of('-') != std::string_view::npos) return false;
    if (pipe == std::string_view::npos) return true;
    row.remove_prefix(pipe + 1);
  }
}

std::string markdown_to_plain(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  const LabelSet labels = reference_labels(lines);
  std::string joined;
  bool first = true;
  for (const auto& segment : BlockPass(lines).run()) {
    if (!first) joined += ' ';
    first = false;
    if (segment.verbatim) {
      joined += segment.text;
    } else {
      joined += inline_to_plain(segment.text, labels);
    }
  }
  return collapse_web_whitespace(joined);
}

std::string render_suggestion_text(std::string_view text, std::uint64_t cap) {
  const std::uint64_t raw = cap > std::numeric_limits<std::uint64_t>::max() / kRawUnitsPerCapUnit
                                ? std::numeric_limits<std::uint64_t>::max()
                                : cap * kRawUnitsPerCapUnit;
  return take_utf16_prefix(markdown_to_plain(contracts::cut_to_utf16(text, raw)), cap);
}

}  // namespace ai

#include "ai/answer.hpp"

#include "contracts/measures.hpp"
#include "json/parse.hpp"

namespace ai {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

// Follows JSON strings through a text, one byte at a time. The bytes that
// steer it are ASCII, so a multi-byte character is passed over whole.
struct StringWalk {
  bool in_string = false;
  bool escaped = false;

  // Whether the byte stands outside any string and outside an escape.
  bool step(char c) {
    if (escaped) {
      escaped = false;
      return false;
    }
    if (c == '"') {
      in_string = !in_string;
      return false;
    }
    if (in_string) {
      if (c == '\\') escaped = true;
      return false;
    }
    return true;
  }
};

}  // namespace

std::string_view extract_answer_json(std::string_view text) {
  text = contracts::trim_web_whitespace(text);
  if (text.starts_with(kJsonFence)) {
    text.remove_prefix(kJsonFence.size());
  } else if (text.starts_with(kFence)) {
    text.remove_prefix(kFence.size());
  }
  if (text.ends_with(kFence)) text.remove_suffix(kFence.size());
  text = contracts::trim_web_whitespace(text);

  const std::size_t start = text.find('{');
  if (start == std::string_view::npos) return text;
  StringWalk walk;
  std::size_t depth = 0;
  for (std::size_t at = start; at < text.size(); ++at) {
    const char c = text[at];
    if (!walk.step(c)) continue;
    if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return text.substr(start, at + 1 - start);
    }
  }
  return text.substr(start);
}

std::string escape_raw_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  StringWalk walk;
  for (const char c : text) {
    const bool inside = walk.in_string && !walk.escaped;
    walk.step(c);
    if (inside && c == '\t') {
      out += "\\t";
    } else if (inside && c == '\n') {
      out += "\\n";
    } else if (inside && c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<json::Value> read_answer_json(std::string_view text) {
  auto value = json::parse_tree(escape_raw_breaks(extract_answer_json(text)));
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace ai

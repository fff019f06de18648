#include "ai/answer.hpp"

#include <algorithm>

#include "contracts/measures.hpp"
#include "json/parse.hpp"

namespace ai {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJsonFence = "```json";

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
  // The bytes that steer the walk are ASCII, so a multi-byte character is
  // passed over whole.
  bool in_string = false;
  std::size_t depth = 0;
  for (std::size_t at = start; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        ++at;  // the escaped character never steers the walk
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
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
  // Copied in stretches between the breaks that are rewritten.
  std::size_t copied = 0;
  auto rewrite = [&](std::size_t at, std::string_view escape) {
    out.append(text.substr(copied, at - copied));
    out.append(escape);
    copied = at + 1;
  };
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    switch (c) {
      case '\\':
        ++at;  // copied as it stands, whatever it is
        break;
      case '"':
        in_string = false;
        break;
      case '\t':
        rewrite(at, "\\t");
        break;
      case '\n':
        rewrite(at, "\\n");
        break;
      case '\r':
        rewrite(at, "\\r");
        break;
      default:
        break;
    }
  }
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

std::optional<json::Value> read_answer_json(std::string_view text) {
  auto value = json::parse_tree(escape_raw_breaks(extract_answer_json(text)));
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace ai

#include "recorder/records/guides/rich_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <utility>

namespace recorder::guides {
namespace {

constexpr std::string_view kTipIcon = "\xF0\x9F\x92\xA1";                 // U+1F4A1
constexpr std::string_view kWarningIcon = "\xE2\x9A\xA0\xEF\xB8\x8F";  // U+26A0 U+FE0F

constexpr std::string_view kTypeNames[] = {"doc", "paragraph", "text", "infoboxGroup", "infobox"};

// The pieces of the text between runs of White_Space, in order. A byte that
// is not UTF-8 stays in its piece as it stands.
std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const bool blank = c >= 0 && u_isUWhiteSpace(c);
    if (blank && start >= 0) {
      pieces.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    } else if (!blank && start < 0) {
      start = at;
    }
  }
  if (start >= 0) pieces.push_back(text.substr(static_cast<std::size_t>(start)));
  return pieces;
}

std::string trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t first = length;
  std::int32_t end = 0;
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    if (first == length) first = at;
    end = i;
  }
  if (first >= end) return {};
  return std::string(text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)));
}

const json::Value* member(const json::Value& node, const char* key) {
  if (!node.is_object()) return nullptr;
  const auto found = node.find(key);
  return found == node.end() ? nullptr : &*found;
}

bool type_is(const json::Value& node, std::string_view type) {
  const json::Value* value = member(node, "type");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == type;
}

// Appends the text of the subtree, depth first in array order, with
// `after_paragraph` after each paragraph's children. Walked with a stack of
// its own, so that no body can exhaust the thread's stack.
void gather_text(const json::Value& root, bool skip_groups, char after_paragraph, std::string& out) {
  struct Task {
    const json::Value* node;
    bool visit;  // else: append the separator
  };
  std::vector<Task> stack{{&root, true}};
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    if (!task.visit) {
      out += after_paragraph;
      continue;
    }
    const json::Value& node = *task.node;
    if (!node.is_object()) continue;
    if (skip_groups && type_is(node, "infoboxGroup")) continue;
    if (const json::Value* text = member(node, "text"); text != nullptr && text->is_string()) {
      out += text->get_ref<const std::string&>();
    }
    if (type_is(node, "paragraph")) stack.push_back({&node, false});
    if (const json::Value* content = member(node, "content"); content != nullptr && content->is_array()) {
      for (auto child = content->rbegin(); child != content->rend(); ++child) stack.push_back({&*child, true});
    }
  }
}

RichNode with_content(RichNode::Type type, RichNode child) {
  RichNode node;
  node.type = type;
  node.content.push_back(std::move(child));
  return node;
}

}  // namespace

std::optional<RichNode> paragraph_of_text(std::string_view text) {
  std::string joined;
  for (const auto piece : split_at_white_space(text)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  if (joined.empty()) return std::nullopt;
  RichNode run;
  run.type = RichNode::Type::text;
  run.text = std::move(joined);
  return with_content(RichNode::Type::paragraph, std::move(run));
}

std::optional<RichNode> note_group(const records::Note& note) {
  auto paragraph = paragraph_of_text(note.text);
  if (!paragraph) return std::nullopt;
  RichNode box = with_content(RichNode::Type::infobox, std::move(*paragraph));
  box.attrs = note.kind == records::NoteKind::warning ? InfoboxAttrs{"warning", std::string(kWarningIcon)}
                                                      : InfoboxAttrs{"tip", std::string(kTipIcon)};
  return with_content(RichNode::Type::infoboxGroup, std::move(box));
}

std::optional<RichNode> rich_text_body(const std::optional<std::string>& description,
                                       const std::vector<records::Note>& notes) {
  RichNode doc;
  doc.type = RichNode::Type::doc;
  if (description) {
    if (auto paragraph = paragraph_of_text(*description)) doc.content.push_back(std::move(*paragraph));
  }
  for (const auto& note : notes) {
    if (auto group = note_group(note)) doc.content.push_back(std::move(*group));
  }
  if (doc.content.empty()) return std::nullopt;
  return doc;
}

json::Value write_rich_text(const RichNode& node) {
  json::Value object = json::Value::object();
  object["type"] = std::string(kTypeNames[static_cast<std::size_t>(node.type)]);
  if (node.type == RichNode::Type::text) {
    object["text"] = node.text;
    return object;
  }
  json::Value content = json::Value::array();
  for (const auto& child : node.content) content.push_back(write_rich_text(child));
  object["content"] = std::move(content);
  if (node.type == RichNode::Type::infobox && node.attrs) {
    object["attrs"] = json::Value{{"variant", node.attrs->variant}, {"icon", node.attrs->icon}};
  }
  return object;
}

std::string description_from_body(const json::Value& body) {
  std::string text;
  gather_text(body, true, '\n', text);
  return trim_white_space(text);
}

std::vector<records::Note> notes_from_body(const json::Value& body) {
  std::vector<records::Note> notes;
  const json::Value* content = member(body, "content");
  if (content == nullptr || !content->is_array()) return notes;
  for (const auto& group : *content) {
    if (!type_is(group, "infoboxGroup")) continue;
    const json::Value* boxes = member(group, "content");
    if (boxes == nullptr || !boxes->is_array()) continue;
    for (const auto& box : *boxes) {
      const json::Value* attrs = member(box, "attrs");
      const json::Value* variant = attrs != nullptr ? member(*attrs, "variant") : nullptr;
      const bool warning =
          variant != nullptr && variant->is_string() && variant->get_ref<const std::string&>() == "warning";
      std::string text;
      gather_text(box, false, ' ', text);
      text = trim_white_space(text);
      if (text.empty()) continue;
      notes.push_back({warning ? records::NoteKind::warning : records::NoteKind::tip, std::move(text)});
    }
  }
  return notes;
}

}  // namespace recorder::guides

#include "platform/shell/shortcut_keys.hpp"

#include <cctype>
#include <utility>
#include <vector>

namespace platform::shell {

namespace {

std::string lower_key(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Spellings of keys that are not a letter, a digit or a function key, to
// the one name each key is kept under. The pages write the second column's
// names, the click interpreter the characters and short names.
constexpr std::pair<std::string_view, std::string_view> kKeyNames[] = {
    {"space", "Space"},       {"arrowup", "ArrowUp"},         {"up", "ArrowUp"},
    {"arrowdown", "ArrowDown"}, {"down", "ArrowDown"},        {"arrowleft", "ArrowLeft"},
    {"left", "ArrowLeft"},    {"arrowright", "ArrowRight"},   {"right", "ArrowRight"},
    {"minus", "Minus"},       {"-", "Minus"},                 {"equal", "Equal"},
    {"=", "Equal"},           {"comma", "Comma"},             {",", "Comma"},
    {"period", "Period"},     {".", "Period"},                {"slash", "Slash"},
    {"/", "Slash"},           {"semicolon", "Semicolon"},     {";", "Semicolon"},
    {"quote", "Quote"},       {"'", "Quote"},                 {"bracketleft", "BracketLeft"},
    {"[", "BracketLeft"},     {"bracketright", "BracketRight"}, {"]", "BracketRight"},
    {"backslash", "Backslash"}, {"\\", "Backslash"},          {"backquote", "Backquote"},
    {"`", "Backquote"},       {"enter", "Enter"},             {"return", "Enter"},
    {"escape", "Escape"},     {"esc", "Escape"},              {"tab", "Tab"},
    {"backspace", "Backspace"}, {"delete", "Delete"},         {"insert", "Insert"},
    {"home", "Home"},         {"end", "End"},                 {"pageup", "PageUp"},
    {"page up", "PageUp"},    {"pagedown", "PageDown"},       {"page down", "PageDown"},
    {"plus", "Plus"},         {"printscreen", "PrintScreen"}, {"pause", "Pause"},
};

std::optional<std::string> key_name(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
  }
  const std::string k = lower_key(text);
  // "KeyA" and "Digit0", as a page's key codes name them.
  if (k.size() == 4 && k.starts_with("key") && std::isalpha(static_cast<unsigned char>(k[3]))) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(k[3]))));
  }
  if (k.size() == 6 && k.starts_with("digit") && std::isdigit(static_cast<unsigned char>(k[5]))) {
    return std::string(1, k[5]);
  }
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::isdigit(static_cast<unsigned char>(k[1])) &&
      (k.size() == 2 || std::isdigit(static_cast<unsigned char>(k[2])))) {
    const int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24 && k[1] != '0') return "F" + std::to_string(n);
    return std::nullopt;
  }
  for (const auto& [from, to] : kKeyNames) {
    if (k == from) return std::string(to);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ShortcutKeys> parse_shortcut(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    // "Ctrl++" names the plus key itself.
    if (plus == start && plus + 1 == text.size()) plus = std::string_view::npos;
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  ShortcutKeys keys;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower_key(parts[i]);
    if (m == "ctrl" || m == "control" || m == "commandorcontrol" || m == "cmdorctrl") {
      keys.ctrl = true;
    } else if (m == "alt" || m == "option") {
      keys.alt = true;
    } else if (m == "shift") {
      keys.shift = true;
    } else if (m == "super" || m == "meta" || m == "cmd" || m == "command" || m == "win") {
      keys.super = true;
    } else {
      return std::nullopt;
    }
  }
  const std::string_view last = parts.back();
  auto key = last == "+" ? std::optional<std::string>("Plus") : key_name(last);
  if (!key) return std::nullopt;
  keys.key = std::move(*key);
  return keys;
}

bool has_command_modifier(const ShortcutKeys& keys) { return keys.ctrl || keys.alt || keys.super; }

}  // namespace platform::shell

#include "recorder/capture/hooks/shortcut_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "contracts/os_words.hpp"

namespace recorder::capture::hooks {

namespace {

// One code point at `at`, moving past it; an ill-formed byte reads as U+FFFD.
UChar32 next_code_point(std::string_view text, std::size_t& at) {
  UChar32 c = 0;
  auto i = static_cast<std::int32_t>(at);
  U8_NEXT_OR_FFFD(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
  at = static_cast<std::size_t>(i);
  return c;
}

bool is_white(UChar32 c) { return u_isUWhiteSpace(c); }

bool is_word_character(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

HeldParts held_shortcut_parts(const platform::desktop::Desktop& desktop, const naming::KeyChord& shortcut) {
  const bool control = desktop.key_held(17);
  const bool option = desktop.key_held(18);
  const bool shift = desktop.key_held(16);
  const bool command = desktop.key_held(91) || desktop.key_held(92);
  const bool key = shortcut.code < 256 && desktop.key_held(static_cast<std::uint8_t>(shortcut.code));
  const auto names = contracts::modifier_key_names(shortcut.language);
  HeldParts held;
  held.all_held = key;
  const std::pair<bool, bool> modifiers[] = {{shortcut.held.control, control},
                                             {shortcut.held.option, option},
                                             {shortcut.held.shift, shift},
                                             {shortcut.held.command, command}};
  const std::string* texts[] = {&names.Ctrl, &names.Alt, &names.Shift, &names.Cmd};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!modifiers[i].first) continue;
    if (!modifiers[i].second) {
      held.all_held = false;
      continue;
    }
    held.parts.push_back(*texts[i]);
  }
  if (key) held.parts.push_back(shortcut.key);
  return held;
}

std::string normalize_label(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const UChar32 c = next_code_point(text, at);
    if (is_white(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.append(text.substr(start, at - start));
  }
  constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  while (out.size() >= kEllipsis.size() && std::string_view(out).substr(out.size() - kEllipsis.size()) == kEllipsis) {
    out.resize(out.size() - kEllipsis.size());
  }
  // The one white space left can only be a joining space.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool is_menu_item_role(const std::optional<std::string>& role) { return role && *role == "AXMenuItem"; }

bool space_then_word_character(std::string_view text) {
  if (text.empty()) return false;
  std::size_t at = 0;
  if (!is_white(next_code_point(text, at))) return false;
  while (at < text.size()) {
    if (is_word_character(next_code_point(text, at))) return true;
  }
  return false;
}

}  // namespace recorder::capture::hooks

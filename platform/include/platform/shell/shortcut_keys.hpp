#pragma once

// The keys of a global shortcut as text ("Ctrl+Alt+Shift+R") and as the
// parsed value that shortcuts are compared by, so that "Alt+Ctrl+R" and
// "Ctrl+Alt+R" are one shortcut. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace platform::shell {

struct ShortcutKeys {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;  // "Cmd" in the program's texts
  // One name per key, whatever spelling the text used: "R", "7", "F5",
  // "Space", "ArrowUp", "Minus", "Escape", …
  std::string key;
  friend bool operator==(const ShortcutKeys&, const ShortcutKeys&) = default;
};

// Modifier names then the key, joined by "+"; modifier names and key
// spellings are read without regard to letter case. None when a name is
// unknown, the key is missing, or two keys are given.
std::optional<ShortcutKeys> parse_shortcut(std::string_view text);

// A shortcut the program takes: Ctrl, Alt or Cmd is held (Shift alone
// would take a capital letter from every program).
bool has_command_modifier(const ShortcutKeys& keys);

}  // namespace platform::shell

#pragma once

// Small tests other parts ask of the keyboard and of texts: which parts of
// a guided run's shortcut are held now, a control label in the form labels
// are compared in, whether a role is a menu item, and whether a text starts
// with white space followed by a word character.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/wording/capture/naming/key_chords.hpp"

namespace recorder::capture::hooks {

struct HeldParts {
  std::vector<std::string> parts;  // held modifiers' names, then the key
  bool all_held = false;
  friend bool operator==(const HeldParts&, const HeldParts&) = default;
};
// Read from the live key state, in the shortcut's language.
HeldParts held_shortcut_parts(const platform::desktop::Desktop& desktop, const naming::KeyChord& shortcut);

// White-space runs become one space, the ends are trimmed, and trailing
// ellipsis characters (U+2026) go.
std::string normalize_label(std::string_view text);

bool is_menu_item_role(const std::optional<std::string>& role);

bool space_then_word_character(std::string_view text);

}  // namespace recorder::capture::hooks

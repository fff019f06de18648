#pragma once

// Key chords as step titles write them ("Ctrl+Shift+S") and as guided
// runs read them back from a title ("Press Ctrl+S").

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/language.hpp"
#include "recorder/records/step_values.hpp"

namespace recorder::capture::naming {

// The names of the held modifiers in the order control, option, shift,
// command; `names` are the user's language's names in that order.
std::vector<std::string> held_modifier_names(const std::array<std::string, 4>& names, const records::Held& held);

// Every code of the inclusive range that has a name, in ascending order.
using KeyNameOf = std::function<std::optional<std::string>(std::uint16_t code)>;
std::vector<std::pair<std::uint16_t, std::string>> named_virtual_keys(std::uint16_t first, std::uint16_t last,
                                                                      const KeyNameOf& name_of);

struct KeyChord {
  std::string key;  // the key's name as the virtual-key naming writes it
  records::Held held;
  std::uint16_t code = 0;  // the key's Windows virtual-key code
  contracts::UiLanguage language = contracts::UiLanguage::en;
  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The held modifiers' names in the language (Ctrl, Alt, Shift, Win order)
// and the key, joined by "+".
std::string format_key_chord(std::string_view key, const records::Held& held, contracts::UiLanguage language);

// The same names, unjoined, in the chord's language.
std::vector<std::string> key_chord_names(const KeyChord& chord);

// The chord a key-press title was written from, trying the languages in
// order, then the named virtual keys 0 to 254, then the 16 modifier sets;
// none for any other title. `key_name_of_virtual_key` names a code.
std::optional<KeyChord> key_chord_of_title(std::string_view title,
                                           const KeyNameOf& key_name_of_virtual_key);

}  // namespace recorder::capture::naming

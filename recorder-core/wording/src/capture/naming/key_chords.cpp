#include "recorder/wording/capture/naming/key_chords.hpp"

#include <array>

#include "contracts/os_words.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/wording/capture/naming/text_util.hpp"

namespace recorder::capture::naming {
namespace {

std::array<std::string, 4> modifier_names(contracts::UiLanguage language) {
  contracts::ClickKeys names = contracts::modifier_key_names(language);
  return {names.Ctrl, names.Alt, names.Shift, names.Cmd};
}

std::vector<std::string> chord_names(std::string_view key, const records::Held& held,
                                     contracts::UiLanguage language) {
  std::vector<std::string> names = held_modifier_names(modifier_names(language), held);
  names.emplace_back(key);
  return names;
}

}  // namespace

std::string format_key_chord(std::string_view key, const records::Held& held, contracts::UiLanguage language) {
  const std::string& join = contracts::os_words().keysJoin;
  std::string out;
  for (const std::string& name : chord_names(key, held, language)) {
    if (!out.empty()) out += join;
    out += name;
  }
  return out;
}

std::vector<std::string> key_chord_names(const KeyChord& chord) {
  return chord_names(chord.key, chord.held, chord.language);
}

std::optional<KeyChord> key_chord_of_title(std::string_view title,
                                           const KeyNameOf& key_name_of_virtual_key) {
  std::string_view trimmed = detail::trim(title);
  auto keys = named_virtual_keys(0, 254, key_name_of_virtual_key);
  for (contracts::UiLanguage language : contracts::kUiLanguages) {
    for (const auto& [code, name] : keys) {
      // Most keys' names are not in the title at all; they cost no look-up.
      if (!detail::contains(trimmed, name)) continue;
      for (unsigned mask = 0; mask < 16; ++mask) {
        records::Held held{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0};
        std::string chord = format_key_chord(name, held, language);
        if (words::look_up_word("steps.press", language, {{"keys", chord}}) == trimmed) {
          return KeyChord{name, held, code, language};
        }
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> held_modifier_names(const std::array<std::string, 4>& names, const records::Held& held) {
  const bool flags[] = {held.control, held.option, held.shift, held.command};
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < 4; ++i) {
    if (flags[i]) parts.push_back(names[i]);
  }
  return parts;
}

std::vector<std::pair<std::uint16_t, std::string>> named_virtual_keys(std::uint16_t first, std::uint16_t last,
                                                                      const KeyNameOf& name_of) {
  std::vector<std::pair<std::uint16_t, std::string>> keys;
  for (std::uint32_t code = first; code <= last; ++code) {
    auto key = static_cast<std::uint16_t>(code);
    if (auto name = name_of(key)) keys.emplace_back(key, std::move(*name));
  }
  return keys;
}

}  // namespace recorder::capture::naming

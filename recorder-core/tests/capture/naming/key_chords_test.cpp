#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recorder/wording/capture/naming/key_chords.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::naming {
namespace key_chords_test {

using contracts::UiLanguage;
using records::Held;

constexpr Held kCtrl{true, false, false, false};
constexpr Held kCtrlShift{true, false, true, false};

// A few virtual keys with their names, as the key naming of the input
// hooks writes them.
std::optional<std::string> fake_key_name(std::uint16_t code) {
  static const std::map<std::uint16_t, std::string> names = {
      {0x0D, "Enter"}, {0x21, "Page Up"}, {0x41, "A"}, {0x53, "S"}, {0x74, "F5"}};
  auto it = names.find(code);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

TEST(FormatKeyChord, ModifiersInTheLanguage) {
  EXPECT_EQ(format_key_chord("S", kCtrlShift, UiLanguage::en), "Ctrl+Shift+S");
  EXPECT_EQ(format_key_chord("S", kCtrlShift, UiLanguage::de), "Strg+Umschalt+S");
  EXPECT_EQ(format_key_chord("S", {}, UiLanguage::de), "S");
  EXPECT_EQ(format_key_chord("F5", Held{true, true, true, true}, UiLanguage::en), "Ctrl+Alt+Shift+Win+F5");
  EXPECT_EQ(key_chord_names(KeyChord{"S", kCtrlShift, 0x53, UiLanguage::fr}),
            (std::vector<std::string>{"Ctrl", "Maj", "S"}));
}

struct TitleCase {
  const char* what;
  std::string title;
  std::optional<KeyChord> chord;
};

class KeyChordOfTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(KeyChordOfTitle, ReadBack) { EXPECT_EQ(key_chord_of_title(GetParam().title, fake_key_name), GetParam().chord); }

INSTANTIATE_TEST_SUITE_P(
    Titles, KeyChordOfTitle,
    ::testing::Values(
        TitleCase{"english", "Press Ctrl+S", KeyChord{"S", kCtrl, 0x53, UiLanguage::en}},
        TitleCase{"english with spaces around", " \xC2\xA0Press Ctrl+S\n", KeyChord{"S", kCtrl, 0x53, UiLanguage::en}},
        TitleCase{"german", "Dr\xC3\xBC" "cke Strg+Umschalt+S", KeyChord{"S", kCtrlShift, 0x53, UiLanguage::de}},
        TitleCase{"french", "Appuyez sur Ctrl+Maj+F5", KeyChord{"F5", kCtrlShift, 0x74, UiLanguage::fr}},
        TitleCase{"spanish", "Pulsa Ctrl+May\xC3\xBAs+A", KeyChord{"A", kCtrlShift, 0x41, UiLanguage::es}},
        TitleCase{"italian", "Premi Alt+Page Up", KeyChord{"Page Up", Held{false, true, false, false}, 0x21,
                                                            UiLanguage::it}},
        TitleCase{"no modifier", "Press S", KeyChord{"S", {}, 0x53, UiLanguage::en}},
        TitleCase{"a click title", "Click Save", std::nullopt},
        TitleCase{"unnamed key", "Press Q", std::nullopt},
        TitleCase{"case matters", "press ctrl+s", std::nullopt}),
    testkit::named_by_what);

TEST(HeldModifierNames, ControlFirst) {
  const std::array<std::string, 4> names = {"Ctrl", "Alt", "Shift", "Win"};
  records::Held held;
  held.shift = true;
  held.control = true;
  EXPECT_EQ(held_modifier_names(names, held), (std::vector<std::string>{"Ctrl", "Shift"}));
  EXPECT_TRUE(held_modifier_names(names, records::Held{}).empty());
}

TEST(NamedVirtualKeys, OnlyNamedCodesInOrder) {
  int asked = 0;
  KeyNameOf name_of = [&](std::uint16_t code) -> std::optional<std::string> {
    ++asked;
    if (code == 0x41) return "A";
    if (code == 0x70) return "F1";
    return std::nullopt;
  };
  auto keys = named_virtual_keys(0, 254, name_of);
  EXPECT_EQ(keys, (std::vector<std::pair<std::uint16_t, std::string>>{{0x41, "A"}, {0x70, "F1"}}));
  EXPECT_EQ(asked, 255);
  EXPECT_TRUE(named_virtual_keys(5, 4, name_of).empty());
  asked = 0;
  named_virtual_keys(65535, 65535, name_of);  // the top of the range ends
  EXPECT_EQ(asked, 1);
}

}  // namespace key_chords_test
}  // namespace recorder::capture::naming

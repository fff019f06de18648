// Shortcut texts as parsed values: spellings that name one shortcut compare
// equal, and texts that name no key combination give nothing.

#include <gtest/gtest.h>

#include "platform/shell/shortcut_keys.hpp"
#include "testkit/case_name.hpp"

namespace shortcut_keys_test {

using platform::shell::parse_shortcut;
using platform::shell::ShortcutKeys;

struct Case {
  const char* what;
  const char* text;
  std::optional<ShortcutKeys> parsed;
};

class ParseShortcut : public ::testing::TestWithParam<Case> {};

TEST_P(ParseShortcut, GivesTheModifierSetAndKey) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_shortcut(c.text), c.parsed) << c.text;
}

ShortcutKeys keys(bool ctrl, bool alt, bool shift, bool super, const char* key) {
  return ShortcutKeys{ctrl, alt, shift, super, key};
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseShortcut,
    ::testing::Values(
        Case{"the default record keys", "Ctrl+Alt+Shift+R", keys(true, true, true, false, "R")},
        Case{"modifiers in another order", "Shift+Alt+Ctrl+R", keys(true, true, true, false, "R")},
        Case{"letter case of names and key", "ctrl+ALT+r", keys(true, true, false, false, "R")},
        Case{"Cmd is the super key", "Ctrl+Alt+Cmd+P", keys(true, true, false, true, "P")},
        Case{"an arrow as the page writes it", "Alt+ArrowUp", keys(false, true, false, false, "ArrowUp")},
        Case{"an arrow as the click hook writes it", "Alt+Up", keys(false, true, false, false, "ArrowUp")},
        Case{"punctuation as a character", "Ctrl+-", keys(true, false, false, false, "Minus")},
        Case{"punctuation by its code", "Ctrl+Minus", keys(true, false, false, false, "Minus")},
        Case{"the plus key", "Ctrl++", keys(true, false, false, false, "Plus")},
        Case{"a function key", "Alt+F12", keys(false, true, false, false, "F12")},
        Case{"a page key with a blank", "Ctrl+Page Up", keys(true, false, false, false, "PageUp")},
        Case{"a bare key parses", "R", keys(false, false, false, false, "R")},
        Case{"Shift alone parses", "Shift+R", keys(false, false, true, false, "R")},
        Case{"an unknown modifier", "Hyper+R", std::nullopt},
        Case{"an unknown key", "Ctrl+NoSuchKey", std::nullopt},
        Case{"no key", "Ctrl+", std::nullopt},
        Case{"two keys", "Ctrl+R+P", std::nullopt},
        Case{"a function key past F24", "Ctrl+F25", std::nullopt},
        Case{"F0", "Ctrl+F0", std::nullopt},
        Case{"empty text", "", std::nullopt}),
    testkit::named_by_what);

TEST(ShortcutModifier, NeedsCtrlAltOrCmd) {
  EXPECT_TRUE(has_command_modifier(*parse_shortcut("Ctrl+R")));
  EXPECT_TRUE(has_command_modifier(*parse_shortcut("Alt+R")));
  EXPECT_TRUE(has_command_modifier(*parse_shortcut("Cmd+R")));
  EXPECT_FALSE(has_command_modifier(*parse_shortcut("Shift+R")));
  EXPECT_FALSE(has_command_modifier(*parse_shortcut("R")));
}

}  // namespace shortcut_keys_test

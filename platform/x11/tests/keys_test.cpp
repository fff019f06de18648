#include "keys.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "testkit/case_name.hpp"

namespace keys_test {

using namespace platform::desktop::x11;

struct KeysymCase {
  const char* what;
  std::uint32_t keysym;
  std::optional<std::uint8_t> vk;
};

class KeysymTable : public ::testing::TestWithParam<KeysymCase> {};

TEST_P(KeysymTable, GivesTheVirtualKey) {
  EXPECT_EQ(vk_from_keysym(GetParam().keysym), GetParam().vk);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeysymTable,
    ::testing::Values(KeysymCase{"small letter", XKB_KEY_s, 0x53}, KeysymCase{"capital letter", XKB_KEY_Q, 0x51},
                    KeysymCase{"last letter", XKB_KEY_z, 0x5A}, KeysymCase{"digit", XKB_KEY_7, 0x37},
                    KeysymCase{"F1", XKB_KEY_F1, 0x70}, KeysymCase{"F24", XKB_KEY_F24, 0x87},
                    KeysymCase{"keypad digit", XKB_KEY_KP_0, 0x60}, KeysymCase{"keypad divide", XKB_KEY_KP_Divide, 0x6F},
                    KeysymCase{"keypad separator", XKB_KEY_KP_Separator, 0x6C},
                    KeysymCase{"keypad home is home", XKB_KEY_KP_Home, 0x24},
                    KeysymCase{"keypad enter is return", XKB_KEY_KP_Enter, 0x0D},
                    KeysymCase{"page down", XKB_KEY_Next, 0x22}, KeysymCase{"delete", XKB_KEY_Delete, 0x2E},
                    KeysymCase{"escape", XKB_KEY_Escape, 0x1B}, KeysymCase{"backspace", XKB_KEY_BackSpace, 0x08},
                    KeysymCase{"menu", XKB_KEY_Menu, 0x5D}, KeysymCase{"print", XKB_KEY_Print, 0x2C},
                    KeysymCase{"pause", XKB_KEY_Pause, 0x13}, KeysymCase{"caps lock", XKB_KEY_Caps_Lock, 0x14},
                    KeysymCase{"num lock", XKB_KEY_Num_Lock, 0x90}, KeysymCase{"scroll lock", XKB_KEY_Scroll_Lock, 0x91},
                    KeysymCase{"left shift", XKB_KEY_Shift_L, 0xA0}, KeysymCase{"right shift", XKB_KEY_Shift_R, 0xA1},
                    KeysymCase{"left control", XKB_KEY_Control_L, 0xA2},
                    KeysymCase{"right control", XKB_KEY_Control_R, 0xA3}, KeysymCase{"left alt", XKB_KEY_Alt_L, 0xA4},
                    KeysymCase{"right alt", XKB_KEY_Alt_R, 0xA5},
                    KeysymCase{"AltGr is right alt", XKB_KEY_ISO_Level3_Shift, 0xA5},
                    KeysymCase{"left super", XKB_KEY_Super_L, 0x5B}, KeysymCase{"right super", XKB_KEY_Super_R, 0x5C},
                    KeysymCase{"semicolon", XKB_KEY_semicolon, 0xBA}, KeysymCase{"equal", XKB_KEY_equal, 0xBB},
                    KeysymCase{"slash", XKB_KEY_slash, 0xBF}, KeysymCase{"grave", XKB_KEY_grave, 0xC0},
                    KeysymCase{"left bracket", XKB_KEY_bracketleft, 0xDB},
                    KeysymCase{"apostrophe", XKB_KEY_apostrophe, 0xDE},
                    KeysymCase{"mute", XKB_KEY_XF86AudioMute, 0xAD},
                    KeysymCase{"play", XKB_KEY_XF86AudioPlay, 0xB3},
                    KeysymCase{"adiaeresis has no row", XKB_KEY_adiaeresis, std::nullopt},
                    KeysymCase{"exclam has no row", XKB_KEY_exclam, std::nullopt},
                    KeysymCase{"cyrillic letter has no row", XKB_KEY_Cyrillic_a, std::nullopt},
                    KeysymCase{"no symbol", XKB_KEY_NoSymbol, std::nullopt}),
    testkit::named_by_what);

TEST(KeysymTable, GenericModifiersCoverBothSides) {
  EXPECT_TRUE(vk_covers(0x10, 0xA1));
  EXPECT_TRUE(vk_covers(0x11, 0xA2));
  EXPECT_TRUE(vk_covers(0x12, 0xA5));
  EXPECT_TRUE(vk_covers(0xA0, 0xA0));
  EXPECT_FALSE(vk_covers(0xA0, 0xA1));  // a sided key asks for that side only
  EXPECT_FALSE(vk_covers(0x10, 0xA2));
  EXPECT_FALSE(vk_covers(0x5B, 0x5C));
}

// Keymaps built from the layout names, as a server would hand them out.
struct Keymap {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                   &xkb_context_unref};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, &xkb_keymap_unref};
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state{nullptr, &xkb_state_unref};

  explicit Keymap(const char* layout) {
    xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    keymap.reset(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (keymap) state.reset(xkb_state_new(keymap.get()));
  }
  xkb_keycode_t key(const char* name) const { return xkb_keymap_key_by_name(keymap.get(), name); }
  void press(const char* name) { xkb_state_update_key(state.get(), key(name), XKB_KEY_DOWN); }
  void release(const char* name) { xkb_state_update_key(state.get(), key(name), XKB_KEY_UP); }
};

TEST(KeysOfLayout, LettersFollowTheLayoutNotThePosition) {
  Keymap us("us"), de("de");
  ASSERT_TRUE(us.state && de.state) << "the keyboard layouts are not installed";
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("AD06")), 0x59);  // Y
  EXPECT_EQ(vk_of_key(de.state.get(), de.key("AD06")), 0x5A);  // Z on the German layout
  EXPECT_EQ(vk_of_key(de.state.get(), de.key("AB01")), 0x59);
  // A German key with no US counterpart gives nothing; one that has a US
  // punctuation sign gives its key.
  EXPECT_EQ(vk_of_key(de.state.get(), de.key("AC10")), std::nullopt);  // ö
  EXPECT_EQ(vk_of_key(de.state.get(), de.key("AB08")), 0xBC);          // comma
  EXPECT_EQ(vk_of_key(de.state.get(), de.key("RALT")), 0xA5);          // AltGr
}

TEST(KeysOfLayout, ShiftAndCapsLockLeaveTheKeyAsItIs) {
  Keymap us("us");
  ASSERT_TRUE(us.state);
  us.press("LFSH");
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("AE01")), 0x31);  // not the exclamation mark
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("AC02")), 0x53);
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("LFSH")), 0xA0);
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("RCTL")), 0xA3);
  us.release("LFSH");
  us.press("CAPS");
  us.release("CAPS");
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("AB03")), 0x43);
}

TEST(KeysOfLayout, NumLockPicksKeypadDigitsOrNavigation) {
  Keymap us("us");
  ASSERT_TRUE(us.state);
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("KP7")), 0x24);  // home
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("KPAD")), 0x6B);
  us.press("NMLK");
  us.release("NMLK");
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("KP7")), 0x67);
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("KPDL")), 0x6E);
  EXPECT_EQ(vk_of_key(us.state.get(), us.key("KPEN")), 0x0D);
}

TEST(KeysOfLayout, AKeyWithoutSymbolsGivesNothing) {
  Keymap us("us");
  ASSERT_TRUE(us.state);
  EXPECT_EQ(vk_of_key(us.state.get(), 255), std::nullopt);
  EXPECT_EQ(vk_of_key(us.state.get(), 0), std::nullopt);
}

}  // namespace keys_test

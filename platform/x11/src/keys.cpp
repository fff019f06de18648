#include "keys.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <utility>

namespace platform::desktop::x11 {
namespace {

struct Row {
  std::uint32_t keysym;
  std::uint8_t vk;
};

// Single keys, sorted by keysym for the binary search below. Letters,
// digits, F-keys and keypad digits are ranges and handled apart.
constexpr auto kRows = std::to_array<Row>({
    {XKB_KEY_space, 0x20},
    {XKB_KEY_apostrophe, 0xDE},
    {XKB_KEY_plus, 0xBB},
    {XKB_KEY_comma, 0xBC},
    {XKB_KEY_minus, 0xBD},
    {XKB_KEY_period, 0xBE},
    {XKB_KEY_slash, 0xBF},
    {XKB_KEY_semicolon, 0xBA},
    {XKB_KEY_equal, 0xBB},
    {XKB_KEY_bracketleft, 0xDB},
    {XKB_KEY_backslash, 0xDC},
    {XKB_KEY_bracketright, 0xDD},
    {XKB_KEY_grave, 0xC0},
    {XKB_KEY_ISO_Level3_Shift, 0xA5},  // AltGr is the right Alt there too
    {XKB_KEY_ISO_Left_Tab, 0x09},
    {XKB_KEY_BackSpace, 0x08},
    {XKB_KEY_Tab, 0x09},
    {XKB_KEY_Return, 0x0D},
    {XKB_KEY_Pause, 0x13},
    {XKB_KEY_Scroll_Lock, 0x91},
    {XKB_KEY_Escape, 0x1B},
    {XKB_KEY_Home, 0x24},
    {XKB_KEY_Left, 0x25},
    {XKB_KEY_Up, 0x26},
    {XKB_KEY_Right, 0x27},
    {XKB_KEY_Down, 0x28},
    {XKB_KEY_Prior, 0x21},
    {XKB_KEY_Next, 0x22},
    {XKB_KEY_End, 0x23},
    {XKB_KEY_Print, 0x2C},
    {XKB_KEY_Insert, 0x2D},
    {XKB_KEY_Menu, 0x5D},
    {XKB_KEY_Num_Lock, 0x90},
    {XKB_KEY_KP_Enter, 0x0D},
    {XKB_KEY_KP_Home, 0x24},
    {XKB_KEY_KP_Left, 0x25},
    {XKB_KEY_KP_Up, 0x26},
    {XKB_KEY_KP_Right, 0x27},
    {XKB_KEY_KP_Down, 0x28},
    {XKB_KEY_KP_Prior, 0x21},
    {XKB_KEY_KP_Next, 0x22},
    {XKB_KEY_KP_End, 0x23},
    {XKB_KEY_KP_Insert, 0x2D},
    {XKB_KEY_KP_Delete, 0x2E},
    {XKB_KEY_KP_Multiply, 0x6A},
    {XKB_KEY_KP_Add, 0x6B},
    {XKB_KEY_KP_Separator, 0x6C},
    {XKB_KEY_KP_Subtract, 0x6D},
    {XKB_KEY_KP_Decimal, 0x6E},
    {XKB_KEY_KP_Divide, 0x6F},
    {XKB_KEY_Shift_L, 0xA0},
    {XKB_KEY_Shift_R, 0xA1},
    {XKB_KEY_Control_L, 0xA2},
    {XKB_KEY_Control_R, 0xA3},
    {XKB_KEY_Caps_Lock, 0x14},
    {XKB_KEY_Alt_L, 0xA4},
    {XKB_KEY_Alt_R, 0xA5},
    {XKB_KEY_Super_L, 0x5B},
    {XKB_KEY_Super_R, 0x5C},
    {XKB_KEY_Delete, 0x2E},
    {XKB_KEY_XF86AudioLowerVolume, 0xAE},
    {XKB_KEY_XF86AudioMute, 0xAD},
    {XKB_KEY_XF86AudioRaiseVolume, 0xAF},
    {XKB_KEY_XF86AudioPlay, 0xB3},
    {XKB_KEY_XF86AudioStop, 0xB2},
    {XKB_KEY_XF86AudioPrev, 0xB1},
    {XKB_KEY_XF86AudioNext, 0xB0},
    {XKB_KEY_XF86AudioPause, 0xB3},
});

static_assert(std::is_sorted(kRows.begin(), kRows.end(),
                             [](const Row& a, const Row& b) { return a.keysym < b.keysym; }));

bool is_keypad(std::uint32_t keysym) { return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_Equal; }

}  // namespace

std::optional<std::uint8_t> vk_from_keysym(std::uint32_t keysym) {
  if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) return static_cast<std::uint8_t>('A' + (keysym - XKB_KEY_a));
  if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) return static_cast<std::uint8_t>('A' + (keysym - XKB_KEY_A));
  if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) return static_cast<std::uint8_t>('0' + (keysym - XKB_KEY_0));
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F24) return static_cast<std::uint8_t>(0x70 + (keysym - XKB_KEY_F1));
  if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9) return static_cast<std::uint8_t>(0x60 + (keysym - XKB_KEY_KP_0));
  auto row = std::lower_bound(kRows.begin(), kRows.end(), keysym,
                              [](const Row& r, std::uint32_t k) { return r.keysym < k; });
  if (row == kRows.end() || row->keysym != keysym) return std::nullopt;
  return row->vk;
}

bool vk_covers(std::uint8_t asked, std::uint8_t key_vk) {
  if (asked == key_vk) return true;
  switch (asked) {
    case 0x10: return key_vk == 0xA0 || key_vk == 0xA1;
    case 0x11: return key_vk == 0xA2 || key_vk == 0xA3;
    case 0x12: return key_vk == 0xA4 || key_vk == 0xA5;
    default: return false;
  }
}

std::optional<std::uint32_t> keysym_of_key(xkb_state* state, std::uint32_t keycode) {
  xkb_keymap* keymap = xkb_state_get_keymap(state);
  xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
  if (layout == XKB_LAYOUT_INVALID) return std::nullopt;
  const xkb_keysym_t* syms = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms) != 1) return std::nullopt;
  if (is_keypad(syms[0])) {
    xkb_keysym_t now = xkb_state_key_get_one_sym(state, keycode);
    if (now != XKB_KEY_NoSymbol) return now;
  }
  return syms[0];
}

std::optional<std::uint8_t> vk_of_key(xkb_state* state, std::uint32_t keycode) {
  auto keysym = keysym_of_key(state, keycode);
  if (!keysym) return std::nullopt;
  return vk_from_keysym(*keysym);
}

}  // namespace platform::desktop::x11

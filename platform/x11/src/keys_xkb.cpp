#include "keys_xkb.hpp"

// The XKB header names a member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

#include "keys.hpp"

namespace platform::desktop::x11 {
namespace {

// Every event that can change which keysym a key gives: a new keyboard
// (other keycodes), a changed keymap, and the modifier and group state
// (the layout in use and Num Lock).
constexpr std::uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                  XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
constexpr std::uint16_t kMapParts =
    XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
    XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
    XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
constexpr std::uint16_t kStateParts = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                                      XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                      XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;

// The header every XKB event shares.
struct XkbEventHead {
  std::uint8_t response_type;
  std::uint8_t xkb_type;
  std::uint16_t sequence;
  xcb_timestamp_t time;
  std::uint8_t device_id;
};

}  // namespace

std::unique_ptr<XkbKeys> XkbKeys::open(xcb_connection_t* c) {
  std::unique_ptr<XkbKeys> keys(new XkbKeys());
  keys->c_ = c;
  std::uint16_t major = 0, minor = 0;
  std::uint8_t first_error = 0;
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &keys->first_event_,
                                   &first_error)) {
    return nullptr;
  }
  keys->device_ = xkb_x11_get_core_keyboard_device_id(c);
  if (keys->device_ < 0) return nullptr;
  keys->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!keys->context_) return nullptr;

  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = kStateParts;
  details.stateDetails = kStateParts;
  auto cookie = xcb_xkb_select_events_aux_checked(c, static_cast<xcb_xkb_device_spec_t>(keys->device_), kEvents, 0,
                                                  0, kMapParts, kMapParts, &details);
  if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
    std::free(error);
    return nullptr;
  }
  if (!keys->reload()) return nullptr;
  return keys;
}

XkbKeys::~XkbKeys() {
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

bool XkbKeys::reload() {
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, c_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return false;
  xkb_state* state = xkb_x11_state_new_from_device(keymap, c_, device_);
  if (!state) {
    xkb_keymap_unref(keymap);
    return false;
  }
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  return true;
}

bool XkbKeys::handle(const xcb_generic_event_t* event) {
  if ((event->response_type & 0x7F) != first_event_) return false;
  const auto* head = reinterpret_cast<const XkbEventHead*>(event);
  if (head->device_id != device_) return true;
  switch (head->xkb_type) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event);
      if (e->changed & XCB_XKB_NKN_DETAIL_KEYCODES) reload();
      break;
    }
    case XCB_XKB_MAP_NOTIFY:
      reload();
      break;
    case XCB_XKB_STATE_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
      xkb_state_update_mask(state_, e->baseMods, e->latchedMods, e->lockedMods,
                            static_cast<xkb_layout_index_t>(e->baseGroup),
                            static_cast<xkb_layout_index_t>(e->latchedGroup), e->lockedGroup);
      break;
    }
    default:
      break;
  }
  return true;
}

std::optional<std::uint8_t> XkbKeys::vk(std::uint32_t keycode) const { return vk_of_key(state_, keycode); }

}  // namespace platform::desktop::x11

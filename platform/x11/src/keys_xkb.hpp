#pragma once

// The keyboard's layout as the server holds it, read through xkbcommon and
// kept current: a layout switch, a new keymap or a new keyboard arrives as
// an XKB event on the connection, which `handle` applies.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform::desktop::x11 {

class XkbKeys {
 public:
  // Reads the core keyboard's keymap and state and asks for the events that
  // change them; nothing when the server lacks XKB or refuses.
  static std::unique_ptr<XkbKeys> open(xcb_connection_t* c);
  ~XkbKeys();
  XkbKeys(const XkbKeys&) = delete;
  XkbKeys& operator=(const XkbKeys&) = delete;

  // Applies an XKB event; false for any other event, which the caller keeps.
  bool handle(const xcb_generic_event_t* event);
  // The key's virtual key in the layout in use; none without a row.
  std::optional<std::uint8_t> vk(std::uint32_t keycode) const;

 private:
  XkbKeys() = default;
  bool reload();

  xcb_connection_t* c_ = nullptr;
  std::int32_t device_ = -1;
  std::uint8_t first_event_ = 0;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};

}  // namespace platform::desktop::x11

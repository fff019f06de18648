#pragma once

// One connection to the X server. The backend keeps one per role (queries,
// each input hook's two, display grabs, window grabs) so that a slow or
// lost role never stalls another; XCB hands every request's error back to
// its caller, so a window that vanished is an answer, not an abort.

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::desktop::x11 {

// Atoms the backend reads beside the ones the EWMH helper interns.
enum class Atom : std::size_t {
  gtk_frame_extents,
  gtk_application_id,
  motif_wm_hints,
  wm_state,
  xsettings_settings,
  xrootpmap_id,
  net_wm_window_opacity,
  edid,
  count,
};

class Connection {
 public:
  // Opens the display (DISPLAY when blank); nothing, with the reason in
  // `problem`, when the server cannot be reached.
  static std::unique_ptr<Connection> open(const std::string& display, std::string* problem = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* raw() const { return c_; }
  xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
  const xcb_ewmh_connection_t* ewmh() const { return &ewmh_; }
  xcb_screen_t* screen() const { return screen_; }
  int screen_number() const { return screen_number_; }
  xcb_window_t root() const { return screen_->root; }
  xcb_atom_t atom(Atom a) const { return atoms_[static_cast<std::size_t>(a)]; }
  // The XSETTINGS selection of this screen (_XSETTINGS_S<n>).
  xcb_atom_t xsettings_selection() const { return xsettings_selection_; }
  // Extension versions as the server answered them at the start; 0.0 when
  // the extension is missing.
  struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    bool at_least(std::uint32_t a, std::uint32_t b) const { return major > a || (major == a && minor >= b); }
  };
  Version randr() const { return randr_; }
  Version res() const { return res_; }
  Version composite() const { return composite_; }
  // True once the server went away or the stream broke; it stays so.
  bool lost() const { return xcb_connection_has_error(c_) != 0; }
  // Sends what is queued and waits until the server has handled it.
  void sync() const;
  // Drops the events and the errors of unchecked requests that arrived on a
  // connection nobody reads events from, so they never pile up.
  void drain() const;

 private:
  Connection() = default;
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screen_number_ = 0;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmh_ready_ = false;
  std::array<xcb_atom_t, static_cast<std::size_t>(Atom::count)> atoms_{};
  xcb_atom_t xsettings_selection_ = XCB_ATOM_NONE;
  Version randr_{}, res_{}, composite_{};
};

// A reply that frees itself.
template <class T>
struct FreeReply {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// The value of a property as raw bytes with its type and format; nothing
// when the window is gone or the property is absent.
struct PropertyValue {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::vector<std::uint8_t> bytes{};
  std::size_t count() const { return format ? bytes.size() / (format / 8) : 0; }
  std::vector<std::uint32_t> cardinals() const;
  std::string text() const;
};
xcb_get_property_cookie_t ask_property(const Connection& c, xcb_window_t window, xcb_atom_t property,
                                       std::uint32_t longs = 1024);
std::optional<PropertyValue> take_property(const Connection& c, xcb_get_property_cookie_t cookie);

}  // namespace platform::desktop::x11

#pragma once

// A desktop's settings manager in miniature: it owns the XSETTINGS
// selection of screen 0 and publishes integer settings there, as a desktop
// session's settings daemon does, for GTK programs and the program under
// test to read. It holds its own connection to the display named by
// DISPLAY while it lives. Include it last: Xlib's macros would spoil the
// names of what comes after.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vorsel::e2e {

class XSettingsOwner {
 public:
  // Integer settings by name, such as {"Gdk/WindowScalingFactor", 2}.
  explicit XSettingsOwner(const std::vector<std::pair<std::string, std::int32_t>>& integers) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(display_, "_XSETTINGS_S0", False);
    const Atom settings = XInternAtom(display_, "_XSETTINGS_SETTINGS", False);
    const std::vector<unsigned char> block = settings_block(integers);
    XChangeProperty(display_, window_, settings, settings, 8, PropModeReplace, block.data(), int(block.size()));
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    owned_ = XGetSelectionOwner(display_, selection) == window_;
    // Clients that watch for a manager hear of this one.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = long(selection);
    event.xclient.data.l[2] = long(window_);
    XSendEvent(display_, root, False, StructureNotifyMask, &event);
    XSync(display_, False);
  }
  ~XSettingsOwner() {
    if (display_) XCloseDisplay(display_);
  }
  XSettingsOwner(const XSettingsOwner&) = delete;
  XSettingsOwner& operator=(const XSettingsOwner&) = delete;

  bool owned() const { return owned_; }

 private:
  // The settings in the XSETTINGS wire form, little-endian, serial 1.
  static std::vector<unsigned char> settings_block(const std::vector<std::pair<std::string, std::int32_t>>& integers) {
    std::vector<unsigned char> out{0, 0, 0, 0};
    auto put32 = [&out](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put32(1);
    put32(static_cast<std::uint32_t>(integers.size()));
    for (const auto& [name, value] : integers) {
      out.push_back(0);  // an integer
      out.push_back(0);
      out.push_back(static_cast<unsigned char>(name.size() & 0xff));
      out.push_back(static_cast<unsigned char>(name.size() >> 8));
      out.insert(out.end(), name.begin(), name.end());
      while (out.size() % 4) out.push_back(0);
      put32(0);  // the setting's last change
      put32(static_cast<std::uint32_t>(value));
    }
    return out;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  bool owned_ = false;
};

}  // namespace vorsel::e2e

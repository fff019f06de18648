#include "x_client.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace e2e {

XClient::XClient() : display_(XOpenDisplay(nullptr)) {}

XClient::~XClient() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void XClient::grab_ctrl_alt_shift(const std::string& key) {
  auto* d = static_cast<Display*>(display_);
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key.c_str()));
  XGrabKey(d, code, ControlMask | Mod1Mask | ShiftMask, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
}

void XClient::press_chord(const std::vector<std::string>& keysyms) {
  auto* d = static_cast<Display*>(display_);
  for (const auto& k : keysyms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(k.c_str())), True, 0);
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(it->c_str())), False, 0);
  }
  XSync(d, False);
}

}  // namespace e2e

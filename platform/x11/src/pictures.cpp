// Placeholders until the grabs are written.

#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

Result<DisplayFrame, GrabError> X11Desktop::display_grab(const std::string&) {
  return GrabError{GrabError::Kind::code, connected() ? kGrabFailed : kGrabNoDisplay};
}

Result<WindowCapability> X11Desktop::window_capture_capability() { return WindowCapability{}; }

Result<WindowFrame, GrabError> X11Desktop::window_grab(WindowId) {
  return GrabError{GrabError::Kind::code, connected() ? kGrabFailed : kGrabNoDisplay};
}

}  // namespace platform::desktop::x11

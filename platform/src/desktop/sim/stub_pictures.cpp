// Placeholders until this part of the simulation is written.

#include "platform/desktop/sim.hpp"
#include "state.hpp"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace platform::desktop {

Result<DisplayFrame, GrabError> SimDesktop::display_grab(const std::string& display_id) { return GrabError{GrabError::Kind::code, kGrabFailed}; }
Result<WindowCapability> SimDesktop::window_capture_capability() { return Error{"not simulated yet"}; }
Result<WindowFrame, GrabError> SimDesktop::window_grab(WindowId window) { return GrabError{GrabError::Kind::code, kGrabFailed}; }
void SimDesktop::fail_display_grab(const std::string& display_id, std::uint32_t code, int times) {}
void SimDesktop::set_frame_format(const std::string& display_id, std::uint32_t format) {}
void SimDesktop::pad_rows(const std::string& display_id, std::uint32_t bytes) {}
void SimDesktop::turn_display(const std::string& display_id, std::uint32_t degrees) {}
void SimDesktop::fail_window_capture_probe(bool fail) {}
void SimDesktop::pad_window_pool(WindowId window, std::uint32_t width, std::uint32_t height) {}
void SimDesktop::fail_window_grab(WindowId window, std::uint32_t code) {}
void SimDesktop::hold_window_grabs() {}
void SimDesktop::release_window_grabs() {}
void SimDesktop::set_window_pixels(WindowId window, std::vector<std::uint8_t> bgra) {}
int SimDesktop::display_grabs(const std::string& display_id) const { return 0; }
int SimDesktop::window_grabs(WindowId window) const { return 0; }
int SimDesktop::devices_made() const { return 0; }
int SimDesktop::most_window_grabs_at_once() const { return 0; }

}  // namespace platform::desktop

namespace platform::desktop::sim {

Status read_window_paint(const json::Value&, const std::string&, Window&) { return done(); }

}  // namespace platform::desktop::sim

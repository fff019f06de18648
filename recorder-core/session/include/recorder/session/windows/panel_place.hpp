#pragma once

// Placing the program's small windows on the right display of a desktop
// whose displays differ in scale, reading the pointer in logical pixels,
// bringing a window to the front and fading the Home panel in.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/program/command.hpp"

namespace recorder::windows {

using dispatch::AppHandle;

// A display's rectangle in logical pixels, with the scale that made it.
struct LogicalMonitor {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1;
};

// Every display the desktop lists with a scale above 0, position and size
// divided by its own scale. Empty without a desktop.
std::vector<LogicalMonitor> logical_monitors();

// The physical rectangle the logical one (x, y, width, height) takes on
// the first monitor holding its top-left point (left and top inside, right
// and bottom outside), else its centre; none when no monitor holds either.
// Positions are rounded half away from zero and saturated to 32 bits, sizes
// clamped to 0…2³²−1, a NaN counting as 0.
struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};
std::optional<PhysicalRect> physical_rect_of(const std::vector<LogicalMonitor>& monitors, double x, double y,
                                             double width, double height);

// Places `label` at the logical rectangle: in physical pixels on the
// display that holds it, corrected by the window's frame offset, else in
// logical pixels for the shell to convert. Failures are dropped.
void place_window_logical(AppHandle app, const std::string& label, double x, double y, double width, double height);
// Places `label` at a physical rectangle, corrected by its frame offset.
void place_window_physical(AppHandle app, const std::string& label, std::int32_t x, std::int32_t y,
                           std::uint32_t width, std::uint32_t height);
// The client area's position less the frame's, in physical pixels; (0, 0)
// when either cannot be read.
std::pair<std::int32_t, std::int32_t> frame_offset(AppHandle app, const std::string& label);

// The display under the pointer, else the primary one; none without a
// primary display. The pointer is compared with the displays' physical
// bounds, so a pointer on a second display finds that display whatever the
// primary one's scale.
std::optional<platform::desktop::Display> pointer_monitor();
struct LogicalPoint {
  double x = 0;
  double y = 0;
};
// The pointer divided by the primary display's scale; none without either.
std::optional<LogicalPoint> cursor_position_logical();

// Always on top on, then off, then the focus; nothing for an unknown label.
void raise_window(AppHandle app, const std::string& label);

// Shows `label` fully transparent and fades it in over nine frames on a
// thread of its own; every step reaches the window through the main thread.
// A newer show stops an older fade at its next step. Where the window's
// opacity cannot be set it is only shown.
void style_home_window(AppHandle app, const std::string& label);
// Tests: every fade under way stops at its next frame.
void end_fades_for_tests();
// The opacities a fade goes through, out of 255, one frame apart.
inline constexpr std::uint8_t kFadeSteps[] = {76, 135, 179, 211, 233, 246, 252, 255, 255};

}  // namespace recorder::windows

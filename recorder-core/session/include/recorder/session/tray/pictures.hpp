#pragma once

// The tray icon's three pictures, 36 by 36 RGBA: the program's glyph and
// the paused ring in the theme's colour (white on a dark desktop, black on
// a light one), and the recording disc in teal.

#include <cstdint>

#include "platform/shell/shell.hpp"

namespace recorder::tray {

inline constexpr std::uint32_t kTrayPictureSide = 36;

platform::shell::Icon recording_disc_picture();
platform::shell::Icon paused_ring_picture(bool light_theme);
platform::shell::Icon glyph_picture(bool light_theme);
// The glyph in the colour of the theme as it reads now.
platform::shell::Icon tray_glyph_image();

// The disc's alpha at a distance from the picture's centre.
std::uint8_t disc_alpha_at(float distance);

}  // namespace recorder::tray

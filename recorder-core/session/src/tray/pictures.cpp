#include "recorder/session/tray/pictures.hpp"

#include <algorithm>
#include <cmath>

#include "platform/embed.hpp"
#include "recorder/system/watch_threads.hpp"

VORSEL_DECLARE_EMBEDDED(tray_glyph_mask);

namespace recorder::tray {

namespace {

using platform::shell::Icon;
constexpr int kSide = static_cast<int>(kTrayPictureSide);

float distance_from_centre(int x, int y) {
  return std::hypot(static_cast<float>(x) + 0.5f - 18.0f, static_cast<float>(y) + 0.5f - 18.0f);
}

std::uint8_t alpha_of(float coverage) {
  return static_cast<std::uint8_t>(std::clamp(std::round(coverage * 255.0f), 0.0f, 255.0f));
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

template <class Alpha>
Icon picture(std::uint8_t r, std::uint8_t g, std::uint8_t b, Alpha alpha) {
  Icon icon{kTrayPictureSide, kTrayPictureSide, {}};
  icon.rgba.resize(kTrayPictureSide * kTrayPictureSide * 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      auto* px = &icon.rgba[static_cast<std::size_t>(y * kSide + x) * 4];
      px[0] = r;
      px[1] = g;
      px[2] = b;
      px[3] = alpha(x, y);
    }
  }
  return icon;
}

std::uint8_t theme_level(bool light) { return light ? 0 : 255; }

}  // namespace

std::uint8_t disc_alpha_at(float distance) { return alpha_of(clamp01(14.5f - distance)); }

Icon recording_disc_picture() {
  return picture(17, 128, 121, [](int x, int y) { return disc_alpha_at(distance_from_centre(x, y)); });
}

Icon paused_ring_picture(bool light_theme) {
  const std::uint8_t c = theme_level(light_theme);
  return picture(c, c, c, [](int x, int y) {
    const float d = distance_from_centre(x, y);
    return alpha_of(clamp01(14.5f - d) - clamp01(11.5f - d));
  });
}

Icon glyph_picture(bool light_theme) {
  const std::uint8_t c = theme_level(light_theme);
  const std::string_view mask = VORSEL_EMBEDDED(tray_glyph_mask);
  return picture(c, c, c, [&](int x, int y) {
    const std::size_t at = static_cast<std::size_t>(y * kSide + x) * 4 + 3;
    return at < mask.size() ? static_cast<std::uint8_t>(mask[at]) : std::uint8_t{0};
  });
}

Icon tray_glyph_image() { return glyph_picture(system::system_theme_colour() == system::kTrayOnLight); }

}  // namespace recorder::tray

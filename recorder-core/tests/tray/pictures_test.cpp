// The tray pictures: the disc's edge, the ring and glyph in the theme's
// colour.

#include <gtest/gtest.h>

#include "platform/system/system.hpp"
#include "recorder/session/tray/pictures.hpp"

namespace tray_pictures_test {

namespace sys = platform::system;

std::uint8_t alpha(const platform::shell::Icon& icon, int x, int y) {
  return icon.rgba[static_cast<std::size_t>(y * 36 + x) * 4 + 3];
}

TEST(TrayPictures, DiscIsTealAndSolidInsideClearOutside) {
  const auto disc = recorder::tray::recording_disc_picture();
  ASSERT_EQ(disc.width, 36u);
  ASSERT_EQ(disc.rgba.size(), 5184u);
  EXPECT_EQ(alpha(disc, 18, 18), 255);
  EXPECT_EQ(alpha(disc, 0, 0), 0);
  EXPECT_EQ(disc.rgba[0], 17);
  EXPECT_EQ(disc.rgba[1], 128);
  EXPECT_EQ(disc.rgba[2], 121);
  // Half covered at distance 14: 127.5 rounds away from zero.
  EXPECT_EQ(recorder::tray::disc_alpha_at(14.0f), 128);
}

TEST(TrayPictures, RingIsHollowAndTakesTheThemeColour) {
  const auto dark = recorder::tray::paused_ring_picture(false);
  const auto light = recorder::tray::paused_ring_picture(true);
  EXPECT_EQ(alpha(dark, 18, 18), 0);
  EXPECT_EQ(alpha(dark, 18, 5), 255);  // between radius 11.5 and 14.5
  EXPECT_EQ(dark.rgba[0], 255);
  EXPECT_EQ(light.rgba[0], 0);
}

TEST(TrayPictures, GlyphFollowsTheSystemTheme) {
  auto memory = std::make_unique<sys::MemorySystem>();
  auto* system = memory.get();
  ASSERT_TRUE(sys::install(std::move(memory)));
  const auto glyph_dark = recorder::tray::tray_glyph_image();
  system->values[{sys::Hive::current_user, std::string(sys::kPersonalizeKey), "SystemUsesLightTheme"}] =
      sys::dword_value(1);
  const auto glyph_light = recorder::tray::tray_glyph_image();
  system->values[{sys::Hive::current_user, std::string(sys::kPersonalizeKey), "SystemUsesLightTheme"}] =
      sys::dword_value(2);
  const auto glyph_other = recorder::tray::tray_glyph_image();
  sys::uninstall_for_tests();
  EXPECT_EQ(glyph_dark.rgba[0], 255);
  EXPECT_EQ(glyph_light.rgba[0], 0);
  EXPECT_EQ(glyph_other.rgba[0], 255);
  // The mark is drawn: some pixels are opaque, the corners are clear.
  int opaque = 0;
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 36; ++x) opaque += alpha(glyph_dark, x, y) == 255;
  }
  EXPECT_GT(opaque, 100);
  EXPECT_EQ(alpha(glyph_dark, 0, 0), 0);
}

}  // namespace tray_pictures_test

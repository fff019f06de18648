// App icons: the desktop's bitmap mended, fitted and centred, zoomed to its
// content, as a data URL, and one process icon kept in the table.

#include "recorder/capture/targets/icons.hpp"

#include <gtest/gtest.h>

#include <array>

#include "system/sim_scenario.hpp"

namespace recorder::capture::targets {
namespace icons_test {

platform::desktop::IconBitmap tile(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> bgra) {
  platform::desktop::IconBitmap bitmap{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) bitmap.bgra.insert(bitmap.bgra.end(), bgra.begin(), bgra.end());
  return bitmap;
}

std::array<std::uint8_t, 4> pixel(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
  const auto at = (std::size_t(y) * p.width + x) * 4;
  return {p.pixels[at], p.pixels[at + 1], p.pixels[at + 2], p.pixels[at + 3]};
}

TEST(TargetIcons, SmallIconsAreCentredOnTheCanvas) {
  auto square = icon_picture_of_bitmap(tile(32, 32, {10, 20, 30, 255}));
  ASSERT_TRUE(square);
  EXPECT_EQ(square->width, 64u);
  EXPECT_EQ(pixel(*square, 15, 15)[3], 0);
  EXPECT_EQ(pixel(*square, 16, 16), (std::array<std::uint8_t, 4>{30, 20, 10, 255}));
  EXPECT_EQ(pixel(*square, 47, 47)[3], 255);
  EXPECT_EQ(pixel(*square, 48, 48)[3], 0);
  auto wide = icon_picture_of_bitmap(tile(48, 32, {0, 0, 0, 255}));
  ASSERT_TRUE(wide);
  EXPECT_EQ(pixel(*wide, 7, 16)[3], 0);
  EXPECT_EQ(pixel(*wide, 8, 16)[3], 255);
  EXPECT_EQ(pixel(*wide, 55, 47)[3], 255);
  EXPECT_EQ(pixel(*wide, 56, 16)[3], 0);
  EXPECT_EQ(pixel(*wide, 8, 15)[3], 0);
  auto big = icon_picture_of_bitmap(tile(256, 128, {0, 0, 0, 255}));
  ASSERT_TRUE(big);
  EXPECT_EQ(pixel(*big, 0, 15)[3], 0);
  EXPECT_EQ(pixel(*big, 0, 16)[3], 255);
}

TEST(TargetIcons, AlphaIsMended) {
  // No alpha at all: opaque.
  EXPECT_EQ(pixel(*icon_picture_of_bitmap(tile(64, 64, {1, 2, 3, 0})), 0, 0), (std::array<std::uint8_t, 4>{3, 2, 1, 255}));
  // Premultiplied: red 64 at alpha 128 becomes 128.
  EXPECT_EQ(pixel(*icon_picture_of_bitmap(tile(64, 64, {0, 0, 64, 128})), 0, 0),
            (std::array<std::uint8_t, 4>{128, 0, 0, 128}));
  // A colour above its alpha: straight, kept as it is.
  EXPECT_EQ(pixel(*icon_picture_of_bitmap(tile(64, 64, {0, 0, 200, 128})), 0, 0),
            (std::array<std::uint8_t, 4>{200, 0, 0, 128}));
  EXPECT_EQ(icon_picture_of_bitmap(tile(1025, 1, {0, 0, 0, 255})), std::nullopt);
  EXPECT_EQ(icon_picture_of_bitmap({0, 5, {}}), std::nullopt);
  EXPECT_EQ(icon_picture_of_bitmap({2, 2, std::vector<std::uint8_t>(15)}), std::nullopt);
}

TEST(TargetIcons, ZoomedToTheirContent) {
  RgbaPicture picture{std::vector<std::uint8_t>(64 * 64 * 4, 0), 64, 64};
  for (std::uint32_t y = 16; y < 48; ++y) {
    for (std::uint32_t x = 16; x < 48; ++x) {
      const auto at = (std::size_t(y) * 64 + x) * 4;
      picture.pixels[at] = 200, picture.pixels[at + 3] = 255;
    }
  }
  const auto zoomed = zoom_icon_to_content(picture);
  EXPECT_EQ(pixel(zoomed, 1, 1), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_EQ(pixel(zoomed, 62, 62), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
  // The outermost samples reach a quarter pixel past the square's edge,
  // where the weights fall on clear pixels.
  EXPECT_EQ(pixel(zoomed, 0, 0), (std::array<std::uint8_t, 4>{200, 0, 0, 143}));
  // Content that already fills the picture stays as it is.
  EXPECT_EQ(zoom_icon_to_content(zoomed).pixels, zoomed.pixels);
}

TEST(TargetIcons, OneProcessIconIsKeptAtATime) {
  auto desk = capture::testing::sim_of(R"({"processes": [{"pid": 7, "image": "/usr/bin/seven"},
      {"pid": 8, "image": "/usr/bin/eight"}, {"pid": 9, "image": "/usr/bin/none"}],
    "icons": {"/usr/bin/seven": {"size": [32, 32], "form": "straight", "colour": "#ff000080"},
              "/usr/bin/eight": {"size": [48, 48], "form": "none", "colour": "#00ff00ff"}}})");
  thumbnail::ThumbnailTable table;
  const auto first = icon_url_of_process(*desk, table, 7);
  ASSERT_TRUE(first);
  EXPECT_EQ(icon_url_of_process(*desk, table, 7), first);
  EXPECT_EQ(icon_url_of_process(*desk, table, 9), std::nullopt);
  const auto second = icon_url_of_process(*desk, table, 8);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  auto served = [&](const std::string& address) {
    platform::shell::SchemeRequest request;
    request.scheme = "razezuv";
    request.path = address.substr(std::string("http://razezuv.localhost").size());
    return table.serve_thumbnail(request).status;
  };
  EXPECT_EQ(served(*first), 404);
  EXPECT_EQ(served(*second), 200);
  auto url = app_icon_data_url(*desk, "/usr/bin/eight");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->rfind("data:image/webp;base64,", 0), 0u);
}

}  // namespace icons_test
}  // namespace recorder::capture::targets

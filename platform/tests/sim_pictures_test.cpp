// What the simulated desktop draws: windows' fills, paint items and drawn
// elements, stacked back to front on the display.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim_pictures_checks.hpp"

namespace sim_pictures_test {

using namespace platform::desktop;
using namespace sim_pictures;

DisplayFrame grab(SimDesktop& sim, const std::string& display = "1") {
  auto frame = sim.display_grab(display);
  EXPECT_TRUE(frame.ok());
  return frame.ok() ? std::move(*frame) : DisplayFrame{};
}

View view(const DisplayFrame& frame) { return View::of(frame, frame.width, frame.height); }

// Each colour part within `slack` of the expected one.
bool near(const Bgra& got, const Bgra& want, int slack = 1) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(int{got[i]} - int{want[i]}) > slack) return false;
  }
  return true;
}

TEST(SimPictures, PaintsFillItemsAndTextWhereTheScenarioPutsThem) {
  auto sim = desktop_of(R"({"desktopFill": "#204060",
      "displays": [{"id": "1", "bounds": [0, 0, 400, 300], "primary": true}],
      "windows": [{"id": 1, "visible": true, "bounds": [40, 30, 300, 200], "fill": "#cc0000",
                   "paint": [{"rect": [10, 10, 50, 40], "fill": "#0000cc"},
                             {"frame": [100, 10, 60, 40], "colour": "#00cc00", "width": 3},
                             {"text": "Hello", "at": [20, 100], "size": 24, "colour": "#000000"}]}]})");
  ASSERT_TRUE(sim);
  auto frame = grab(*sim);
  ASSERT_EQ(frame.width, 400u);
  ASSERT_EQ(frame.height, 300u);
  auto picture = view(frame);
  EXPECT_EQ(picture.at(5, 5), rgb(0x204060));     // the desktop
  EXPECT_EQ(picture.at(339, 229), rgb(0xcc0000));  // the window's last pixel
  EXPECT_EQ(picture.at(340, 229), rgb(0x204060));
  EXPECT_EQ(picture.at(50, 40), rgb(0x0000cc));    // the rect's first pixel
  EXPECT_EQ(picture.at(49, 40), rgb(0xcc0000));
  EXPECT_EQ(picture.at(99, 79), rgb(0x0000cc));    // and its last
  EXPECT_EQ(picture.at(100, 80), rgb(0xcc0000));
  for (int x = 140; x < 143; ++x) EXPECT_EQ(picture.at(x, 60), rgb(0x00cc00)) << x;  // the frame's left side
  EXPECT_EQ(picture.at(143, 60), rgb(0xcc0000));  // inside the frame
  EXPECT_EQ(picture.at(170, 42), rgb(0x00cc00));  // its top side
  EXPECT_EQ(picture.at(170, 43), rgb(0xcc0000));

  // The text's ink starts at its place and spans a line of 24 pixels.
  auto ink = picture.bounds_where({40, 30, 300, 200}, dark);
  ASSERT_TRUE(ink);
  EXPECT_TRUE(inside(*ink, {60, 130, 80, 32})) << ink->x << "," << ink->y << " " << ink->width << "x" << ink->height;
  EXPECT_LE(ink->x, 63);
  EXPECT_GT(ink->width, 45);
  EXPECT_GT(ink->height, 12);
  // Grey antialiasing: edges are neither the ink nor the fill.
  int edges = 0;
  for (int y = ink->y; y < ink->y + ink->height; ++y) {
    for (int x = ink->x; x < ink->x + ink->width; ++x) {
      auto p = picture.at(x, y);
      edges += p[2] > 40 && p[2] < 170 && p[0] == 0 && p[1] == 0;
    }
  }
  EXPECT_GT(edges, 10);
}

TEST(SimPictures, StacksWindowsBackToFrontAndLeavesMinimizedHiddenAndCloakedOnesOut) {
  auto sim = desktop_of(R"({"desktopFill": "#000000",
      "displays": [{"id": "1", "bounds": [0, 0, 300, 300]}, {"id": "2", "bounds": [300, 0, 200, 100]}],
      "windows": [
        {"id": 7, "visible": true, "cloaked": true, "bounds": [0, 0, 300, 300], "fill": "#ff00ff"},
        {"id": 3, "visible": true, "minimized": true, "bounds": [0, 0, 300, 300], "fill": "#0000ff"},
        {"id": 4, "visible": false, "bounds": [0, 0, 300, 300], "fill": "#ffff00"},
        {"id": 1, "visible": true, "bounds": [0, 0, 100, 100], "fill": "#00ff00"},
        {"id": 5, "visible": true, "bounds": [150, 100, 100, 100], "fill": "#ff000080"},
        {"id": 6, "visible": true, "bounds": [250, 0, 100, 50], "fill": "#00ffff"},
        {"id": 2, "visible": true, "bounds": [50, 50, 150, 150], "fill": "#ffffff"}]})");
  ASSERT_TRUE(sim);
  auto frame = grab(*sim);
  auto picture = view(frame);
  EXPECT_EQ(picture.at(75, 75), rgb(0x00ff00));    // the front window over the one behind
  EXPECT_EQ(picture.at(25, 25), rgb(0x00ff00));
  EXPECT_EQ(picture.at(150, 60), rgb(0xffffff));
  EXPECT_EQ(picture.at(10, 250), rgb(0x000000));   // neither the cloaked, the minimized nor the hidden window
  // A half-covering window lets half of what lies behind through.
  EXPECT_TRUE(near(picture.at(175, 150), rgb(0xff7f7f))) << int{picture.at(175, 150)[1]};
  EXPECT_TRUE(near(picture.at(225, 150), rgb(0x800000)));
  EXPECT_EQ(picture.at(299, 10), rgb(0x00ffff));   // cut at the display's edge

  // The second display shows the rest of the window on its edge.
  auto second = grab(*sim, "2");
  ASSERT_EQ(second.width, 200u);
  auto right = view(second);
  EXPECT_EQ(right.at(0, 10), rgb(0x00ffff));
  EXPECT_EQ(right.at(49, 49), rgb(0x00ffff));
  EXPECT_EQ(right.at(50, 10), rgb(0x000000));
  EXPECT_EQ(right.at(10, 50), rgb(0x000000));

  // Brought back, the minimized window lies in front of all the others.
  ASSERT_TRUE(sim->restore_window(3).ok());
  auto restored = grab(*sim);
  EXPECT_EQ(view(restored).at(10, 250), rgb(0x0000ff));
  EXPECT_EQ(view(restored).at(75, 75), rgb(0x0000ff));
}

TEST(SimPictures, DrawsElementsByControlTypeInsideTheirBounds) {
  auto sim = desktop_of(R"({"displays": [{"id": "1", "bounds": [0, 0, 400, 300]}],
      "windows": [{"id": 1, "visible": true, "bounds": [100, 50, 300, 250], "fill": "#ffffff",
        "elements": [{"ref": "pane", "type": 50033, "bounds": [100, 50, 300, 250], "children": [
          {"ref": "save", "type": 50000, "name": "Save", "bounds": [110, 60, 80, 28], "draw": true},
          {"ref": "plain", "type": 50004, "value": {"text": "secret"}, "bounds": [110, 100, 120, 24], "draw": true},
          {"ref": "pin", "type": 50004, "password": true, "value": {"text": "secret"},
           "bounds": [250, 100, 120, 24], "draw": true},
          {"ref": "label", "type": 50020, "name": "Name", "bounds": [110, 160, 80, 20], "draw": true},
          {"ref": "on", "type": 50002, "name": "Keep", "toggle": "on", "bounds": [110, 190, 100, 20], "draw": true},
          {"ref": "off", "type": 50002, "name": "Keep", "toggle": "off", "bounds": [250, 190, 100, 20], "draw": true},
          {"ref": "file", "type": 50011, "name": "Open", "bounds": [110, 220, 100, 22], "draw": true},
          {"ref": "quiet", "type": 50000, "name": "Hidden", "bounds": [250, 60, 80, 28]}]}]}]})");
  ASSERT_TRUE(sim);
  const std::vector<std::pair<std::string, Rect>> drawn = {
      {"save", {110, 60, 80, 28}},  {"plain", {110, 100, 120, 24}}, {"pin", {250, 100, 120, 24}},
      {"label", {110, 160, 80, 20}}, {"on", {110, 190, 100, 20}},    {"off", {250, 190, 100, 20}},
      {"file", {110, 220, 100, 22}}};
  auto frame = grab(*sim);
  auto picture = view(frame);

  // Every drawn element shows text, and nothing is drawn outside them.
  for (const auto& [ref, bounds] : drawn) EXPECT_TRUE(picture.bounds_where(bounds, dark)) << ref;
  for (int y = 50; y < 300; ++y) {
    for (int x = 100; x < 400; ++x) {
      if (picture.at(x, y) == rgb(0xffffff)) continue;
      bool within = false;
      for (const auto& element : drawn) within = within || element.second.contains(x, y);
      ASSERT_TRUE(within) << "ink at (" << x << ", " << y << ")";
    }
  }

  // A button's face fills its bounds and its name sits in the middle.
  EXPECT_NE(picture.at(112, 62), rgb(0xffffff));
  auto name = picture.bounds_where({110, 60, 80, 28}, dark);
  ASSERT_TRUE(name);
  EXPECT_NEAR(name->x + name->width / 2.0, 150, 3);
  EXPECT_NEAR(name->y + name->height / 2.0, 74, 4);

  // A password shows one bullet per character, not the characters.
  auto bullets = picture.bounds_where({250, 100, 120, 24}, dark);
  ASSERT_TRUE(bullets);
  int row = bullets->y + bullets->height / 2;
  int runs = 0;
  for (int x = 250; x < 370; ++x) runs += dark(picture.at(x, row)) && !dark(picture.at(x - 1, row));
  EXPECT_EQ(runs, 6);
  auto plain = picture.bounds_where({110, 100, 120, 24}, dark);
  ASSERT_TRUE(plain);
  EXPECT_GT(plain->height, bullets->height);  // letters rise above a bullet

  // A check box is marked when it is on.
  EXPECT_TRUE(dark(picture.at(116, 199)));
  EXPECT_EQ(picture.at(256, 199), rgb(0xffffff));

  // The picture follows the elements' current values.
  ASSERT_TRUE(sim->set_element("save", Property::name, std::string("Go")).ok());
  auto renamed = grab(*sim);
  auto shorter = view(renamed).bounds_where({110, 60, 80, 28}, dark);
  ASSERT_TRUE(shorter);
  EXPECT_LT(shorter->width, name->width);
}

TEST(SimPictures, LeavesWindowsUnderDisplayAffinityOutUntilCleared) {
  auto sim = desktop_of(R"({"desktopFill": "#000000", "displays": [{"id": "1", "bounds": [0, 0, 300, 300]}],
      "windows": [{"id": 1, "visible": true, "bounds": [0, 0, 100, 100], "fill": "#00ff00"},
                  {"id": 2, "visible": true, "bounds": [0, 0, 200, 200], "fill": "#ff0000"}]})");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(sim->set_display_affinity(1, true).ok());
  EXPECT_EQ(view(grab(*sim)).at(50, 50), rgb(0xff0000));
  ASSERT_TRUE(sim->set_display_affinity(2, true).ok());
  EXPECT_EQ(view(grab(*sim)).at(50, 50), rgb(0x000000));
  ASSERT_TRUE(sim->set_display_affinity(1, false).ok());
  ASSERT_TRUE(sim->set_display_affinity(2, false).ok());
  EXPECT_EQ(view(grab(*sim)).at(50, 50), rgb(0x00ff00));
  EXPECT_EQ(view(grab(*sim)).at(150, 150), rgb(0xff0000));
}

TEST(SimPictures, PixelsSetByATestReplaceTheDrawnPicture) {
  auto sim = desktop_of(R"({"desktopFill": "#000000", "displays": [{"id": "1", "bounds": [0, 0, 50, 50]}],
      "windows": [{"id": 1, "visible": true, "bounds": [10, 10, 4, 2], "fill": "#00ff00",
                   "paint": [{"text": "x", "at": [0, 0], "size": 10}]}]})");
  ASSERT_TRUE(sim);
  std::vector<std::uint8_t> half_red;
  for (int i = 0; i < 8; ++i) half_red.insert(half_red.end(), {0, 0, 128, 128});
  sim->set_window_pixels(1, half_red);
  auto picture = view(grab(*sim));
  for (int x = 10; x < 14; ++x) {
    EXPECT_EQ(picture.at(x, 10), rgb(0x800000));
    EXPECT_EQ(picture.at(x, 11), rgb(0x800000));
  }
  EXPECT_EQ(picture.at(14, 10), rgb(0x000000));
}

// ---- Refused paint members ---------------------------------------------------

struct RefusedPaint {
  const char* what;
  const char* window;  // members after "id"
  const char* sentence;
};

class SimPaintRefused : public ::testing::TestWithParam<RefusedPaint> {};

TEST_P(SimPaintRefused, NamesThePlace) {
  const auto& row = GetParam();
  auto sim = SimDesktop::from_scenario_text(std::string(R"({"windows": [{"id": 1)") + row.window + "}]}");
  ASSERT_FALSE(sim.ok());
  EXPECT_THAT(sim.error().message, ::testing::HasSubstr(row.sentence));
}

INSTANTIATE_TEST_SUITE_P(
    SimPictures, SimPaintRefused,
    ::testing::Values(
        RefusedPaint{"fill not a colour", R"(, "fill": 3)", "window 0 fill must be a colour"},
        RefusedPaint{"fill with a bad digit", R"(, "fill": "#12345g")", "window 0 fill must be a colour"},
        RefusedPaint{"paint not a list", R"(, "paint": {})", "window 0 paint must be a list"},
        RefusedPaint{"item not an object", R"(, "paint": [3])", "window 0 paint 0 must be an object"},
        RefusedPaint{"item of two kinds", R"(, "paint": [{"rect": [0, 0, 1, 1], "text": "x", "at": [0, 0]}])",
                     "window 0 paint 0 must hold exactly one of rect, frame or text"},
        RefusedPaint{"item of no kind", R"(, "paint": [{"fill": "#000000"}])",
                     "window 0 paint 0 must hold exactly one of rect, frame or text"},
        RefusedPaint{"rect without fill", R"(, "paint": [{"rect": [0, 0, 1, 1]}])", "window 0 paint 0 has no fill"},
        RefusedPaint{"rect with a frame member", R"(, "paint": [{"rect": [0, 0, 1, 1], "fill": "#000000", "width": 2}])",
                     "window 0 paint 0 has an unknown member \"width\""},
        RefusedPaint{"rect of three numbers", R"(, "paint": [{"rect": [0, 0, 1], "fill": "#000000"}])",
                     "window 0 paint 0 rect must be [x, y, width, height]"},
        RefusedPaint{"frame of width 0", R"(, "paint": [{"frame": [0, 0, 5, 5], "width": 0}])",
                     "window 0 paint 0 width must be a whole number from 1 to 10000"},
        RefusedPaint{"frame colour misspelt", R"(, "paint": [{"frame": [0, 0, 5, 5], "color": "#000000"}])",
                     "window 0 paint 0 has an unknown member \"color\""},
        RefusedPaint{"frame colour a name", R"(, "paint": [{"frame": [0, 0, 5, 5], "colour": "red"}])",
                     "window 0 paint 0 colour must be a colour"},
        RefusedPaint{"text not a text", R"(, "paint": [{"text": 5, "at": [0, 0]}])", "window 0 paint 0 text must be a text"},
        RefusedPaint{"text without a place", R"(, "paint": [{"text": "x"}])", "window 0 paint 0 has no at"},
        RefusedPaint{"text size a word", R"(, "paint": [{"text": "x", "at": [0, 0], "size": "big"}])",
                     "window 0 paint 0 size must be a whole number from 1 to 1000"},
        RefusedPaint{"second item named by its place",
                     R"(, "paint": [{"text": "x", "at": [0, 0]}, {"text": "y", "at": [0]}])",
                     "window 0 paint 1 at must be [x, y]"}),
    name_of<RefusedPaint>);

}  // namespace sim_pictures_test

#include <gtest/gtest.h>

#include <vector>

#include "recorder/capture/windows/cover.hpp"
#include "recorder/settings/preferences.hpp"
#include "settings/fake_windows.hpp"
#include "settings/settings_fixture.hpp"

namespace recorder::capture::windows {
namespace cover_test {

using settings::NeverApp;
using settings::WindowArea;
using settings::testing_support::FakeWindows;
using settings::testing_support::kId;

TEST(SubtractRect, AboveBelowLeftRight) {
  const IntRect piece{0, 0, 10, 10};
  struct Row {
    const char* what;
    IntRect cut;
    std::vector<IntRect> parts;
  };
  const Row rows[] = {
      {"covering it whole drops it", {-1, -1, 11, 11}, {}},
      {"inside gives four parts in order", {2, 3, 5, 6}, {{0, 0, 10, 3}, {0, 6, 10, 10}, {0, 3, 2, 6}, {5, 3, 10, 6}}},
      {"touching an edge keeps it whole", {10, 0, 20, 10}, {piece}},
      {"no area keeps it whole", {2, 2, 2, 8}, {piece}},
      {"the left half", {-5, -5, 5, 15}, {{5, 0, 10, 10}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(subtract_rect_from_pieces({piece}, row.cut), row.parts);
  }
}

class CoverTest : public settings::testing_support::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    settings::set_never_recorded_preference(kId, std::vector<NeverApp>{{"KeePass.exe", "KeePass", false}});
    desk.keys = {{10, "/opt/editor/editor"}, {20, "/opt/keepass/KeePass.exe"}};
  }

  // A 12 × 4 frame of 1-pixel cells, painted over where covered; '#' marks
  // a covered pixel.
  std::vector<std::string> cover(std::vector<WindowArea> windows, DisplayGeometry display = {}) {
    std::vector<std::uint8_t> rgba(12 * 4 * 4, 0);
    cover_never_recorded_windows(rgba, 12, 4, display, windows, desk);
    std::vector<std::string> rows(4, std::string(12, '.'));
    for (std::size_t i = 0; i < 12 * 4; ++i) {
      bool grey = rgba[i * 4] == 64 && rgba[i * 4 + 1] == 64 && rgba[i * 4 + 2] == 64 && rgba[i * 4 + 3] == 255;
      if (grey) rows[i / 12][i % 12] = '#';
    }
    return rows;
  }

  FakeWindows desk;
};

TEST_F(CoverTest, PaintsOnlyTheVisiblePartsOfNeverRecordedWindows) {
  struct Row {
    const char* what;
    std::vector<WindowArea> windows;
    DisplayGeometry display;
    std::vector<std::string> frame;
  };
  const Row rows[] = {
      {"a never-recorded window alone", {{2, 20, 1, 1, 4, 2}}, {}, {"............", ".####.......", ".####.......",
                                                                     "............"}},
      {"fully behind another window", {{1, 10, 0, 0, 12, 4}, {2, 20, 1, 1, 4, 2}}, {}, {"............",
                                                                                        "............",
                                                                                        "............",
                                                                                        "............"}},
      {"half covered keeps the front window's pixels", {{1, 10, 3, 0, 9, 4}, {2, 20, 1, 1, 4, 2}}, {},
       {"............", ".##.........", ".##.........", "............"}},
      {"past the left and top edges is clamped", {{2, 20, -5, -5, 7, 6}}, {}, {"##..........", "............",
                                                                              "............", "............"}},
      // Scale 1.5 with origin (100, 0): x 101 to 103 covers columns 2, 3 and 4.
      {"scaled from its display's origin", {{2, 20, 101, 0, 2, 1}}, {1.5, 100, 0}, {"..###.......", "..###.......",
                                                                                   "............", "............"}},
      {"a window without a process is left", {{2, std::nullopt, 0, 0, 4, 4}}, {}, {"............", "............",
                                                                                  "............", "............"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(cover(row.windows, row.display), row.frame);
  }
}

TEST_F(CoverTest, VerdictsOncePerProcessAndWindowIdsPerWindow) {
  // Program names only: the built-in entries are app ids.
  for (const auto& app : settings::default_never_recorded_apps()) settings::record_app_again_preference(kId, app.bundle);
  settings::set_never_recorded_preference(kId, std::vector<NeverApp>{{"KeePass.exe", "KeePass", false}});
  std::vector<WindowArea> windows = {{1, 20, 0, 0, 1, 1}, {2, 20, 2, 0, 1, 1}, {3, 10, 4, 0, 1, 1}};
  cover(windows);
  EXPECT_EQ(desk.key_lookups, 2);
  EXPECT_EQ(desk.id_lookups, 0);  // no entry names an app id
  // With an app-id entry, each window of a process that is not never
  // recorded asks its own id.
  settings::set_never_recorded_preference(kId, std::vector<NeverApp>{{"vault.desktop", "Vault", true}});
  desk.ids = {{3, "vault.desktop"}};
  desk.key_lookups = 0;
  std::vector<WindowArea> same_process = {{3, 10, 0, 0, 1, 1}, {4, 10, 4, 0, 1, 1}};
  EXPECT_EQ(cover(same_process)[0], "#...........");
  EXPECT_EQ(desk.key_lookups, 1);
  EXPECT_EQ(desk.id_lookups, 2);
}

TEST_F(CoverTest, AnEmptyListLooksNothingUp) {
  for (const auto& app : settings::default_never_recorded_apps()) settings::record_app_again_preference(kId, app.bundle);
  ASSERT_TRUE(settings::never_recorded_list_empty());
  EXPECT_EQ(cover({{2, 20, 0, 0, 4, 4}})[0], "............");
  EXPECT_EQ(desk.key_lookups, 0);
}

TEST_F(CoverTest, FiltersPreviewWindows) {
  settings::set_never_recorded_preference(
      kId, std::vector<NeverApp>{{"KeePass.exe", "KeePass", false}, {"vault.desktop", "Vault", true}});
  desk.ids = {{3, "vault.desktop"}};
  const WindowOfProcess windows[] = {{1, 10}, {2, 20}, {3, 10}, {4, 99}};
  EXPECT_EQ(filter_never_recorded_windows(windows, desk), (std::vector<std::uint64_t>{1, 4}));
}

TEST_F(CoverTest, HugeAndShortInputsPaintNothingOutsideTheFrame) {
  const double huge = 1e300;
  EXPECT_EQ(cover({{2, 20, -huge, -huge, huge * 2, huge * 2}})[3], "############");
  // A buffer shorter than its size is left alone.
  std::vector<std::uint8_t> short_buffer(10, 0);
  std::vector<WindowArea> windows = {{2, 20, 0, 0, 4, 4}};
  cover_never_recorded_windows(short_buffer, 12, 4, {}, windows, desk);
  EXPECT_EQ(short_buffer, std::vector<std::uint8_t>(10, 0));
}

}  // namespace cover_test
}  // namespace recorder::capture::windows

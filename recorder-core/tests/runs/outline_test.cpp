// The outline's setting file, where its bars' windows go, how the windows
// are reused, and the flag reaching the follower.

#include "recorder/session/runs/outline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/shell/headless.hpp"
#include "platform/system/system.hpp"
#include "recorder/capture/targets/outline.hpp"
#include "recorder/program/flags.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace recorder::runs {
namespace runs_outline_test {

using namespace std::chrono_literals;

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FileCase {
  const char* what;
  std::optional<std::string> text;  // none: no file
  bool shown;
};

class OutlineFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(OutlineFile, ReadsAsShownUnlessPlainlyOff) {
  testkit::TempFolder temp;
  const auto path = temp.path() / "outline.json";
  if (GetParam().text) std::ofstream(path, std::ios::binary) << *GetParam().text;
  dispatch::flags::outline_shown.store(!GetParam().shown);
  capture::targets::read_outline_setting(path);
  EXPECT_EQ(dispatch::flags::outline_shown.load(), GetParam().shown);
  dispatch::flags::outline_shown.store(true);
}

INSTANTIATE_TEST_SUITE_P(Readings, OutlineFile,
                         ::testing::Values(FileCase{"off", R"({"shown":false})", false},
                                           FileCase{"off with white space after", "{ \"shown\" : false }\n\t ", false},
                                           FileCase{"off followed by text", R"({"shown":false}x)", true},
                                           FileCase{"an array", R"([{"shown":false}])", true},
                                           FileCase{"an empty file", "", true},
                                           FileCase{"no file", std::nullopt, true},
                                           FileCase{"shown not a boolean", R"({"shown":0})", true}),
                         testkit::named_by_what);

TEST(OutlineFile, IsWrittenCompactlyThroughAPartialFile) {
  testkit::TempFolder temp;
  const auto path = temp.path() / "deeper" / "outline.json";
  std::filesystem::create_directories(path.parent_path());
  // A partial file a failed write left behind is replaced.
  std::ofstream(temp.path() / "deeper" / "outline.json.partial") << "junk";
  ASSERT_TRUE(write_outline_setting(path, false).ok());
  EXPECT_EQ(contents(path), R"({"shown":false})");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "deeper" / "outline.json.partial"));
  ASSERT_TRUE(write_outline_setting(temp.path() / "new" / "folder" / "outline.json", true).ok());
  EXPECT_EQ(contents(temp.path() / "new" / "folder" / "outline.json"), R"({"shown":true})");

  // Under a plain file no folder can be made: the error comes back.
  std::ofstream(temp.path() / "plain") << "x";
  EXPECT_FALSE(write_outline_setting(temp.path() / "plain" / "outline.json", false).ok());
}

MonitorSample monitor(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, double scale) {
  MonitorSample m;
  m.scale = scale;
  m.left = left;
  m.top = top;
  m.width = width;
  m.height = height;
  return m;
}

struct PlaceCase {
  const char* what;
  Box bar;
  std::optional<PixelPlace> place;
};

// A display at scale 1, and one at 1.5 to its right (1280 x 720 points).
const MonitorSample kMonitors[] = {monitor(0, 0, 1920, 1080, 1), monitor(1920, 0, 1920, 1080, 1.5)};

class BarPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(BarPlace, FollowsTheMonitorOfItsCorner) { EXPECT_EQ(place_of_bar(GetParam().bar, kMonitors), GetParam().place); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Arithmetic, BarPlace,
    ::testing::Values(PlaceCase{"at scale one", {97, 97, 806, 3}, PixelPlace{97, 97, 806, 3}},
                      PlaceCase{"at scale one and a half", {1930, 10, 100, 3}, PixelPlace{1935, 15, 150, 5}},
                      PlaceCase{"a thin bar keeps one pixel", {10, 10, 0.4, 200}, PixelPlace{10, 10, 1, 200}},
                      PlaceCase{"a corner on the right edge belongs to the next display", {1920, 5, 3, 3},
                                PixelPlace{1920, 8, 5, 5}},
                      PlaceCase{"past the scaled display's points", {3200, 5, 3, 3}, std::nullopt},
                      PlaceCase{"a corner on no monitor", {-10, 5, 3, 3}, std::nullopt},
                      PlaceCase{"a width that is not a number", {5, 5, kNaN, 3}, PixelPlace{5, 5, 1, 3}},
                      PlaceCase{"a huge bar stays in range", {5, 5, 1e12, 3},
                                PixelPlace{5, 5, std::numeric_limits<std::int32_t>::max(), 3}}),
    testkit::named_by_what);

class OutlineWindowsTest : public ::testing::Test {
 protected:
  std::vector<platform::shell::HeadlessShell::SolidState> shown() {
    std::vector<platform::shell::HeadlessShell::SolidState> out;
    for (const auto& w : shell.solid_windows()) {
      if (w.shown) out.push_back(w);
    }
    return out;
  }

  platform::shell::HeadlessShell shell;
  std::unique_ptr<platform::desktop::SimDesktop> desk = capture::testing::sim_of(R"({
    "displays": [{"id": "L", "bounds": [0, 0, 1920, 1080], "scale": 1},
                 {"id": "R", "bounds": [1920, 0, 1920, 1080], "scale": 1.5}]})");
  OutlineWindows windows;
};

const std::vector<Box> kFour = {{97, 97, 806, 3}, {97, 700, 806, 3}, {97, 100, 3, 600}, {900, 100, 3, 600}};

TEST_F(OutlineWindowsTest, ReusesItsWindowsAndHidesTheOnesNotNeeded) {
  windows.place(shell, *desk, kFour);
  ASSERT_EQ(windows.count(), 4u);
  const auto made = shell.solid_windows();
  for (const auto& w : made) {
    EXPECT_TRUE(w.shown);
    EXPECT_EQ(w.title, "Quellmark outline");
    EXPECT_EQ(w.colour, (platform::shell::Rgb{0x2b, 0xb3, 0xa0}));
  }
  // Never part of a grab.
  const auto excluded = desk->affinity_calls();
  ASSERT_EQ(excluded.size(), 4u);
  EXPECT_EQ(excluded[3].window, platform::shell::HeadlessShell::kFirstSolidWindow + 3);
  EXPECT_TRUE(excluded[3].exclude);
  EXPECT_EQ(made[3].placed, (platform::shell::Geometry{900, 100, 3, 600}));

  windows.place(shell, *desk, {{1930, 10, 100, 3}, {10, 10, 5, 5}});
  EXPECT_EQ(windows.count(), 4u);
  const auto after = shell.solid_windows();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].placed, (platform::shell::Geometry{1935, 15, 150, 5}));
  EXPECT_TRUE(after[1].shown);
  EXPECT_FALSE(after[2].shown);
  EXPECT_FALSE(after[3].shown);

  // A bar off every monitor is hidden; no bars hide every window.
  windows.place(shell, *desk, {{-50, -50, 10, 10}, {10, 10, 5, 5}});
  EXPECT_EQ(shown().size(), 1u);
  windows.place(shell, *desk, {});
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(shell.solid_windows().size(), 4u);
}

TEST_F(OutlineWindowsTest, AWindowThatCannotBeMadeLeavesFewerBars) {
  shell.allow_solid_windows(2);
  windows.place(shell, *desk, kFour);
  EXPECT_EQ(windows.count(), 2u);
  EXPECT_EQ(shown().size(), 2u);
  // Made later, once the shell can.
  shell.allow_solid_windows(-1);
  windows.place(shell, *desk, kFour);
  EXPECT_EQ(shown().size(), 4u);
}

// The program's path: batches posted with the outline generation, placed
// on the main thread by the installed windows.
class ProgramOutline : public ::testing::Test {
 protected:
  void SetUp() override {
    auto system = std::make_unique<platform::system::MemorySystem>();
    system_ = system.get();
    system_->data_home = data_.str();
    platform::system::uninstall_for_tests();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
    platform::desktop::uninstall_for_tests();
    auto desk = capture::testing::sim_of(R"({
      "displays": [{"id": "L", "bounds": [0, 0, 1920, 1080], "scale": 1}],
      "windows": [{"id": 40, "class": "Notepad", "process": 300, "visible": true, "bounds": [100, 100, 800, 600]}]})");
    ASSERT_TRUE(platform::desktop::install(std::move(desk)));
    platform::shell::uninstall_for_tests();
    auto headless = std::make_unique<platform::shell::HeadlessShell>();
    shell_ = headless.get();
    ASSERT_TRUE(platform::shell::install(std::move(headless)));
    forget_outline_windows_for_tests();
    install_outline_windows();
    dispatch::flags::outline_shown.store(true);
  }
  void TearDown() override {
    (void)capture::targets::outline_generation().bump();
    std::this_thread::sleep_for(80ms);
    capture::targets::draw_outline_through({});
    platform::shell::uninstall_for_tests();
    platform::desktop::uninstall_for_tests();
    platform::system::uninstall_for_tests();
    dispatch::flags::outline_shown.store(true);
  }
  std::size_t shown_now() {
    shell_->run_pending();
    std::size_t n = 0;
    for (const auto& w : shell_->solid_windows()) n += w.shown ? 1 : 0;
    return n;
  }
  // Runs the main thread's tasks until `count` bars show, for up to 2 s.
  bool wait_for_shown(std::size_t count) {
    for (int i = 0; i < 200; ++i) {
      if (shown_now() == count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  testkit::TempFolder data_;
  platform::system::MemorySystem* system_ = nullptr;
  platform::shell::HeadlessShell* shell_ = nullptr;
};

TEST_F(ProgramOutline, ABatchOfAnEndedGenerationPlacesNothing) {
  auto side = capture::targets::program_outline_side();
  const auto old = capture::targets::outline_generation().bump();
  ASSERT_TRUE(side.post(old, kFour));
  (void)capture::targets::outline_generation().bump();
  EXPECT_EQ(shown_now(), 0u);
  EXPECT_TRUE(shell_->solid_windows().empty());
  const auto current = capture::targets::outline_generation().bump();
  ASSERT_TRUE(side.post(current, kFour));
  EXPECT_EQ(shown_now(), 4u);
}

TEST_F(ProgramOutline, SwitchedOffTheBarsGoAtTheNextPassEvenWhenTheFileCannotBeWritten) {
  // The data folder lies under a plain file.
  std::ofstream(data_.path() / "plain") << "x";
  system_->data_home = (data_.path() / "plain").string();
  capture::targets::start_outline_follower(capture::targets::LiveTarget{capture::targets::LiveTarget::Window{40, 300}});
  ASSERT_TRUE(wait_for_shown(4));
  outline_service().set_outline_shown(dispatch::AppHandle{shell_}, false);
  EXPECT_FALSE(dispatch::flags::outline_shown.load());
  EXPECT_TRUE(wait_for_shown(0));
  EXPECT_EQ(shell_->solid_windows().size(), 4u);

  // Written where it can be, and read back off at the next start.
  system_->data_home = data_.str();
  set_outline_shown(false);
  const auto path = capture::targets::outline_setting_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(contents(*path), R"({"shown":false})");
  dispatch::flags::outline_shown.store(true);
  capture::targets::read_outline_setting();
  EXPECT_FALSE(dispatch::flags::outline_shown.load());
}

}  // namespace runs_outline_test
}  // namespace recorder::runs

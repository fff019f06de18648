// The Home panel, the recording bar and the steps flyout on the headless
// shell and the simulated desktop: where they go on displays of mixed
// scale, when the panel shows and hides, the start-up poster, the fade, the
// flyout's flag and the pane card's window side.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/clock.hpp"
#include "recorder/program/capture_side.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/program/pane.hpp"
#include "recorder/session/runs/outline.hpp"
#include "recorder/session/windows/fan_out.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "recorder/session/windows/panel_neighbours.hpp"
#include "recorder/session/windows/panel_place.hpp"
#include "recorder/session/windows/recording_bar.hpp"
#include "recorder/session/windows/windows_service.hpp"
#include "recorder/settings/store.hpp"
#include "recorder/system/setup.hpp"
#include "windows_fixture.hpp"

namespace windows_test {
namespace panels_test {

using namespace std::chrono_literals;
using platform::desktop::Display;
using platform::desktop::Edge;
using platform::desktop::Rect;
using platform::shell::Geometry;
using platform::shell::WindowEvent;
using platform::shell::WindowEventKind;
namespace w = recorder::windows;

Display display(Rect bounds, Rect work, double scale, bool primary) {
  Display d;
  d.id = std::to_string(bounds.x);
  d.bounds = bounds;
  d.work_area = work;
  d.scale = scale;
  d.primary = primary;
  return d;
}

struct Neighbours final : w::PanelNeighbours {
  Calls& calls;
  std::atomic<bool> armed{false};
  explicit Neighbours(Calls& c) : calls(c) {}
  bool single_capture_armed() const override { return armed.load(); }
  void remember_tray_icon_rect(AppHandle) override { calls.add("remember_tray_icon_rect"); }
  void return_foreground_to_start_window() override { calls.add("return_foreground_to_start_window"); }
  void clear_outline(AppHandle) override { calls.add("clear_outline"); }
  void start_shortcut_release(AppHandle) override { calls.add("start_shortcut_release"); }
};

// What the app answers at start, counted.
struct StartEvents final : recorder::startup::AppEvents {
  std::optional<std::uint8_t> waiting;
  std::atomic<int> taken{0};
  std::optional<std::uint8_t> take_pending_launch() override {
    ++taken;
    return waiting;
  }
};

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The panels on a headless shell with the program's own windows service,
// a simulated desktop and a fake clock.
class Panels : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    recorder::startup::install_program({owners_with_service(), test_row, &runtime});
    w::reset_home_panel_for_tests();
    w::store_tray_icon_rect(std::nullopt);
    w::install_panel_neighbours(neighbours);
    recorder::settings::reset_preference_store_for_tests();
    recorder::dispatch::flags::steps_open.store(false);
    w::steps_with_bar.store(false);
    platform::set_clock_for_tests(clock);
    platform::desktop::uninstall_for_tests();
    auto sim = std::make_unique<platform::desktop::SimDesktop>();
    desktop = sim.get();
    ASSERT_TRUE(platform::desktop::install(std::move(sim)));
    desktop->set_displays({display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, true)});
    desktop->set_cursor(platform::desktop::Point{100, 100});
    shell().set_window_event_handler([this](WindowEvent& e) { w::window_event_fan_out(app(), e); });
  }
  void TearDown() override {
    // A fade still running stops at its next frame, before the shell goes.
    w::end_fades_for_tests();
    std::this_thread::sleep_for(40ms);
    platform::desktop::uninstall_for_tests();
    platform::set_clock_for_tests(nullptr);
    w::install_panel_neighbours(nullptr);
    WindowsTest::TearDown();
  }
  recorder::dispatch::Services owners_with_service() {
    auto s = owners();
    s.windows = &w::windows_service();
    return s;
  }
  void make_panel(const std::string& label) {
    loop.on_loop([&] {
      recorder::system::PanelSpec window_spec;
      window_spec.label = label;
      window_spec.page = label + ".html";
      window_spec.width = 100;
      window_spec.height = 100;
      ASSERT_TRUE(recorder::system::build_panel_window(shell(), window_spec));
    });
  }
  bool visible(const std::string& label) {
    bool shown = false;
    loop.on_loop([&] { auto v = shell().is_visible(label);
      shown = v && *v; });
    return shown;
  }
  std::optional<Geometry> placed(const std::string& label) { return shell().physical_placement(label); }
  void blur_home() {
    loop.on_loop([&] {
      WindowEvent event;
      event.label = "home";
      event.kind = WindowEventKind::Blurred;
      shell().send_window_event(event);
    });
  }
  void on_loop(const std::function<void(AppHandle)>& fn) {
    loop.on_loop([&] { fn(app()); });
  }

  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  std::shared_ptr<Neighbours> neighbours = std::make_shared<Neighbours>(calls);
  platform::desktop::SimDesktop* desktop = nullptr;
};

// ------------------------------------------------------------ placement

struct HomeCase {
  std::string what;
  w::LogicalArea work;
  std::optional<w::TrayIconRect> tray;
  std::optional<Edge> edge;
  double x, y;
  bool anchored;
};

class HomePlacement : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomePlacement, FollowsTheTrayAndTheTaskBar) {
  const auto& c = GetParam();
  const auto at = w::home_placement(c.work, c.tray, c.edge, 384);
  EXPECT_DOUBLE_EQ(at.x, c.x);
  EXPECT_DOUBLE_EQ(at.y, c.y);
  EXPECT_EQ(at.anchored, c.anchored);
}

const w::LogicalArea kBottomBar{0, 0, 1920, 1040};

INSTANTIATE_TEST_SUITE_P(
    Cases, HomePlacement,
    ::testing::Values(
        HomeCase{"tray below the work area anchors and the clamp lifts it", kBottomBar, w::TrayIconRect{1500, 1050, 24, 40},
                 Edge::bottom, 1352, 648, true},
        HomeCase{"tray far right is clamped to the corner", kBottomBar, w::TrayIconRect{1800, 1050, 24, 40}, Edge::bottom,
                 1592, 648, true},
        HomeCase{"no tray rectangle takes the corner", kBottomBar, std::nullopt, Edge::bottom, 1592, 648, false},
        HomeCase{"an empty tray rectangle takes the corner", kBottomBar, w::TrayIconRect{1500, 1050, 0, 40},
                 Edge::bottom, 1592, 648, false},
        HomeCase{"no task bar side counts as the bottom", kBottomBar, w::TrayIconRect{1500, 1050, 24, 40}, std::nullopt,
                 1352, 648, true},
        HomeCase{"left task bar with the icon inside opens at the left edge", {60, 0, 1860, 1080},
                 w::TrayIconRect{100, 500, 24, 24}, Edge::left, 68, 688, false},
        HomeCase{"left task bar with the icon left of the work area opens beside it", {60, 0, 1860, 1080},
                 w::TrayIconRect{10, 400, 40, 40}, Edge::left, 68, 228, true},
        HomeCase{"top task bar opens below it", {0, 40, 1920, 1040}, w::TrayIconRect{1500, 5, 24, 30}, Edge::top, 1352,
                 41, true},
        HomeCase{"right task bar opens left of the icon", {0, 0, 1860, 1080}, w::TrayIconRect{1870, 500, 24, 24},
                 Edge::right, 1532, 320, true},
        HomeCase{"a work area narrower than 336 keeps x at its left plus 8", {100, 0, 300, 800},
                 w::TrayIconRect{300, 820, 24, 40}, Edge::bottom, 108, 408, true}),
    testkit::named_by_what);

struct PhysicalCase {
  std::string what;
  double x, y, width, height;
  std::optional<w::PhysicalRect> expected;
};

class PhysicalPlacement : public ::testing::TestWithParam<PhysicalCase> {};

// A 100 % display on the left; a 150 % one on its right, whose logical
// rectangle overlaps the first's; a 200 % one past a gap.
const std::vector<w::LogicalMonitor> kMixed{
    {0, 0, 1920, 1080, 1}, {1280, 0, 1920, 1080, 1.5}, {3300, 0, 1000, 1000, 2}};

TEST_P(PhysicalPlacement, TakesTheScaleOfTheDisplayThatHoldsIt) {
  const auto& c = GetParam();
  EXPECT_EQ(w::physical_rect_of(kMixed, c.x, c.y, c.width, c.height), c.expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, PhysicalPlacement,
    ::testing::Values(
        PhysicalCase{"a panel on the 150 percent display", 2000, 100, 320, 384, w::PhysicalRect{3000, 150, 480, 576}},
        PhysicalCase{"the overlap goes to the first display", 1300, 100, 320, 384, w::PhysicalRect{1300, 100, 320, 384}},
        PhysicalCase{"top left in the gap is placed through its centre", 3250, 100, 200, 200,
                     w::PhysicalRect{6500, 200, 400, 400}},
        PhysicalCase{"a rectangle off every display is not found", 5000, 5000, 10, 10, std::nullopt},
        PhysicalCase{"halves round away from zero", 2000.25, 100.3, 1, 1, w::PhysicalRect{3000, 150, 2, 2}},
        PhysicalCase{"NaN sizes count as 0", 10, 10, kNaN, -5, w::PhysicalRect{10, 10, 0, 0}}),
    testkit::named_by_what);

TEST_F(Panels, AWindowOffEveryDisplayIsPlacedInLogicalUnits) {
  make_panel("overlay");
  on_loop([](AppHandle a) { w::place_window_logical(a, "overlay", 5000, 5000, 44, 204); });
  EXPECT_FALSE(placed("overlay"));
  loop.on_loop([&] { EXPECT_EQ(*shell().geometry("overlay"), (Geometry{5000, 5000, 44, 204})); });
}

TEST_F(Panels, PhysicalPlacementTakesOffTheFrameOffset) {
  make_panel("run-card");
  shell().set_outer_frame("run-card", Geometry{0, 0, 100, 100});
  shell().set_inner_offset("run-card", 3, 20);
  on_loop([](AppHandle a) { w::place_window_physical(a, "run-card", 500, 400, 640, 480); });
  EXPECT_EQ(placed("run-card"), (Geometry{497, 380, 640, 480}));
}

TEST_F(Panels, ThePointerFindsItsDisplayByPhysicalBounds) {
  // The primary display at 200 %: dividing the pointer by its scale would
  // land on the primary display.
  desktop->set_displays({display({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 2, true),
                         display({1920, 0, 1920, 1080}, {1920, 0, 1920, 1080}, 1, false)});
  desktop->set_cursor(platform::desktop::Point{2500, 500});
  ASSERT_TRUE(w::pointer_monitor());
  EXPECT_EQ(w::pointer_monitor()->bounds.x, 1920);
  desktop->set_cursor(std::nullopt);
  EXPECT_EQ(w::pointer_monitor()->bounds.x, 0);
  EXPECT_FALSE(w::cursor_position_logical());
  desktop->set_displays({display({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1, false)});
  EXPECT_FALSE(w::pointer_monitor());
}

TEST_F(Panels, RaisingAWindowTogglesOnTopAndFocusesIt) {
  make_panel("home");
  forget_operations();
  on_loop([](AppHandle a) {
    w::raise_window(a, "home");
    w::raise_window(a, "nowhere");
  });
  EXPECT_EQ(operations_on("home"), (std::vector<std::string>{"on-top", "not-on-top", "focus"}));
  EXPECT_TRUE(operations_on("nowhere").empty());
}

// ------------------------------------------------------------ Home panel

TEST_F(Panels, HomeShowsBesideTheTrayIconFadedAndFocused) {
  make_panel("home");
  w::store_tray_icon_rect(w::TrayIconRect{1500, 1050, 24, 40});
  forget_operations();
  on_loop([](AppHandle a) { w::show_home_window(a); });
  EXPECT_EQ(placed("home"), (Geometry{1352, 648, 320, 384}));
  EXPECT_TRUE(visible("home"));
  EXPECT_EQ(calls.lines(), std::vector<std::string>{"remember_tray_icon_rect"});
  const auto ops = operations_on("home");
  const auto shown = std::find(ops.begin(), ops.end(), "show");
  EXPECT_EQ(ops.front(), "place_physical");
  EXPECT_NE(std::find(shown, ops.end(), "focus"), ops.end()) << "focused after it was shown";
  EXPECT_EQ(shell().opacities("home").front(), 0.0);
}

TEST_F(Panels, WithoutAHomePanelSettingsShowsInstead) {
  on_loop([](AppHandle a) {
    w::show_home_window(a);
    w::toggle_home_window(a);
  });
  EXPECT_EQ(calls.lines(), (std::vector<std::string>{"show_settings_window", "show_settings_window"}));
}

TEST_F(Panels, TheTrayClickThatHidTheOpenPanelDoesNotReopenIt) {
  make_panel("home");
  on_loop([](AppHandle a) { w::toggle_home_window(a); });
  ASSERT_TRUE(visible("home"));
  clock->advance(1s);
  // The press takes the focus from the panel, the click then toggles it.
  blur_home();
  EXPECT_FALSE(visible("home"));
  on_loop([](AppHandle a) { w::toggle_home_window(a); });
  EXPECT_FALSE(visible("home"));
  clock->advance(249ms);
  on_loop([](AppHandle a) { w::toggle_home_window(a); });
  EXPECT_FALSE(visible("home"));
  clock->advance(251ms);
  on_loop([](AppHandle a) { w::toggle_home_window(a); });
  EXPECT_TRUE(visible("home"));
  on_loop([](AppHandle a) { w::toggle_home_window(a); });
  EXPECT_FALSE(visible("home"));
}

TEST_F(Panels, FocusLostRightAfterShowingOrOnTheTrayKeepsThePanel) {
  make_panel("home");
  on_loop([](AppHandle a) { w::show_home_window(a); });
  clock->advance(50ms);
  blur_home();
  EXPECT_TRUE(visible("home"));
  clock->advance(70ms);
  w::store_tray_icon_rect(w::TrayIconRect{90, 90, 8, 8});  // the pointer is at (100, 100)
  blur_home();
  EXPECT_TRUE(visible("home"));
  w::store_tray_icon_rect(w::TrayIconRect{80, 80, 8, 8});
  blur_home();
  EXPECT_FALSE(visible("home"));
}

TEST_F(Panels, RefitFollowsTheCardOnlyWhileNothingRecords) {
  make_panel("home");
  session.recording = true;
  EXPECT_EQ(w::windows_service().home_panel_height(true), 384);
  session.recording = false;
  EXPECT_EQ(w::windows_service().home_panel_height(false), 384);
  neighbours->armed = true;
  EXPECT_EQ(w::windows_service().home_panel_height(false), 452);
  neighbours->armed = false;

  bool posted = true;
  on_loop([&](AppHandle a) { posted = w::windows_service().post_home_resize(a, 452); });
  EXPECT_FALSE(posted) << "a hidden panel is not re-placed";
  on_loop([](AppHandle a) { w::show_home_window(a); });
  w::windows_service().set_home_card(true);
  on_loop([&](AppHandle a) { posted = w::windows_service().post_home_resize(a, 452); });
  EXPECT_TRUE(posted);
  loop.on_loop([] {});
  EXPECT_EQ(placed("home"), (Geometry{1592, 580, 320, 452}));
}

TEST_F(Panels, TheTrayAndAStartAnswerSendTheirEventsToHomeAndShowIt) {
  make_panel("home");
  make_panel("overlay");
  on_loop([](AppHandle a) {
    w::emit_home_choose_target(a, 2);
    w::answer_home_start(a, json::Value{{"outcome", "started"}});
    w::answer_home_start(a, json::Value{{"outcome", "refused"}, {"message", "no"}});
  });
  loop.on_loop([] {});
  const auto events = shell().events("home");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "home://choose-target");
  EXPECT_EQ(events[0].payload, json::Value("window"));
  EXPECT_EQ(events[1].event, "home://start-answered");
  EXPECT_EQ(events[1].payload["outcome"], "refused");
  EXPECT_TRUE(shell().events("overlay").empty());
  EXPECT_TRUE(visible("home"));
}

// ------------------------------------------------------------ at start

// The poster on a thread of its own and the main thread's part here, on a
// shell whose loop runs only when told: each time the poster sleeps, the
// queued tasks run (when `serve`) and the fake clock moves on 25 ms.
class HomeAtStart : public Panels {
 protected:
  void SetUp() override {
    Panels::SetUp();
    std::lock_guard lock(TestHooks::get().mutex);
    TestHooks::get().events = events;
  }
  AppHandle start_app() { return AppHandle{&start_shell}; }
  void make_home() {
    platform::shell::WindowSpec window_spec;
    window_spec.label = "home";
    window_spec.visible = false;
    ASSERT_TRUE(start_shell.create_window(window_spec));
  }
  int run_poster(std::uint8_t starter, bool serve) {
    std::atomic<int> posts{0};
    std::atomic<bool> done{false};
    std::thread poster([&] {
      w::run_home_readiness(start_app(), starter, [&](platform::shell::MainTask task) {
        ++posts;
        return start_shell.post(std::move(task));
      });
      done = true;
    });
    while (!done) {
      if (platform::fake_sleepers_for_tests() == 0) {
        std::this_thread::yield();
        continue;
      }
      if (serve) start_shell.run_pending();
      const int before = posts;
      clock->advance(25ms);
      while (!done && posts == before) std::this_thread::yield();
    }
    poster.join();
    return posts;
  }
  bool home_shown() {
    auto shown = start_shell.is_visible("home");
    return shown && *shown;
  }

  platform::shell::HeadlessShell start_shell;
  std::shared_ptr<StartEvents> events = std::make_shared<StartEvents>();
};

TEST_F(HomeAtStart, AHomePanelMadeAtOnceShowsWithinThreePosts) {
  make_home();
  w::store_tray_icon_rect(w::TrayIconRect{1500, 1050, 24, 40});
  EXPECT_LE(run_poster(0, true), 3);
  EXPECT_TRUE(home_shown());
  EXPECT_EQ(start_shell.physical_placement("home"), (Geometry{1352, 648, 320, 384}));
  EXPECT_EQ(events->taken.load(), 1) << "asked once, by the decision";
}

TEST_F(HomeAtStart, WithoutAHomePanelTheFirstPassShowsSettings) {
  EXPECT_EQ(run_poster(0, true), 1);
  EXPECT_EQ(events->taken.load(), 1) << "the decision's question only";
  EXPECT_EQ(count(calls.lines(), "show_settings_window"), 1u);
}

TEST_F(HomeAtStart, ABlockedLoopEndsThePosterAtThreeSecondsAndTheLateTasksShowOnce) {
  make_home();
  const int posts = run_poster(0, false);
  EXPECT_EQ(posts, 120);
  EXPECT_EQ(events->taken.load(), 1) << "the poster cleared the waiting mark";
  start_shell.run_pending();
  EXPECT_TRUE(home_shown());
  const auto opacities = start_shell.opacities("home");
  EXPECT_EQ(std::count(opacities.begin(), opacities.end(), 0.0), 1) << "shown once";
  EXPECT_EQ(events->taken.load(), 2);
}

TEST_F(HomeAtStart, AWaitingLaunchKeepsThePanelBackAndHandsTheForegroundBack) {
  events->waiting = 2;
  make_home();
  w::store_tray_icon_rect(w::TrayIconRect{1500, 1050, 24, 40});
  (void)run_poster(0, true);
  EXPECT_TRUE(start_shell.physical_placement("home"));
  EXPECT_FALSE(home_shown());
  EXPECT_EQ(count(calls.lines(), "return_foreground_to_start_window"), 1u);
}

TEST_F(HomeAtStart, TheStarterFlagKeepsThePanelBackWhenNothingWaits) {
  make_home();
  w::store_tray_icon_rect(w::TrayIconRect{1500, 1050, 24, 40});
  (void)run_poster(1, true);
  EXPECT_FALSE(home_shown());
  EXPECT_EQ(count(calls.lines(), "return_foreground_to_start_window"), 1u);
}

// ------------------------------------------------------------ the fade

TEST_F(Panels, TheFadeRunsItsNineStepsAndANewerShowTakesOver) {
  make_panel("home");
  on_loop([](AppHandle a) { w::style_home_window(a, "home"); });
  ASSERT_TRUE(testkit::wait_until([&] { return shell().opacities("home").size() == 10; }));
  std::vector<double> expected{0};
  for (auto alpha : w::kFadeSteps) expected.push_back(alpha / 255.0);
  EXPECT_EQ(shell().opacities("home"), expected);

  const std::size_t before = shell().opacities("home").size();
  on_loop([](AppHandle a) { w::style_home_window(a, "home"); });
  std::this_thread::sleep_for(60ms);
  on_loop([](AppHandle a) { w::style_home_window(a, "home"); });
  ASSERT_TRUE(testkit::wait_until([&] {
    const auto seen = shell().opacities("home");
    return seen.back() == 1.0 && std::count(seen.begin() + before, seen.end(), 0.0) == 2;
  }));
  std::this_thread::sleep_for(100ms);
  const auto seen = shell().opacities("home");
  // The second fade runs to the end after its 0; the first stopped before.
  const auto last_zero = std::find(seen.rbegin(), seen.rend(), 0.0).base() - 1;
  EXPECT_EQ(std::vector<double>(last_zero, seen.end()), expected);
  EXPECT_LT(last_zero - (seen.begin() + before), 10);
}

TEST_F(Panels, WithoutOpacityThePanelIsOnlyShown) {
  make_panel("home");
  shell().fail_call("home", "set_opacity");
  on_loop([](AppHandle a) { w::style_home_window(a, "home"); });
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(visible("home"));
  EXPECT_TRUE(shell().opacities("home").empty());
}

// ------------------------------------------------------------ bar and flyout

class RecordingBar : public Panels {
 protected:
  void SetUp() override {
    Panels::SetUp();
    make_panel("overlay");
    make_panel("flyout");
    w::bar_made = true;
    w::flyout_made = true;
  }
};

TEST_F(RecordingBar, StandsAtTheRightEdgeOfTheDisplayUnderThePointer) {
  desktop->set_displays({display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.5, true),
                         display({-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1080}, 1, false)});
  w::steps_with_bar = true;
  on_loop([](AppHandle a) { w::show_recording_bar(a); });
  // 1224, 258 and 984, 208 in logical pixels of the 150 % display.
  EXPECT_EQ(placed("overlay"), (Geometry{1836, 387, 66, 306}));
  EXPECT_EQ(placed("flyout"), (Geometry{1476, 312, 348, 456}));
  EXPECT_TRUE(visible("overlay"));
  EXPECT_TRUE(visible("flyout"));

  desktop->set_cursor(platform::desktop::Point{-500, 500});
  on_loop([](AppHandle a) { w::show_recording_bar(a); });
  EXPECT_EQ(placed("overlay"), (Geometry{-56, 438, 44, 204}));
}

TEST_F(RecordingBar, TheCountdownIsSentEvenWhenTheRailIsOff) {
  (void)recorder::settings::set_rail_shown_preference("", false);
  on_loop([](AppHandle a) { w::announce_countdown(a); });
  const auto events = shell().events("overlay");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "session://countdown");
  EXPECT_EQ(events[0].payload, (json::Value{{"ms", 3000}}));
  EXPECT_FALSE(visible("overlay"));
  EXPECT_FALSE(visible("flyout"));
}

struct Capturing final : recorder::session::CaptureSide {
  bool recording_under_way() const override { return true; }
};

TEST_F(RecordingBar, TheRailSwitchWhileIdleOnlyStoresTheChoice) {
  on_loop([](AppHandle a) { (void)a.shell->show("overlay"); });
  forget_operations();
  recorder::runs::set_rail_shown(app(), "", false);
  EXPECT_FALSE(recorder::settings::rail_shown_setting());
  loop.on_loop([] {});
  EXPECT_TRUE(operations_on("overlay").empty());
  EXPECT_TRUE(visible("overlay"));
  recorder::runs::set_rail_shown(app(), "", true);
  EXPECT_TRUE(recorder::settings::rail_shown_setting());
}

TEST_F(RecordingBar, TheRailSwitchWhileCapturingHidesAndShowsTheBar) {
  Capturing capturing;
  recorder::session::install_capture_side(&capturing);
  w::steps_with_bar = true;
  on_loop([](AppHandle a) { w::show_recording_bar(a); });
  ASSERT_TRUE(visible("flyout"));
  // From a task thread, as the command runs: the windows change on the loop.
  std::thread([this] { recorder::runs::set_rail_shown(app(), "", false); }).join();
  loop.on_loop([] {});
  EXPECT_FALSE(visible("overlay"));
  EXPECT_FALSE(visible("flyout"));
  std::thread([this] { recorder::runs::set_rail_shown(app(), "", true); }).join();
  loop.on_loop([] {});
  EXPECT_TRUE(visible("overlay"));
  recorder::session::install_capture_side(nullptr);
}

TEST_F(RecordingBar, OpeningTheFlyoutWhileTheBarIsHiddenWaitsForTheBar) {
  bool open = false;
  on_loop([&](AppHandle a) { open = w::toggle_steps_flyout(a, true); });
  EXPECT_TRUE(open);
  EXPECT_TRUE(recorder::dispatch::flags::steps_open.load());
  EXPECT_FALSE(visible("flyout"));
  const auto events = shell().events("flyout");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "panel://steps");
  EXPECT_EQ(events[0].payload, (json::Value{{"open", true}}));
  on_loop([](AppHandle a) { w::show_recording_bar(a); });
  EXPECT_TRUE(visible("flyout"));
}

TEST_F(RecordingBar, ClosingTheFlyoutInTheCountdownLeavesItToTheNextShow) {
  w::steps_with_bar = true;
  on_loop([](AppHandle a) { w::announce_countdown(a); });
  ASSERT_TRUE(visible("flyout"));
  on_loop([](AppHandle a) { EXPECT_FALSE(w::toggle_steps_flyout(a, false)); });
  EXPECT_FALSE(visible("flyout"));
  EXPECT_TRUE(w::steps_with_bar.load());
  on_loop([](AppHandle a) { w::show_recording_bar(a); });
  EXPECT_TRUE(visible("flyout"));

  on_loop([](AppHandle a) { w::hide_recording_bar(a); });
  EXPECT_FALSE(visible("overlay"));
  EXPECT_FALSE(visible("flyout"));
  EXPECT_FALSE(w::steps_with_bar.load());
  EXPECT_EQ(count(calls.lines(), "clear_outline"), 1u);
}

TEST_F(RecordingBar, AFlyoutNeverMadeCannotOpen) {
  w::flyout_made = false;
  on_loop([](AppHandle a) { EXPECT_FALSE(w::toggle_steps_flyout(a, true)); });
  EXPECT_FALSE(recorder::dispatch::flags::steps_open.load());
  w::flyout_made = true;
}

TEST_F(RecordingBar, SetUpBuildsBothPanelsDarkAndPassive) {
  w::bar_made = false;
  w::flyout_made = false;
  loop.on_loop([&] {
    ASSERT_TRUE(shell().close("overlay"));
    ASSERT_TRUE(shell().close("flyout"));
    w::build_bar_and_flyout(app());
  });
  EXPECT_TRUE(w::bar_made.load());
  EXPECT_TRUE(w::flyout_made.load());
  for (const char* label : {"overlay", "flyout"}) {
    const auto window_spec = shell().window_spec(label);
    EXPECT_FALSE(window_spec.focusable) << label;
    EXPECT_FALSE(window_spec.decorations) << label;
    EXPECT_TRUE(window_spec.skip_taskbar) << label;
    EXPECT_EQ(shell().background_color(label), (platform::shell::Rgb{0x0D, 0x11, 0x17})) << label;
  }
  EXPECT_EQ(shell().window_spec("overlay").width, 44);
  EXPECT_EQ(shell().window_spec("flyout").height, 304);
}

// ------------------------------------------------------------ pane card

struct MomentCase {
  std::string what;
  w::PaneMoment moment;
  std::string text;
};
class PaneMoments : public ::testing::TestWithParam<MomentCase> {};
TEST_P(PaneMoments, AreJsonStrings) { EXPECT_EQ(w::serialize_pane_moment(GetParam().moment), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(Cases, PaneMoments,
                         ::testing::Values(MomentCase{"asking", w::PaneMoment::asking, "\"asking\""},
                                           MomentCase{"opened", w::PaneMoment::opened, "\"opened\""},
                                           MomentCase{"ended", w::PaneMoment::ended, "\"ended\""},
                                           MomentCase{"unlisted", w::PaneMoment::unlisted, "\"unlisted\""}),
                         testkit::named_by_what);

TEST_F(Panels, EachReturnFromThePaneBumpsOnceAndReleasesOnce) {
  const auto before = w::pane_generation.current();
  on_loop([](AppHandle a) {
    w::windows_service().return_from_pane(a);
    w::windows_service().return_from_pane(a);
  });
  EXPECT_EQ(w::pane_generation.current(), before + 2);
  EXPECT_EQ(calls.lines(), (std::vector<std::string>{"start_shortcut_release", "start_shortcut_release"}));
  bool opened = true;
  on_loop([&](AppHandle a) { opened = w::windows_service().open_pane_card_window(a, "settings", {}); });
  EXPECT_FALSE(opened);
  EXPECT_EQ(calls.lines().size(), 2u);
}

}  // namespace panels_test
}  // namespace windows_test

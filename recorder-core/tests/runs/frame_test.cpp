// The frame of a guided run on the headless shell and the simulated
// desktop, driven through a scripted source and follower: how a start is
// answered, the first and last cards, presses and Escape, the hit areas,
// the pointer loop, the visible region without a compositor, and the
// qmrun pictures.

#include "recorder/session/runs/frame.hpp"
#include "recorder/session/runs/pending.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/clock.hpp"
#include "platform/shell/headless.hpp"
#include "platform/system/system.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/program_neighbours.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace recorder::runs {
namespace frame_test {

using namespace std::chrono_literals;
using answers::RunPhase;
using platform::shell::Region;

// What the scripted follower was given and did.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CardPress> applied;
  int passes = 0;
  bool inputs = false;
  bool finish = false;
  std::optional<RunDone> done;
  // The source's open waits for this while set.
  bool hold_open = false;

  void note(auto change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }
  bool wait(auto condition, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, condition);
  }
};

class ScriptedFollower final : public RunFollower {
 public:
  explicit ScriptedFollower(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  void take_inputs(RunInputs inputs) override {
    s_->note([&] { s_->inputs = inputs.clicks.valid() && inputs.typing.valid(); });
  }
  void apply(CardPress press) override { s_->note([&] { s_->applied.push_back(press); }); }
  void pass() override { s_->note([&] { ++s_->passes; }); }
  bool finished() const override {
    std::lock_guard lock(s_->mutex);
    return s_->finish;
  }
  std::optional<RunDone> done() const override {
    std::lock_guard lock(s_->mutex);
    return s_->done;
  }

 private:
  std::shared_ptr<Script> s_;
};

class ScriptedSource final : public RunSource {
 public:
  ScriptedSource(std::shared_ptr<Script> s, std::optional<RunProblem> fails = std::nullopt)
      : s_(std::move(s)), fails_(fails) {}
  std::string guide_title() const override { return "Send an invoice"; }
  OpenedRun open(RunContext) && override {
    s_->wait([&] { return !s_->hold_open; }, 10s);
    if (fails_) return *fails_;
    return std::unique_ptr<RunFollower>(std::make_unique<ScriptedFollower>(s_));
  }

 private:
  std::shared_ptr<Script> s_;
  std::optional<RunProblem> fails_;
};

// Two displays: the primary one with a task bar at the bottom, and one at
// 150 % to its right.
constexpr const char* kDesktop = R"({
  "displays": [
    {"id": "L", "bounds": [0, 0, 1920, 1080], "workArea": [0, 0, 1920, 1040], "scale": 1, "primary": true},
    {"id": "R", "bounds": [1920, 0, 2880, 1620], "workArea": [1920, 60, 2880, 1560], "scale": 1.5}
  ]})";

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::system::uninstall_for_tests();
    ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::MemorySystem>()).ok());
    platform::desktop::uninstall_for_tests();
    auto desk = capture::testing::sim_of(kDesktop);
    desk_ = desk.get();
    ASSERT_TRUE(platform::desktop::install(std::move(desk)));
    platform::set_clock_for_tests(clock_);
    reset_run_frame_for_tests();
    flags().run_under_way.store(false);
    flags().capture_phase.store(0);
    (void)pending_run_slot().take();
  }
  void TearDown() override {
    end_guided_run(app());
    // The run's threads see the new generation within a pass.
    EXPECT_TRUE(testkit::wait_until([&] { return !flags().run_under_way.load(); }));
    std::this_thread::sleep_for(50ms);
    shell_.run_pending();
    reset_run_frame_for_tests();
    (void)pending_run_slot().take();
    flags().capture_phase.store(0);
    platform::set_clock_for_tests(nullptr);
    platform::desktop::uninstall_for_tests();
    platform::system::uninstall_for_tests();
  }

  static session::SessionFlags& flags() { return session::session_flags(); }
  AppHandle app() { return AppHandle{&shell_}; }

  std::shared_ptr<Script> park(std::optional<RunProblem> fails = std::nullopt) {
    auto script = std::make_shared<Script>();
    pending_run_slot().put(std::make_unique<ScriptedSource>(script, fails));
    return script;
  }
  // Runs the main thread's tasks until `condition` holds.
  bool settle(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    return testkit::wait_until(
        [&] {
          shell_.run_pending();
          return condition();
        },
        timeout);
  }
  std::optional<answers::RunCard> card() { return current_run_card(); }
  RunPhase phase() { return card() ? card()->phase : RunPhase::loading; }
  int count(const std::string& line) {
    int n = 0;
    for (const auto& op : shell_.operations()) n += op == line;
    return n;
  }
  std::vector<std::string> scripts() { return shell_.scripts(kRunCardWindow); }

  platform::shell::HeadlessShell shell_;
  platform::desktop::SimDesktop* desk_ = nullptr;
  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
};

// ---------------------------------------------------------------- starts

TEST_F(Frame, AStartIsRefusedDuringARecordingOrARunAndWithNothingPending) {
  EXPECT_EQ(drive_guided_run(app()), RunStart::gone);

  park();
  flags().capture_phase.store(1);
  EXPECT_EQ(drive_guided_run(app()), RunStart::recording);
  flags().capture_phase.store(0);
  // The recording left the pending run where it was.
  EXPECT_EQ(drive_guided_run(app()), RunStart::started);
  EXPECT_TRUE(flags().run_under_way.load());

  park();
  EXPECT_EQ(drive_guided_run(app()), RunStart::running);
  EXPECT_NE(pending_run_slot().take(), nullptr);
}

struct CursorCase {
  const char* what;
  std::optional<platform::desktop::Point> cursor;
  answers::CardArea area;
  records::Rect overlay;
};

class FirstCard : public Frame, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(FirstCard, LoadsOnTheCursorsDisplayElseThePrimary) {
  desk_->set_cursor(GetParam().cursor);
  auto script = park();
  script->hold_open = true;
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  auto first = card();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->phase, RunPhase::loading);
  EXPECT_EQ(first->guide, "Send an invoice");
  EXPECT_EQ(first->steps, 0u);
  EXPECT_FALSE(first->step);
  EXPECT_EQ(first->area, GetParam().area);
  EXPECT_EQ(overlay_display(), GetParam().overlay);
  ASSERT_TRUE(settle([&] { return shell_.has_window(kRunCardWindow) && *shell_.is_visible(kRunCardWindow); }));
  const auto spec = shell_.window_spec(kRunCardWindow);
  EXPECT_EQ(spec.url, "run-card.html");
  EXPECT_TRUE(spec.transparent);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_FALSE(spec.focusable);
  EXPECT_EQ(spec.width, GetParam().overlay.width);
  // Made click-through at once: no hit area yet.
  EXPECT_EQ(shell_.input_region(kRunCardWindow), std::vector<Region>{});
  EXPECT_EQ(count("raise run-card"), 1);
  script->note([&] { script->hold_open = false; });
}

INSTANTIATE_TEST_SUITE_P(
    Cursors, FirstCard,
    ::testing::Values(CursorCase{"on the second display", platform::desktop::Point{2500, 300},
                                 {1920, 1080, 40, 0, 0, 0}, {1920, 0, 1920, 1080}},
                      CursorCase{"outside every display", platform::desktop::Point{-500, -500},
                                 {1920, 1080, 0, 40, 0, 0}, {0, 0, 1920, 1080}},
                      CursorCase{"unknown", std::nullopt, {1920, 1080, 0, 40, 0, 0}, {0, 0, 1920, 1080}}),
    testkit::named_by_what);

TEST_F(Frame, APressDuringLoadingIsAppliedOnceTheLoopRuns) {
  auto script = park();
  script->hold_open = true;
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  press_run_card(app(), CardPress::next);
  press_run_card(app(), CardPress::close);
  // The page's own Escape is nothing.
  press_run_card(app(), CardPress::escape);
  script->note([&] { script->hold_open = false; });
  ASSERT_TRUE(script->wait([&] { return script->applied.size() == 2 && script->passes >= 1; }));
  EXPECT_EQ(script->applied, (std::vector<CardPress>{CardPress::next, CardPress::stop}));
  EXPECT_TRUE(script->inputs);
  EXPECT_TRUE(flags().run_under_way.load());
}

TEST_F(Frame, ARunThreadThatCannotStartShowsUnreachableAndFreesTheFlag) {
  park();
  // The pointer loop's start fails too, and is let go.
  platform::threads::fail_next_thread_starts_for_tests(2);
  EXPECT_EQ(drive_guided_run(app()), RunStart::started);
  EXPECT_FALSE(flags().run_under_way.load());
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->phase, RunPhase::problem);
  EXPECT_EQ(card()->problem, RunProblem::unreachable);
  EXPECT_EQ(card()->guide, "Send an invoice");
  EXPECT_TRUE(card()->area);
}

TEST_F(Frame, ASourceThatCannotOpenShowsItsKindAndTheFlagClears) {
  park(RunProblem::recordedElsewhere);
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  ASSERT_TRUE(testkit::wait_until([&] { return phase() == RunPhase::problem; }));
  EXPECT_EQ(card()->problem, RunProblem::recordedElsewhere);
  EXPECT_TRUE(testkit::wait_until([&] { return !flags().run_under_way.load(); }));
  // Its Close ends the run: no sender is left.
  press_run_card(app(), CardPress::close);
  EXPECT_FALSE(card());
}

// ---------------------------------------------------------------- Escape and ends

TEST_F(Frame, EscapePairsWithinOneAndAHalfSecondsStopAndTheLightboxOnlyCloses) {
  desk_->set_cursor(std::nullopt);
  auto script = park();
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  ASSERT_TRUE(script->wait([&] { return script->passes >= 1; }));
  close_run_screenshot(app());
  clock_->advance(1500ms);
  close_run_screenshot(app());
  // A third starts a new pair.
  clock_->advance(100ms);
  close_run_screenshot(app());
  clock_->advance(1501ms);
  close_run_screenshot(app());
  ASSERT_TRUE(script->wait([&] { return script->applied.size() == 4; }));
  EXPECT_EQ(script->applied,
            (std::vector<CardPress>{CardPress::escape, CardPress::stop, CardPress::escape, CardPress::escape}));

  ASSERT_TRUE(settle([&] { return shell_.has_window(kRunCardWindow); }));
  set_run_hit_areas(app(), {{0, 0, 1920, 1080}}, std::nullopt, true);
  close_run_screenshot(app());
  ASSERT_TRUE(settle([&] { return !scripts().empty(); }));
  EXPECT_EQ(scripts(), std::vector<std::string>{"window.__qmRunCloseShot?.()"});
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(script->applied.size(), 4u);
}

TEST_F(Frame, CloseOnTheDoneCardHidesTheOverlayAndClearsTheCard) {
  auto script = park();
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  ASSERT_TRUE(script->wait([&] { return script->passes >= 1; }));
  script->note([&] {
    script->done = RunDone{"Send an invoice", 4};
    script->finish = true;
  });
  ASSERT_TRUE(testkit::wait_until([&] { return phase() == RunPhase::done; }));
  EXPECT_EQ(card()->steps, 4u);
  EXPECT_TRUE(card()->area);
  EXPECT_TRUE(testkit::wait_until([&] { return !flags().run_under_way.load(); }));
  ASSERT_TRUE(settle([&] { return shell_.has_window(kRunCardWindow); }));

  press_run_card(app(), CardPress::close);
  EXPECT_FALSE(card());
  EXPECT_EQ(run_service().run_card(), json::Ordered(nullptr));
  ASSERT_TRUE(settle([&] { return !*shell_.is_visible(kRunCardWindow); }));
  EXPECT_TRUE(shell_.has_window(kRunCardWindow));
  EXPECT_EQ(shell_.input_region(kRunCardWindow), std::vector<Region>{});
}

TEST_F(Frame, ARunStoppedWithoutDoneEndsAndAnOlderRunsLastCardDoesNothing) {
  auto script = park();
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  const auto first = run_generation().current();
  ASSERT_TRUE(script->wait([&] { return script->passes >= 1; }));
  script->note([&] { script->finish = true; });
  ASSERT_TRUE(testkit::wait_until([&] { return !card() && !flags().run_under_way.load(); }));

  auto again = park();
  again->hold_open = true;
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  emit_run_card(app(), first, RunProblem::unreadable, std::nullopt);
  EXPECT_EQ(phase(), RunPhase::loading);
  again->note([&] { again->hold_open = false; });
}

TEST_F(Frame, TheRunUnderWayFlagReadsTrueOnlyDuringARun) {
  auto neighbours = session::program_session_neighbours();
  session::EngineCaptureGate gate(session::session_service());
  EXPECT_FALSE(neighbours->guided_run_active());
  EXPECT_FALSE(gate.guided_run_active());
  auto script = park();
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  EXPECT_TRUE(neighbours->guided_run_active());
  EXPECT_TRUE(gate.guided_run_active());
  ASSERT_TRUE(script->wait([&] { return script->passes >= 1; }));
  // As the countdown of a recording does.
  neighbours->end_guided_run(app());
  EXPECT_FALSE(card());
  EXPECT_TRUE(testkit::wait_until([&] { return !neighbours->guided_run_active(); }));
}

// ---------------------------------------------------------------- hit areas and pointer

TEST_F(Frame, HitAreasKeepTheFirstEightValidOnesAndTheirEdges) {
  park()->hold_open = false;
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  std::vector<records::Rect> areas{{0, 0, 10, 10}, {20, 0, -1, 10}};
  for (int i = 1; i < 9; ++i) areas.push_back({100.0 * i, 500, 50, 20});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  set_run_hit_areas(app(), areas, records::Rect{nan, 0, 1, 1}, false);
  EXPECT_TRUE(is_on_run_overlay(10, 10)) << "the right and bottom edges count";
  EXPECT_FALSE(is_on_run_overlay(20.5, 5)) << "a negative width is dropped";
  EXPECT_TRUE(is_on_run_overlay(725, 510));
  EXPECT_FALSE(is_on_run_overlay(825, 510)) << "the ninth valid area is cut";
  set_run_hit_areas(app(), {{nan, 0, 5, 5}, {0, 0, std::numeric_limits<double>::infinity(), 5}}, std::nullopt, false);
  EXPECT_FALSE(is_on_run_overlay(1, 1));
}

TEST_F(Frame, TheHitAreasTakePressesAtOnceAndThePointerLoopOnlyTellsThePage) {
  desk_->set_cursor(platform::desktop::Point{2400, 600});
  auto script = park();
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  ASSERT_TRUE(settle([&] { return shell_.has_window(kRunCardWindow); }));
  // A card at (100, 100) of the 150 % display, 200 by 120 points, and the
  // dock: both take presses as soon as they are reported, with the
  // pointer nowhere near them; the rest of the window lets them through.
  set_run_hit_areas(app(), {{100, 100, 200, 120}, {700, 1000, 460, 46}}, records::Rect{700, 1000, 460, 46}, false);
  ASSERT_TRUE(settle([&] { return shell_.input_region(kRunCardWindow)->size() == 2; }));
  EXPECT_EQ(*shell_.input_region(kRunCardWindow),
            (std::vector<Region>{Region{100, 100, 200, 120}, Region{700, 1000, 460, 46}}));
  EXPECT_TRUE(scripts().empty());
  const auto inputs = [&] { return count("input-region run-card"); };
  const int before = inputs();

  // Physical (1920 + 300, 300) is the card's right edge in points: (300, 200).
  desk_->set_cursor(platform::desktop::Point{1920 + 450, 300});
  ASSERT_TRUE(settle([&] { return !scripts().empty(); }));
  EXPECT_EQ(scripts().front(), "window.__qmRunPointer?.(300, 200)");
  // Less than half a point: nothing new.
  desk_->set_cursor(platform::desktop::Point{1920 + 450, 300});
  std::this_thread::sleep_for(60ms);
  shell_.run_pending();
  EXPECT_EQ(scripts().size(), 1u);
  desk_->set_cursor(platform::desktop::Point{1920 + 300, 240});
  ASSERT_TRUE(settle([&] { return scripts().size() == 2; }));
  EXPECT_EQ(scripts().back(), "window.__qmRunPointer?.(200, 160)");

  desk_->set_cursor(platform::desktop::Point{100, 100});
  ASSERT_TRUE(settle([&] { return scripts().size() == 3; }));
  std::this_thread::sleep_for(60ms);
  shell_.run_pending();
  EXPECT_EQ(scripts().back(), "window.__qmRunPointer?.(null, null)");
  EXPECT_EQ(scripts().size(), 3u);
  EXPECT_EQ(inputs(), before) << "the pointer coming and going changes no part that takes presses";

  // The same areas again ask for nothing; the card folded away leaves the dock.
  set_run_hit_areas(app(), {{100, 100, 200, 120}, {700, 1000, 460, 46}}, records::Rect{700, 1000, 460, 46}, false);
  set_run_hit_areas(app(), {{700, 1000, 460, 46}}, records::Rect{700, 1000, 460, 46}, false);
  ASSERT_TRUE(settle([&] { return shell_.input_region(kRunCardWindow)->size() == 1; }));
  EXPECT_EQ(inputs(), before + 1);
}

TEST(PointerCoordinates, RoundHalfAwayFromZeroSaturateAndReadNaNAsZero) {
  EXPECT_EQ(pointer_coordinate(2.5), 3);
  EXPECT_EQ(pointer_coordinate(-2.5), -3);
  EXPECT_EQ(pointer_coordinate(2.49), 2);
  EXPECT_EQ(pointer_coordinate(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(pointer_coordinate(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(pointer_coordinate(-1e300), std::numeric_limits<std::int64_t>::min());
}

// ---------------------------------------------------------------- visible region

TEST_F(Frame, WithoutACompositorTheVisibleRegionFollowsTheTargetAndTheHitAreas) {
  shell_.set_composited(false);
  auto script = park();
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  ASSERT_TRUE(settle([&] { return shell_.has_window(kRunCardWindow); }));
  EXPECT_EQ(shell_.visible_region(kRunCardWindow), std::vector<Region>{});
  set_run_hit_areas(app(), {{10, 20, 300, 100}}, std::nullopt, false);
  ASSERT_TRUE(settle([&] { return shell_.visible_region(kRunCardWindow)->size() == 1; }));
  auto shown = *card();
  shown.phase = RunPhase::showing;
  shown.target = records::Rect{500, 400, 100, 30};
  publish_run_card(app(), run_generation().current(), shown);
  ASSERT_TRUE(settle([&] { return shell_.visible_region(kRunCardWindow)->size() == 5; }));
  const auto parts = *shell_.visible_region(kRunCardWindow);
  EXPECT_EQ(parts[0], (Region{10, 20, 300, 100}));
  EXPECT_EQ(parts[1], (Region{472, 372, 156, 22})) << "the ring's band above the target";
  EXPECT_EQ(parts[4], (Region{606, 394, 22, 42})) << "and right of it";
}

TEST_F(Frame, WithACompositorNoVisibleRegionIsSet) {
  auto script = park();
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  set_run_hit_areas(app(), {{10, 20, 300, 100}}, std::nullopt, false);
  ASSERT_TRUE(settle([&] { return shell_.has_window(kRunCardWindow); }));
  std::this_thread::sleep_for(50ms);
  shell_.run_pending();
  EXPECT_EQ(count("visible-region run-card"), 0);
}

// ---------------------------------------------------------------- qmrun

platform::shell::SchemeResponse fetch(const std::string& path, const std::string& query = "") {
  platform::shell::SchemeRequest request;
  request.scheme = "qmrun";
  request.path = path;
  request.query = query;
  return serve_run_picture(request);
}

TEST_F(Frame, TheSchemeServesTheTwoPicturesByTheirNamesOnly) {
  auto script = park();
  ASSERT_EQ(drive_guided_run(app()), RunStart::started);
  const auto generation = run_generation().current();
  ASSERT_TRUE(reserve_run_screenshot(generation, 2));
  EXPECT_FALSE(reserve_run_screenshot(generation, 2));
  EXPECT_FALSE(run_screenshot_address(generation, 2));
  EXPECT_EQ(fetch("/").status, 404) << "an empty name while preparing";
  run_screenshot_thread(generation, 2, [] { return system::GuidePicture{"RIFFshot", system::PictureKind::webp}; });
  // A picture for a step the slot no longer holds is dropped.
  run_screenshot_thread(generation, 3, [] { return system::GuidePicture{"other", system::PictureKind::png}; });
  const auto shot = run_screenshot_address(generation, 2);
  ASSERT_TRUE(shot);
  const std::string name = shot->substr(std::string("http://qmrun.localhost/").size());
  EXPECT_EQ(name.size(), 32u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);

  const auto icon = run_icon_address(generation, "icon-bytes",
                                     std::make_shared<system::GuidePicture>(system::GuidePicture{"PNGicon", system::PictureKind::png}));
  EXPECT_EQ(run_icon_address(generation, "icon-bytes", nullptr), icon) << "the same key keeps its name";
  EXPECT_NE(run_icon_address(generation + 1, "icon-bytes",
                             std::make_shared<system::GuidePicture>(system::GuidePicture{"PNGicon", system::PictureKind::png})),
            icon);
  const std::string icon_name = run_icon_address(generation, "icon-bytes",
      std::make_shared<system::GuidePicture>(system::GuidePicture{"PNGicon", system::PictureKind::png})).substr(23);

  auto served = fetch("//" + name, "x=1");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(std::string(served.body.begin(), served.body.end()), "RIFFshot");
  EXPECT_EQ(served.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "image/webp"},
                                                                               {"Cache-Control", "no-store"}}));
  std::string upper = name;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper != name) {
    EXPECT_EQ(fetch("/" + upper).status, 404);
  }

  // After the last card the screenshot is gone; the icon stays till the end.
  emit_run_card(app(), generation, RunProblem::unreadable, std::nullopt);
  EXPECT_EQ(fetch("/" + name).status, 404);
  const auto icon_served = fetch("/" + icon_name);
  EXPECT_EQ(icon_served.status, 200);
  EXPECT_EQ(icon_served.headers.front().second, "image/png");
  end_guided_run(app());
  EXPECT_EQ(fetch("/" + icon_name).status, 404);
  EXPECT_TRUE(fetch("/" + icon_name).body.empty());
}

}  // namespace frame_test
}  // namespace recorder::runs

// What a click opened: the watch a recording runs after each single click,
// on a simulated desktop whose windows appear on a fake clock; the
// classification composed from a window's facts; and the snapshot form that
// guided runs call.

#include "recorder/capture/outcome/watch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::outcome {
namespace watch_test {

using namespace std::chrono_literals;
using capture::testing::sim_of;

constexpr std::uint32_t kApp = 200;
constexpr std::uint32_t kOtherApp = 300;

// The clicked app's main window and another app's are up; the dialog, the
// palette (it never classifies by its facts), a popup menu and the other
// app's dialog wait hidden until the case's script shows them.
std::string desk_with_script(const std::string& script) {
  return R"({"ownProcess": 100,
  "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "scale": 1}],
  "windows": [
    {"id": 20, "class": "#32770", "process": 200, "caption": true, "owner": 1, "visible": false,
     "bounds": [300, 300, 300, 200]},
    {"id": 21, "class": "Palette", "process": 200, "toolWindow": true, "visible": false,
     "bounds": [50, 50, 100, 300]},
    {"id": 22, "class": "#32768", "process": 200, "topmost": true, "visible": false,
     "bounds": [40, 60, 150, 120]},
    {"id": 30, "class": "#32770", "process": 300, "caption": true, "owner": 2, "visible": false,
     "bounds": [900, 300, 300, 200]},
    {"id": 1, "class": "Editor", "process": 200, "caption": true, "appWindow": true, "visible": true,
     "bounds": [0, 0, 1200, 900]},
    {"id": 2, "class": "Viewer", "process": 300, "caption": true, "appWindow": true, "visible": true,
     "bounds": [800, 0, 1000, 900]}],
  "script": )" +
         script + "}";
}

struct Attached {
  double x = 0;
  double y = 0;
  std::int64_t click_ms = 0;
  WindowKind kind = WindowKind::none;
  friend bool operator==(const Attached&, const Attached&) = default;
};

std::ostream& operator<<(std::ostream& out, const Attached& a) {
  return out << "{" << a.x << ", " << a.y << ", +" << a.click_ms << " ms, " << int(a.kind) << "}";
}

// The watcher with a fake session, and its waits counted so that the test
// moves the clock only while the watcher sleeps, one pause at a time.
class Watching {
 public:
  explicit Watching(std::string_view scenario) : clock_(std::make_shared<platform::FakeClock>()) {
    platform::set_clock_for_tests(clock_);
    start_ms_ = clock_->now_ms();
    auto sim = sim_of(scenario);
    desk_ = sim.get();
    EXPECT_TRUE(platform::desktop::install(std::move(sim)).ok());
    WatchServices services;
    services.attach = [this](const WatchRequest& request, WindowKind kind) {
      std::lock_guard lock(mutex_);
      attached_.push_back({request.x, request.y, request.click_ms - start_ms_, kind});
    };
    services.holds_menu_or_list = [this](WindowId window) {
      std::lock_guard lock(mutex_);
      ++tree_asks_[window];
      return false;
    };
    services.sleep = [this](std::chrono::milliseconds time) {
      {
        std::lock_guard lock(mutex_);
        ++pauses_;
      }
      platform::sleep_for(time);
      std::lock_guard lock(mutex_);
      ++woken_;
      changed_.notify_all();
    };
    services.finished = [this] {
      std::lock_guard lock(mutex_);
      ++finished_;
      changed_.notify_all();
    };
    watcher_.emplace(std::move(services));
  }

  ~Watching() {
    watcher_.reset();
    platform::desktop::uninstall_for_tests();
    platform::set_clock_for_tests(nullptr);
  }

  // `listed_before` gives the watch no window list of its own, as a live
  // target's list made before the click's windows came up.
  void click(double x, double y, std::uint32_t process, bool listed_before = false) {
    std::vector<settings::WindowArea> windows;
    if (!listed_before) windows = windows::list_window_areas(*desk_);
    watcher_->start({}, x, y, clock_->now_ms(), process, windows);
    ++started_;
  }
  void stop() { watcher_->stop(); }
  void extend() { watcher_->extend(); }

  // Moves the clock on to `ms` after the start in 50 ms steps, each once
  // the watcher is asleep (or has nothing left to serve).
  void run_until(std::int64_t ms) {
    while (clock_->now_ms() - start_ms_ < ms) {
      const bool asleep = settle();
      const int before = woken();
      clock_->advance(kWatchPause);
      // A sleeper counts as asleep until it has seen the advance; wait for
      // that so the next step finds it in its next pause.
      if (asleep) wait_for([&] { return woken_ > before; });
    }
    settle();
  }

  std::vector<Attached> attached() {
    std::lock_guard lock(mutex_);
    return attached_;
  }
  int tree_asks(WindowId window) {
    std::lock_guard lock(mutex_);
    return tree_asks_[window];
  }
  int finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  int woken() {
    std::lock_guard lock(mutex_);
    return woken_;
  }

  template <class Done>
  void wait_for(Done done) {
    std::unique_lock lock(mutex_);
    for (int i = 0; i < 5000; ++i) {
      if (done()) return;
      changed_.wait_for(lock, 1ms);
    }
    ADD_FAILURE() << "the watcher neither slept nor finished";
  }

  // Asleep: one pause begun and not ended, waiting on the clock; else idle:
  // every request finished. True when asleep.
  bool settle() {
    bool asleep = false;
    wait_for([&] {
      asleep = pauses_ == woken_ + 1 && platform::fake_sleepers_for_tests() == 1;
      return asleep || (finished_ == started_ && pauses_ == woken_);
    });
    return asleep;
  }

  std::shared_ptr<platform::FakeClock> clock_;
  std::int64_t start_ms_ = 0;
  platform::desktop::SimDesktop* desk_ = nullptr;
  std::optional<OutcomeWatcher> watcher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Attached> attached_;
  std::map<WindowId, int> tree_asks_;
  int pauses_ = 0;
  int woken_ = 0;
  int finished_ = 0;
  int started_ = 0;
};

// What the intake does at a moment after the start.
struct Act {
  std::int64_t at = 0;
  enum { click, other_app_click, stop, extend, click_on_old_list } what = click;
  double x = 0;
  double y = 0;
};

struct WatchCase {
  const char* what;
  const char* script;
  std::vector<Act> acts;
  std::int64_t until = 0;
  std::vector<Attached> attached;
};

void PrintTo(const WatchCase& c, std::ostream* out) { *out << c.what; }

class TheWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(TheWatch, AttachesWhatTheClickOpenedOnceAndOnlyToThatClick) {
  const WatchCase& c = GetParam();
  Watching watching(desk_with_script(c.script));
  for (const Act& act : c.acts) {
    watching.run_until(act.at);
    switch (act.what) {
      case Act::click:
        watching.stop();
        watching.click(act.x, act.y, kApp);
        break;
      case Act::other_app_click:
        watching.stop();
        watching.click(act.x, act.y, kOtherApp);
        break;
      case Act::click_on_old_list:
        watching.stop();
        watching.click(act.x, act.y, kApp, true);
        break;
      case Act::stop:
        watching.stop();
        break;
      case Act::extend:
        watching.extend();
        break;
    }
  }
  watching.run_until(c.until);
  EXPECT_EQ(watching.attached(), c.attached);
  EXPECT_EQ(watching.finished(), static_cast<int>(std::count_if(c.acts.begin(), c.acts.end(), [](const Act& a) {
              return a.what == Act::click || a.what == Act::other_app_click || a.what == Act::click_on_old_list;
            }))) << "every request has ended";
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, TheWatch,
    ::testing::Values(
        WatchCase{"a dialog of the clicked app 300 ms later is attached with that click",
                  R"([{"at": 290, "show": 20}])", {{0, Act::click, 40, 50}}, 1300,
                  {{40, 50, 0, WindowKind::dialog}}},
        WatchCase{"a popup menu right after the click is attached as a menu", R"([{"at": 40, "show": 22}])",
                  {{0, Act::click, 40, 50}}, 1300, {{40, 50, 0, WindowKind::menu}}},
        WatchCase{"nothing opening attaches nothing", "[]", {{0, Act::click, 40, 50}}, 1300, {}},
        WatchCase{"a second click replaces the first and alone gets a later dialog",
                  R"([{"at": 790, "show": 20}])", {{0, Act::click, 40, 50}, {500, Act::click, 60, 70}}, 2000,
                  {{60, 70, 500, WindowKind::dialog}}},
        WatchCase{"a double click extends the watch past the single span", R"([{"at": 1390, "show": 20}])",
                  {{0, Act::click, 40, 50}, {400, Act::extend}}, 2000, {{40, 50, 0, WindowKind::dialog}}},
        WatchCase{"a single click's watch has ended before a window at 1.4 s", R"([{"at": 1390, "show": 20}])",
                  {{0, Act::click, 40, 50}}, 2000, {}},
        WatchCase{"another app's window is ignored", R"([{"at": 290, "show": 30}])", {{0, Act::click, 40, 50}},
                  1300, {}},
        WatchCase{"a watch stopped by the next click attaches nothing", R"([{"at": 290, "show": 20}])",
                  {{0, Act::click, 40, 50}, {100, Act::stop}}, 1300, {}},
        WatchCase{"a click on another app takes the watch and the first app's dialog is not its",
                  R"([{"at": 290, "show": 20}])", {{0, Act::click, 40, 50}, {100, Act::other_app_click, 5, 5}},
                  1400, {}},
        WatchCase{"a dialog already up at the click is no opening though the given list is older",
                  R"([{"at": 100, "show": 20}])", {{200, Act::click_on_old_list, 40, 50}}, 1700, {}},
        WatchCase{"a dialog the click closes is no opening though the given list is older",
                  R"([{"at": 100, "show": 20}, {"at": 390, "hide": 20}])",
                  {{200, Act::click_on_old_list, 40, 50}}, 1700, {}},
        WatchCase{"a dialog the click opens still counts on an older list",
                  R"([{"at": 490, "show": 20}])", {{200, Act::click_on_old_list, 40, 50}}, 1700,
                  {{40, 50, 200, WindowKind::dialog}}}),
    testkit::named_by_what);

TEST(TheWatch, AWindowThatNeverClassifiesIsTriedFourTimesOnly) {
  Watching watching(desk_with_script(R"([{"at": 90, "show": 21}, {"at": 690, "show": 20}])"));
  watching.click(40, 50, kApp);
  watching.run_until(600);
  EXPECT_EQ(watching.tree_asks(21), 4);
  // The dialog still counts after the palette was given up.
  watching.run_until(1300);
  EXPECT_EQ(watching.tree_asks(21), 4);
  EXPECT_EQ(watching.attached(), (std::vector<Attached>{{40, 50, 0, WindowKind::dialog}}));
}

TEST(TheWatch, EndsOnceTheSpanHasPassed) {
  Watching watching(desk_with_script("[]"));
  watching.click(40, 50, kApp);
  watching.run_until(1200);
  EXPECT_EQ(watching.finished(), 0) << "the look at 1.2 s still belongs to the watch";
  watching.run_until(1250);
  EXPECT_EQ(watching.finished(), 1);
}

// ------------------------------------------------------ the process's own

struct Session final : session::Service {
  void attach_outcome_to_recent_step(AppHandle, double x, double y, std::int64_t click_ms,
                                     records::Outcome outcome) override {
    std::lock_guard lock(mutex);
    heard.push_back({x, y, click_ms, outcome});
  }
  struct Heard {
    double x, y;
    std::int64_t click_ms;
    records::Outcome outcome;
  };
  std::mutex mutex;
  std::vector<Heard> heard;
};

TEST(TheProcesssWatch, WaitsOnTheProcesssClockAndTellsTheSession) {
  auto clock = std::make_shared<platform::FakeClock>();
  platform::set_clock_for_tests(clock);
  auto sim = sim_of(desk_with_script("[]"));
  auto* desk = sim.get();
  ASSERT_TRUE(platform::desktop::install(std::move(sim)).ok());
  Session session;
  startup::Program program;
  program.owners.session = &session;
  startup::install_program(program);

  const std::int64_t click_ms = clock->now_ms();
  auto windows = windows::list_window_areas(*desk);
  stop_outcome_watch();
  start_outcome_watch({}, 12, 34, click_ms, kApp, windows);
  desk->show_window(20, true);
  bool heard = false;
  for (int round = 0; round < 30 && !heard; ++round) {
    for (int i = 0; i < 2000 && platform::fake_sleepers_for_tests() == 0; ++i) std::this_thread::sleep_for(1ms);
    clock->advance(kWatchPause);
    for (int i = 0; i < 200 && !heard; ++i) {
      std::this_thread::sleep_for(1ms);
      std::lock_guard lock(session.mutex);
      heard = !session.heard.empty();
    }
  }
  {
    std::lock_guard lock(session.mutex);
    ASSERT_EQ(session.heard.size(), 1u);
    EXPECT_EQ(session.heard[0].x, 12);
    EXPECT_EQ(session.heard[0].y, 34);
    EXPECT_EQ(session.heard[0].click_ms, click_ms);
    EXPECT_EQ(session.heard[0].outcome, records::Outcome::dialog);
  }
  startup::install_program({});
  platform::desktop::uninstall_for_tests();
  platform::set_clock_for_tests(nullptr);
}

// ------------------------------------------------------------ classification

struct ClassCase {
  const char* what;
  WindowId window;
  WindowKind kind;
};

void PrintTo(const ClassCase& c, std::ostream* out) { *out << c.what; }

class ComposedClassification : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ComposedClassification, FactsFromTheDesktopRulesFromTheClassification) {
  static auto desk = sim_of(R"({"windows": [
    {"id": 1, "class": "#32770", "process": 200, "caption": true},
    {"id": 2, "class": "#32770", "process": 200, "caption": true, "owner": 5},
    {"id": 3, "class": "Main", "process": 200, "caption": true, "appWindow": true},
    {"id": 4, "class": "#32768", "process": 200},
    {"id": 5, "class": "ComboLBox", "process": 200},
    {"id": 6, "class": "tooltips_class32", "process": 200},
    {"id": 7, "class": "Tools", "process": 200, "caption": true, "toolWindow": true},
    {"id": 8, "class": "Tools", "process": 200, "caption": true, "toolWindow": true},
    {"id": 9, "class": "Main", "process": 200, "caption": true, "owner": 3}]})");
  // The tree rule is faked: only window 7 holds a menu.
  const HoldsMenuOrList rule = [](WindowId window) { return window == 7; };
  settings::WindowArea area;
  area.window = GetParam().window;
  EXPECT_EQ(window_class_facts(*desk, area, rule), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ComposedClassification,
    ::testing::Values(ClassCase{"a captioned dialog class without an owner is a dialog", 1, WindowKind::dialog},
                      ClassCase{"a captioned dialog class with an owner is a dialog", 2, WindowKind::dialog},
                      ClassCase{"a captioned window without an owner is a window", 3, WindowKind::window},
                      ClassCase{"a captioned window with an owner is a dialog", 9, WindowKind::dialog},
                      ClassCase{"a popup menu is a menu", 4, WindowKind::menu},
                      ClassCase{"a combo list is a menu", 5, WindowKind::menu},
                      ClassCase{"a tooltip is nothing", 6, WindowKind::none},
                      ClassCase{"a tool window holding a menu goes by the tree", 7, WindowKind::menu},
                      ClassCase{"a tool window holding none goes by the tree", 8, WindowKind::none},
                      ClassCase{"a window that is gone is nothing", 99, WindowKind::none}),
    testkit::named_by_what);

// ------------------------------------------------------------ guided runs

struct NameCase {
  const char* what;
  const char* name;
  WindowKind kind;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.what; }

class OutcomeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutcomeNames, WholeTextCaseByCase) { EXPECT_EQ(outcome_code_of_name(GetParam().name), GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(Names, OutcomeNames,
                         ::testing::Values(NameCase{"dialog", "dialog", WindowKind::dialog},
                                           NameCase{"window", "window", WindowKind::window},
                                           NameCase{"menu", "menu", WindowKind::menu},
                                           NameCase{"a capital letter", "Dialog", WindowKind::none},
                                           NameCase{"more than the name", "menu ", WindowKind::none},
                                           NameCase{"empty", "", WindowKind::none}),
                         testkit::named_by_what);

class GuidedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::desktop::uninstall_for_tests();
    auto sim = sim_of(desk_with_script("[]"));
    desk = sim.get();
    ASSERT_TRUE(platform::desktop::install(std::move(sim)).ok());
  }
  void TearDown() override { platform::desktop::uninstall_for_tests(); }
  platform::desktop::SimDesktop* desk = nullptr;
  const HoldsMenuOrList no_menus = [](WindowId) { return false; };
};

TEST_F(GuidedRun, OnlyANewWindowOfTheSnapshotsProcessCounts) {
  desk->show_window(20, true);
  WindowSnapshot snapshot = snapshot_windows(kApp);
  EXPECT_EQ(new_window_outcome(snapshot, no_menus), WindowKind::none) << "the dialog was there before";

  desk->close_window(20);
  desk->show_window(30, true);
  EXPECT_EQ(new_window_outcome(snapshot, no_menus), WindowKind::none) << "another process's dialog";

  WindowSnapshot fresh = snapshot_windows(kApp);
  // The other app's main window was in the snapshot whatever its process.
  EXPECT_EQ(std::count(fresh.handles.begin(), fresh.handles.end(), WindowId{2}), 1);
}

TEST_F(GuidedRun, TheFirstNewWindowIsComparedWithTheExpectedOutcome) {
  WindowSnapshot snapshot = snapshot_windows(kApp);
  EXPECT_FALSE(new_window_has_outcome(snapshot, WindowKind::dialog, no_menus)) << "nothing opened yet";
  EXPECT_FALSE(new_window_has_outcome(snapshot, WindowKind::none, no_menus)) << "nothing is never an outcome";
  desk->show_window(20, true);
  EXPECT_FALSE(new_window_has_outcome(snapshot, WindowKind::menu, no_menus));
  EXPECT_TRUE(new_window_has_outcome(snapshot, WindowKind::dialog, no_menus));
  EXPECT_EQ(new_window_outcome(snapshot, no_menus), WindowKind::dialog);
}

TEST_F(GuidedRun, AWindowThatNeverClassifiesIsGivenUpAfterFourTries) {
  WindowSnapshot snapshot = snapshot_windows(kApp);
  desk->show_window(21, true);
  int asks = 0;
  const HoldsMenuOrList counting = [&](WindowId) {
    ++asks;
    return false;
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(new_window_outcome(snapshot, counting), WindowKind::none);
  EXPECT_EQ(asks, 4);
  EXPECT_EQ(snapshot.attempts, (std::vector<Attempts>{{21, 4}}));
}

}  // namespace watch_test
}  // namespace recorder::capture::outcome

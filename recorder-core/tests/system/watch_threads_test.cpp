// The threads that wait on the system: the update timer's rhythm, the
// theme watcher's refreshes, the value-change hook's filter and life, and
// the accessibility wake-up's walk.

#include "recorder/system/watch_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/system/system.hpp"
#include "recorder/program/updates_service.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/case_name.hpp"
#include "testkit/fake_portal.hpp"
#include "testkit/testkit.hpp"

namespace recorder::system {
namespace watch_threads_test {

namespace desk = platform::desktop;
namespace sys = platform::system;
using namespace std::chrono_literals;

// ------------------------------------------------------------ update timer

struct CountingUpdates final : updates::Service {
  std::mutex mutex;
  std::vector<std::int64_t> checked_at;
  std::size_t stop_after = 0;
  void check_updates_when_due(AppHandle) override {
    std::lock_guard lock(mutex);
    checked_at.push_back(platform::clock().now_ms());
    if (checked_at.size() == stop_after) throw std::runtime_error("enough");
  }
  std::size_t checks() {
    std::lock_guard lock(mutex);
    return checked_at.size();
  }
};

TEST(UpdateTimer, ChecksFirstAfterTenSecondsThenEveryFive) {
  auto clock = std::make_shared<platform::FakeClock>(0);
  platform::set_clock_for_tests(clock);
  CountingUpdates updates;
  updates.stop_after = 3;
  std::thread timer([&] {
    try {
      update_check_thread(AppHandle{}, updates);
    } catch (const std::runtime_error&) {
    }
  });
  auto asleep = [] { return testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; }); };
  ASSERT_TRUE(asleep());
  clock->advance(9'999ms);
  ASSERT_TRUE(asleep());
  EXPECT_EQ(updates.checks(), 0u);
  for (auto step : {1ms, 5'000ms, 5'000ms}) {
    const auto before = updates.checks();
    clock->advance(step);
    ASSERT_TRUE(testkit::wait_until([&] { return updates.checks() == before + 1; }));
    if (updates.checks() < 3) {
      ASSERT_TRUE(asleep());
    }
  }
  timer.join();
  EXPECT_EQ(updates.checked_at, (std::vector<std::int64_t>{10'000, 15'000, 20'000}));
  platform::set_clock_for_tests(nullptr);
}

// ----------------------------------------------------------- theme watcher

class ThemeWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    auto memory = std::make_unique<sys::MemorySystem>();
    system_ = memory.get();
    ASSERT_TRUE(sys::install(std::move(memory)));
  }
  void TearDown() override {
    system_->break_key_watches();
    if (watcher_.joinable()) watcher_.join();
    sys::uninstall_for_tests();
  }
  void start() {
    watcher_ = std::thread([this] {
      theme_watch_thread(AppHandle{&loop_.shell()}, [this](AppHandle) { ++refreshes_; });
      ended_ = true;
    });
  }
  void set(std::string_view name, std::uint32_t value) {
    system_->values[{sys::Hive::current_user, std::string(sys::kPersonalizeKey), std::string(name)}] =
        sys::dword_value(value);
  }
  // Changes the key while the watcher waits, and lets it wait again (so
  // whatever it posted has been posted).
  void touch() {
    ASSERT_TRUE(testkit::wait_until([&] { return system_->key_waits_begun() == waits_; }));
    system_->touch_key(sys::kPersonalizeKey);
    ++waits_;
    ASSERT_TRUE(testkit::wait_until([&] { return system_->key_waits_begun() == waits_ || ended_; }));
    loop_.on_loop([] {});
  }

  sys::MemorySystem* system_ = nullptr;
  testkit::LoopThread loop_;
  std::thread watcher_;
  std::atomic<int> refreshes_{0};
  std::atomic<bool> ended_{false};
  int waits_ = 1;
};

TEST_F(ThemeWatcher, RefreshesTheTrayOnlyWhenTheShellThemeChanges) {
  set("AppsUseLightTheme", 0);
  start();
  // The app theme lives under the same key; the tray does not follow it.
  set("AppsUseLightTheme", 1);
  touch();
  EXPECT_EQ(refreshes_, 0);
  // Missing counts as dark; 1 turns it light, once.
  set("SystemUsesLightTheme", 1);
  touch();
  EXPECT_EQ(refreshes_, 1);
  touch();
  EXPECT_EQ(refreshes_, 1);
  // A number that is not 1, or not four bytes, is dark again.
  system_->values[{sys::Hive::current_user, std::string(sys::kPersonalizeKey), "SystemUsesLightTheme"}] =
      sys::StoredValue{sys::ValueType::qword, std::string("\x01\0\0\0\0\0\0\0", 8)};
  touch();
  EXPECT_EQ(refreshes_, 2);
  EXPECT_FALSE(ended_);
}

TEST_F(ThemeWatcher, EndsWhenTheKeyCannotBeWatchedOrAWaitFails) {
  system_->refuse_key_watches(true);
  start();
  watcher_.join();
  EXPECT_TRUE(ended_);

  system_->refuse_key_watches(false);
  ended_ = false;
  start();
  ASSERT_TRUE(testkit::wait_until([&] { return system_->key_waits_begun() == 1; }));
  system_->break_key_watches();
  watcher_.join();
  EXPECT_TRUE(ended_);
  EXPECT_EQ(refreshes_, 0);
}

// On the desktop's own colour scheme: a portal of the test's own on a
// private bus turns the scheme light, and the watcher refreshes once.
TEST(ThemeWatcherOnTheDesktop, RefreshesTheTrayOnceWhenThePortalTurnsLight) {
  testkit::PrivateSessionBus bus;
  {
    testkit::FakePortal portal(1);
    ASSERT_TRUE(portal.owned());
    ASSERT_TRUE(sys::install(std::make_unique<sys::LinuxSystem>()));
    // The watcher lives as long as the process, as it does in the program;
    // what it reaches is kept as long.
    static auto& loop = *new testkit::LoopThread(false);
    static std::atomic<int> refreshes{0};
    ASSERT_TRUE(platform::threads::spawn_detached("", [] {
      theme_watch_thread(AppHandle{&loop.shell()}, [](AppHandle) { ++refreshes; });
    }));
    // It has read the scheme once its watch was in place.
    ASSERT_TRUE(testkit::wait_until([&] { return portal.reads() > 0; }));
    for (int i = 0; i < 50 && refreshes == 0; ++i) {
      portal.change(2);
      testkit::wait_until([] { return refreshes > 0; }, 100ms);
    }
    EXPECT_EQ(refreshes, 1);
    portal.change(2);
    std::this_thread::sleep_for(300ms);
    loop.on_loop([] {});
    EXPECT_EQ(refreshes, 1) << "the same scheme again";
    sys::uninstall_for_tests();
  }
}

TEST(ThemeColour, IsBlackOnlyForAFourByteOne) {
  auto memory = std::make_unique<sys::MemorySystem>();
  auto& values = memory->values;
  ASSERT_TRUE(sys::install(std::move(memory)));
  const std::tuple<sys::Hive, std::string, std::string> at{sys::Hive::current_user,
                                                           std::string(sys::kPersonalizeKey), "SystemUsesLightTheme"};
  EXPECT_EQ(system_theme_colour(), kTrayOnDark);
  values[at] = sys::dword_value(1);
  EXPECT_EQ(system_theme_colour(), kTrayOnLight);
  values[at] = sys::dword_value(2);
  EXPECT_EQ(system_theme_colour(), kTrayOnDark);
  values[at] = sys::text_value("1");
  EXPECT_EQ(system_theme_colour(), kTrayOnDark);
  sys::uninstall_for_tests();
}

// ---------------------------------------------------------- value changes

// Window 10 is in front and holds child 11; 20 lies behind; 30 is the
// program's own.
constexpr const char* kValueScenario = R"({
  "ownProcess": 100,
  "foreground": 10,
  "windows": [
    {"id": 10, "process": 7, "visible": true, "bounds": [0, 0, 400, 300],
     "children": [{"id": 11, "process": 7, "bounds": [10, 10, 100, 30]}]},
    {"id": 20, "process": 8, "visible": true, "bounds": [500, 0, 400, 300]},
    {"id": 30, "process": 100, "visible": true, "bounds": [0, 400, 400, 300]}]})";

class ValueHook : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sim = capture::testing::sim_of(kValueScenario);
    sim_ = sim.get();
    ASSERT_TRUE(desk::install(std::move(sim)));
  }
  void TearDown() override { desk::uninstall_for_tests(); }

  platform::Result<ValuesThread> start() {
    return win_event_hook_thread([this](const ValueNotice& notice) {
      std::lock_guard lock(mutex_);
      pushed_.push_back(notice);
    });
  }
  std::vector<ValueNotice> pushed() {
    std::lock_guard lock(mutex_);
    return pushed_;
  }

  desk::SimDesktop* sim_ = nullptr;
  std::mutex mutex_;
  std::vector<ValueNotice> pushed_;
};

struct ChangeCase {
  std::string what;
  desk::ValueChange change;
  bool queued;
};

class ValueHookFilter : public ValueHook, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ValueHookFilter, QueuesOnlyClientChangesInTheForegroundApp) {
  auto hook = start();
  ASSERT_TRUE(hook.ok()) << hook.error().message;
  EXPECT_TRUE(hook->ready().installed);
  const auto& c = GetParam();
  sim_->value_changed(c.change.window, c.change.own_object, c.change.child);
  sim_->settle();
  const auto expected = c.queued ? std::vector<ValueNotice>{{0, true, c.change.window}} : std::vector<ValueNotice>{};
  EXPECT_EQ(pushed(), expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, ValueHookFilter,
                         ::testing::Values(ChangeCase{"the foreground window itself", {10, true, 0}, true},
                                           ChangeCase{"a child of the foreground window", {11, true, 0}, true},
                                           ChangeCase{"a background window", {20, true, 0}, false},
                                           ChangeCase{"a child id other than 0", {10, true, 3}, false},
                                           ChangeCase{"an object other than the client", {10, false, 0}, false},
                                           ChangeCase{"window 0", {0, true, 0}, false},
                                           ChangeCase{"the program's own window", {30, true, 0}, false}),
                         testkit::named_by_what);

TEST_F(ValueHook, ARefusedWatchIsReportedAndDroppingTheHandleEndsTheWatch) {
  sim_->fail_subscriptions(desk::SimDesktop::SubscriptionKind::value, 1);
  {
    auto refused = start();
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(refused->ready().installed);
    EXPECT_NE(refused->ready().thread_id, 0u);
  }
  EXPECT_EQ(sim_->subscriptions().made, 0);

  auto hook = start();
  ASSERT_TRUE(hook.ok());
  EXPECT_TRUE(hook->ready().installed);
  EXPECT_EQ(sim_->subscriptions().made, 1);
  { auto dropped = std::move(*hook); }
  ASSERT_TRUE(testkit::wait_until([&] { return sim_->subscriptions().ended == 1; }));
  sim_->value_changed(10, true, 0);
  sim_->settle();
  EXPECT_TRUE(pushed().empty());
}

}  // namespace watch_threads_test
}  // namespace recorder::system

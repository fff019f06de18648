// The privacy-pane flow on the headless shell with a fake clock: what a
// page hears on its channel, when, and what the flow asks of the windows
// and the session on the way.

#include "recorder/session/capture/grants/pane_flow.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/system/system.hpp"
#include "recorder/program/capture_side.hpp"
#include "recorder/program/pane.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/capture/grants/reset.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/windows/panel_neighbours.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace pane_flow_test {

using namespace std::chrono_literals;
using recorder::capture::Grant;
using recorder::dispatch::AppHandle;
namespace grants = recorder::capture::grants;
namespace hooks = recorder::capture::hooks;
namespace w = recorder::windows;

// A page's channel: every moment sent, with the fake clock's time since the
// test began; a closed one refuses them.
class PageChannel final : public platform::shell::ChannelSender {
 public:
  PageChannel(platform::FakeClock& clock, bool open) : clock_(clock), start_(clock.steady_now()), open_(open) {}
  bool send(const json::Value& message) override {
    std::lock_guard lock(mutex_);
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steady_now() - start_).count();
    heard_.push_back(message.get<std::string>() + " at " + std::to_string(at));
    return open_;
  }
  std::uint32_t id() const override { return 1; }
  std::vector<std::string> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  platform::FakeClock& clock_;
  std::chrono::steady_clock::time_point start_;
  bool open_;
  mutable std::mutex mutex_;
  std::vector<std::string> heard_;
};

// The session's recording flags; every look at them counts, so a test can
// tell one pass of a watcher from the next.
class Side final : public recorder::session::CaptureSide {
 public:
  std::atomic<bool> under_way{false};
  std::atomic<bool> running{false};
  mutable std::atomic<int> looks{0};
  bool recording_under_way() const override {
    ++looks;
    return under_way;
  }
  bool capture_running() const override { return running; }
};

class Windows final : public w::Service {
 public:
  bool open_pane_card_window(AppHandle, const std::string& origin, w::PaneKind kind) override {
    add("open_pane_card_window " + origin + " " + std::to_string(static_cast<int>(kind)));
    return false;
  }
  void dismiss_pane_card(AppHandle app) override {
    add("dismiss_pane_card");
    w::dismiss_pane_card(app);
  }
  void return_from_pane(AppHandle app) override { w::return_from_pane(app); }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(line));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// The panels' side of the shortcut release, as the program joins it.
class Releases final : public w::PanelNeighbours {
 public:
  void start_shortcut_release(AppHandle app) override { grants::release_pane_shortcut(app); }
};

class PaneFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock_for_tests(clock);
    recorder::session::install_capture_side(&side);
    recorder::session::register_readiness_latch_for_tests(&latch);
    recorder::dispatch::Services owners;
    owners.windows = &windows;
    recorder::startup::install_program({owners, {}, nullptr});
    w::install_panel_neighbours(std::make_shared<Releases>());
    grants::reset_marks_for_tests();
    hooks::reset_typing_for_tests();
    base_sleepers = platform::fake_sleepers_for_tests();
  }
  void TearDown() override {
    // A dismissal's release thread is done in a moment; the shell outlives it.
    std::this_thread::sleep_for(30ms);
    hooks::reset_typing_for_tests();
    w::install_panel_neighbours(nullptr);
    recorder::startup::install_program({});
    recorder::session::register_readiness_latch_for_tests(nullptr);
    recorder::session::install_capture_side(nullptr);
    grants::reset_marks_for_tests();
    platform::set_clock_for_tests(nullptr);
  }
  AppHandle app() { return AppHandle{&loop.shell()}; }
  std::shared_ptr<PageChannel> channel(bool open = true) { return std::make_shared<PageChannel>(*clock, open); }

  // Waits until `watchers` watchers sleep after `looks` looks in all, or
  // until `done` holds.
  bool settle(int watchers, int looks, const std::function<bool()>& done) {
    return testkit::wait_until([&] {
      return done() || (side.looks.load() >= looks && platform::fake_sleepers_for_tests() >= base_sleepers + watchers);
    });
  }
  // The main thread has run everything posted before this call.
  void drain_main_thread() { loop.on_loop([] {}); }

  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  Side side;
  recorder::session::ReadinessLatch latch;
  Windows windows;
  testkit::LoopThread loop;
  int base_sleepers = 0;
};

// -------------------------------------------------------------- opening

TEST_F(PaneFlow, DuringTheCountdownThePageHearsEndedAndNoWatcherStarts) {
  side.under_way = true;
  const auto generation = w::pane_generation.current();
  auto phases = channel();
  loop.on_loop([&] { grants::send_pane_moment(app(), "setup", Grant::screenRecording, phases); });
  EXPECT_EQ(phases->heard(), std::vector<std::string>{"ended at 0"});
  EXPECT_EQ(w::pane_generation.current(), generation);
  EXPECT_TRUE(windows.seen().empty());
}

TEST_F(PaneFlow, OnlyTheScreenRecordingGrantWithTheAskedFlagNeedsARestartAndTheCardIsAskedByKind) {
  auto open = [&](Grant grant, const std::string& window) {
    auto phases = channel();
    loop.on_loop([&] { grants::send_pane_moment(app(), window, grant, phases); });
    EXPECT_TRUE(testkit::wait_until([&] { return !phases->heard().empty(); }));
    EXPECT_EQ(phases->heard(), std::vector<std::string>{"opened at 0"});
  };
  open(Grant::screenRecording, "setup");
  EXPECT_FALSE(latch.read().restart) << "the asked flag was not set";
  latch.set_asked();
  open(Grant::accessibility, "settings");
  EXPECT_FALSE(latch.read().restart);
  latch.set_asked();
  open(Grant::screenRecording, "setup");
  EXPECT_TRUE(latch.read().restart);
  EXPECT_EQ(windows.seen(), (std::vector<std::string>{"open_pane_card_window setup 0",
                                                       "open_pane_card_window settings 1",
                                                       "open_pane_card_window setup 0"}));
}

TEST_F(PaneFlow, EachGrantHasItsAddressOfTheOtherSystemsPrivacySettings) {
  for (auto [grant, pane] : {std::pair{Grant::screenRecording, "Privacy_ScreenCapture"},
                             std::pair{Grant::accessibility, "Privacy_Accessibility"}}) {
    const auto address = grants::settings_address_of(grant);
    EXPECT_EQ(address.size(), 92u) << address;
    EXPECT_TRUE(address.ends_with(std::string("?") + pane)) << address;
  }
}

// ------------------------------------------------------------- watching

enum class Act { nothing, recordingStarts, captureStarts, pageReturns };

struct WatchCase {
  const char* what;
  bool mark;
  bool open;
  Act act;
  int act_at_ms;
  std::vector<std::string> heard;
  bool dismissed;
};

class Watching : public PaneFlow, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(Watching, ThePageHearsOneFinalMomentAtItsTime) {
  const auto& c = GetParam();
  grants::reset_marks().of(Grant::screenRecording).store(c.mark);
  auto phases = channel(c.open);
  grants::start_pane_watch(app(), Grant::screenRecording, phases);
  auto done = [&] { return !phases->heard().empty(); };
  int looks = 1;
  for (int t = 0; t <= 3000; t += 100, ++looks) {
    ASSERT_TRUE(settle(1, looks, done)) << t;
    if (done()) break;
    if (t == c.act_at_ms) {
      switch (c.act) {
        case Act::nothing: break;
        case Act::recordingStarts: side.under_way = true; break;
        case Act::captureStarts: side.running = true; break;
        case Act::pageReturns: loop.on_loop([&] { windows.return_from_pane(app()); }); break;
      }
    }
    clock->advance(100ms);
  }
  drain_main_thread();
  EXPECT_EQ(phases->heard(), c.heard);
  const bool dismissed = !windows.seen().empty() && windows.seen().front() == "dismiss_pane_card";
  EXPECT_EQ(dismissed, c.dismissed);
  EXPECT_FALSE(grants::reset_marks().of(Grant::screenRecording).load()) << "the watch consumes its mark";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Watching,
    ::testing::Values(
        WatchCase{"without a mark the pane is opened on the first pass", false, true, Act::nothing, -1,
                  {"opened at 0"}, false},
        WatchCase{"with a mark it is unlisted at 1.5 s after the card goes and not at 1.4 s", true, true, Act::nothing,
                  -1, {"unlisted at 1500"}, true},
        WatchCase{"a recording starting while it waits ends it on the next pass", true, true, Act::recordingStarts,
                  300, {"ended at 400"}, false},
        WatchCase{"capture running ends it as well", true, true, Act::captureStarts, 1400, {"ended at 1500"}, false},
        WatchCase{"the page returning from the pane ends it on the next pass", true, true, Act::pageReturns, 500,
                  {"ended at 600"}, false},
        WatchCase{"a closed channel drops the moment and the watcher still ends", true, false, Act::nothing, -1,
                  {"unlisted at 1500"}, true}),
    testkit::named_by_what);

TEST_F(PaneFlow, ASecondRequestEndsTheFirstAndOnlyTheSecondReportsFurther) {
  grants::reset_marks().of(Grant::accessibility).store(true);
  auto first = channel();
  auto second = channel();
  grants::start_pane_watch(app(), Grant::accessibility, first);
  ASSERT_TRUE(settle(1, 1, [] { return false; }));
  clock->advance(100ms);
  ASSERT_TRUE(settle(1, 2, [] { return false; }));
  // The first has not consumed its mark yet: the second waits as well.
  grants::start_pane_watch(app(), Grant::accessibility, second);
  ASSERT_TRUE(settle(2, 3, [] { return false; }));
  clock->advance(100ms);
  ASSERT_TRUE(testkit::wait_until([&] { return !first->heard().empty(); }));
  EXPECT_EQ(first->heard(), std::vector<std::string>{"ended at 200"});
  for (int i = 0; i < 20 && second->heard().empty(); ++i) {
    // The first's last pass ended on the generation without a look.
    ASSERT_TRUE(settle(1, 4 + i, [&] { return !second->heard().empty(); }));
    if (second->heard().empty()) clock->advance(100ms);
  }
  drain_main_thread();
  EXPECT_EQ(second->heard(), std::vector<std::string>{"unlisted at 1600"});
  EXPECT_EQ(first->heard().size(), 1u);
}

TEST_F(PaneFlow, ARecordingStartingBeforeTheOpenedTaskRunsGivesEnded) {
  // The main thread is busy while the watcher posts its task.
  std::promise<void> go;
  auto busy = go.get_future().share();
  ASSERT_TRUE(loop.shell().post([busy] { busy.wait(); }));
  auto phases = channel();
  grants::start_pane_watch(app(), Grant::screenRecording, phases);
  // After the watcher's only look, which found nothing recording.
  ASSERT_TRUE(testkit::wait_until([&] { return side.looks.load() >= 1; }));
  std::this_thread::sleep_for(20ms);
  side.under_way = true;
  go.set_value();
  drain_main_thread();
  EXPECT_EQ(phases->heard(), std::vector<std::string>{"ended at 0"});
}

// --------------------------------------------------------- the shortcut

TEST_F(PaneFlow, DismissingTheCardReleasesThePaneCardsClaimOffTheMainThreadButKeepsARunsClaim) {
  hooks::claim_single_key_shortcut(app(), hooks::EscapeOwner::paneCard, true);
  loop.on_loop([&] { windows.dismiss_pane_card(app()); });
  ASSERT_TRUE(testkit::wait_until(
      [] { return hooks::single_key_shortcut_owner() == hooks::EscapeOwner::nobody; }));

  hooks::claim_single_key_shortcut(app(), hooks::EscapeOwner::guidedRun, true);
  loop.on_loop([&] { windows.dismiss_pane_card(app()); });
  // The release thread has run once its claim is gone from the shell; a
  // run's claim is left where it is.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(hooks::single_key_shortcut_owner(), hooks::EscapeOwner::guidedRun);
  hooks::claim_single_key_shortcut(app(), hooks::EscapeOwner::guidedRun, false);
}

// ---------------------------------------------------------------- reset

// A reset tool that answers as told and notes each run.
class Tool final : public grants::ResetTool {
 public:
  grants::ToolRun screen = grants::ToolRun::exitedZero;
  grants::ToolRun access = grants::ToolRun::exitedZero;
  std::vector<std::string> runs;
  grants::ToolRun run(Grant grant, std::string_view identifier) override {
    runs.push_back(std::string(recorder::capture::name_of(grant)) + " " + std::string(identifier));
    return grant == Grant::screenRecording ? screen : access;
  }
};

class Reset : public PaneFlow {
 protected:
  void SetUp() override {
    PaneFlow::SetUp();
    grants::set_reset_tool_for_tests(&tool);
  }
  void TearDown() override {
    grants::set_reset_tool_for_tests(nullptr);
    PaneFlow::TearDown();
  }
  std::string marks() {
    auto& m = grants::reset_marks();
    return std::string(m.screen_recording ? "screen" : "-") + " " + (m.accessibility ? "access" : "-");
  }
  Tool tool;
};

using recorder::capture::ResetOutcome;
using grants::ToolRun;

struct ResetCase {
  const char* what;
  bool recording;
  // None: the program's own identifier.
  std::optional<std::string> identifier;
  ToolRun screen;
  ToolRun access;
  ResetOutcome outcome;
  std::string marks;
  std::size_t runs;
};

class Resets : public Reset, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(Resets, OnlyAGrantWhoseOwnResetWorkedIsMarked) {
  const auto& c = GetParam();
  side.under_way = c.recording;
  tool.screen = c.screen;
  tool.access = c.access;
  const auto outcome = c.identifier ? grants::reset_permissions_of(*c.identifier) : grants::reset_permissions(app());
  EXPECT_EQ(outcome, c.outcome);
  EXPECT_EQ(marks(), c.marks);
  EXPECT_EQ(tool.runs.size(), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Resets,
    ::testing::Values(
        ResetCase{"a recording refuses and runs nothing", true, std::nullopt, ToolRun::exitedZero, ToolRun::exitedZero,
                  ResetOutcome::recordingUnderWay, "- -", 0},
        ResetCase{"a blank identifier fails and runs nothing", false, " \t ", ToolRun::exitedZero,
                  ToolRun::exitedZero, ResetOutcome::failed, "- -", 0},
        ResetCase{"both resets exiting 0 are done and mark both", false, std::nullopt, ToolRun::exitedZero,
                  ToolRun::exitedZero, ResetOutcome::done, "screen access", 2},
        ResetCase{"an accessibility reset failing keeps the screen mark", false, std::nullopt, ToolRun::exitedZero,
                  ToolRun::exitedOther, ResetOutcome::failed, "screen -", 2},
        ResetCase{"a screen reset failing still resets accessibility", false, std::nullopt, ToolRun::exitedOther,
                  ToolRun::exitedZero, ResetOutcome::failed, "- access", 2},
        ResetCase{"a tool that cannot start fails and marks nothing", false, std::nullopt, ToolRun::notStarted,
                  ToolRun::notStarted, ResetOutcome::failed, "- -", 2}),
    testkit::named_by_what);

TEST_F(Reset, OneGrantAnswers2OnlyForExit0AndThePrograms) {
  EXPECT_EQ(grants::reset_one_permission("", Grant::accessibility), 1);
  EXPECT_TRUE(tool.runs.empty());
  for (auto [run, answer] : {std::pair{ToolRun::exitedZero, 2}, {ToolRun::exitedOther, 1}, {ToolRun::notStarted, 1}}) {
    tool.access = run;
    EXPECT_EQ(grants::reset_one_permission("io.example", Grant::accessibility), answer);
  }
  EXPECT_EQ(tool.runs.back(), "accessibility io.example");
  EXPECT_EQ(marks(), "- -") << "the caller marks";
}

TEST_F(Reset, TheProgramsToolStartsNothingAndEveryResetFails) {
  grants::set_reset_tool_for_tests(nullptr);
  platform::system::uninstall_for_tests();
  auto system = std::make_unique<platform::system::MemorySystem>();
  auto* memory = system.get();
  ASSERT_TRUE(platform::system::install(std::move(system)));
  EXPECT_EQ(grants::reset_permissions(app()), ResetOutcome::failed);
  EXPECT_EQ(grants::reset_one_permission(recorder::words::product_name().identifier, Grant::screenRecording), 1);
  auto retried = grants::reset_and_retry(app(), Grant::screenRecording, channel());
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error(), recorder::capture::ResetRefusal::failed);
  EXPECT_EQ(marks(), "- -");
  EXPECT_TRUE(memory->started.empty());
  platform::system::uninstall_for_tests();
}

TEST_F(Reset, ARetryThatWorkedMarksTheGrantAndCarriesThePaneFlowOnFromTheMainThread) {
  side.under_way = true;
  auto refused = grants::reset_and_retry(app(), Grant::accessibility, channel());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), recorder::capture::ResetRefusal::recordingUnderWay);
  EXPECT_TRUE(tool.runs.empty());

  side.under_way = false;
  auto phases = channel();
  // The retry and the opening each look once before the watcher does.
  const int before = side.looks.load() + 2;
  ASSERT_TRUE(grants::reset_and_retry(app(), Grant::accessibility, phases));
  EXPECT_EQ(tool.runs, std::vector<std::string>{"accessibility " + recorder::words::product_name().identifier});
  drain_main_thread();
  EXPECT_EQ(windows.seen(), std::vector<std::string>{"open_pane_card_window setup 1"});
  // Just reset, the grant is not listed until it is asked for again.
  for (int looks = 1; phases->heard().empty() && looks < 40; ++looks) {
    ASSERT_TRUE(settle(1, before + looks, [&] { return !phases->heard().empty(); }));
    if (phases->heard().empty()) clock->advance(100ms);
  }
  drain_main_thread();
  EXPECT_EQ(phases->heard(), std::vector<std::string>{"unlisted at 1500"});
  EXPECT_EQ(marks(), "- -");
}

}  // namespace pane_flow_test

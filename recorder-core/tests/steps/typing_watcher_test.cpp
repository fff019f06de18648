// The typing watcher: the rule that tells typing from a field changing by
// itself, as a table over the typing state, and the watcher on the
// simulated desktop handing over bursts of typing.

#include "recorder/steps/typing_watcher.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/case_name.hpp"

namespace recorder::steps {
namespace typing_watcher_test {

namespace desk = platform::desktop;
using namespace std::chrono_literals;

constexpr std::uint64_t kNow = 1'800'000'000'000;

FieldSnapshot field(std::vector<std::int32_t> id) { return FieldSnapshot{std::move(id), {}, std::make_shared<FieldInfo>()}; }

struct RuleCase {
  std::string what;
  std::function<void(TypingState&)> before;
  std::vector<std::int32_t> changed;
  bool starts;
  std::function<void(const TypingState&)> after = [](const TypingState&) {};
};

class TypingRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TypingRule, DecidesWhetherAChangeIsTyping) {
  const auto& c = GetParam();
  TypingState state;
  state.focus = field({1});
  c.before(state);
  EXPECT_EQ(text_change_starts_typing(state, c.changed, kNow, true), c.starts);
  c.after(state);
}

const std::vector<RuleCase> kRuleCases{
    {"a change 200 ms after a click fills the field in",
     [](TypingState& s) {
       s.noted = s.focus;
       s.clicked = true;
       s.clicked_at = kNow - 200;
     },
     {1}, false},
    {"a change 300 ms after a click in the noted field is typing",
     [](TypingState& s) {
       s.noted = s.focus;
       s.clicked = true;
       s.clicked_at = kNow - 300;
     },
     {1}, true},
    {"a key typed within a second makes it typing", [](TypingState& s) {
       s.key_pressed = true;
       s.key_pressed_at = kNow - 1000;
     }, {1}, true},
    {"a key typed longer ago does not", [](TypingState& s) {
       s.key_pressed = true;
       s.key_pressed_at = kNow - 1001;
     }, {1}, false},
    {"a field that changes by itself is not typing", [](TypingState&) {}, {1}, false},
    {"typing on after a quiet hand-over is typing", [](TypingState& s) { s.flushed = s.focus; }, {1}, true},
    {"a change of another field than the focused one", [](TypingState& s) { s.noted = s.focus; }, {2}, false},
    {"a change without runtime id", [](TypingState& s) { s.focus = s.noted = field({}); }, {}, false},
    {"a dialog's own field filling itself in",
     [](TypingState& s) {
       s.focus.reset();
       (void)set_typing_focus_in_owned_window(s, field({1}));
     },
     {1}, false,
     [](const TypingState& s) { EXPECT_FALSE(s.owned_focus); }},
    {"a dialog's field right after a key",
     [](TypingState& s) {
       s.focus.reset();
       (void)set_typing_focus_in_owned_window(s, field({1}));
       s.key_pressed = true;
       s.key_pressed_at = kNow - 10;
     },
     {1}, true},
    {"more typing into the pending field only moves its time",
     [](TypingState& s) {
       s.noted = s.focus;
       s.pending = TypedField{field({1}), kNow - 800};
       s.pending_at = kNow - 800;
     },
     {1}, false, [](const TypingState& s) { EXPECT_EQ(s.pending_at, kNow); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, TypingRule, ::testing::ValuesIn(kRuleCases), testkit::named_by_what);

TEST(TypingFocus, LeavingAFieldHandsItsTypingOverAtOnce) {
  TypingState state;
  (void)set_typing_focus(state, field({1}));
  EXPECT_FALSE(start_typing(state, kNow));
  // To another field: handed over.
  auto handed = set_typing_focus(state, field({2}));
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->field.field.runtime_id, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(handed->field.started_at, kNow);
  // Out of text fields: handed over, and the field is remembered as flushed
  // so that typing on in it continues the record.
  (void)start_typing(state, kNow + 10);
  handed = set_typing_focus(state, std::nullopt);
  ASSERT_TRUE(handed);
  ASSERT_TRUE(state.flushed);
  EXPECT_EQ(state.flushed->runtime_id, (std::vector<std::int32_t>{2}));
  EXPECT_FALSE(set_typing_focus(state, std::nullopt));
}

TEST(TypingFocus, QuietTypingIsHandedOverAfterOneAndAHalfSeconds) {
  TypingState state;
  (void)set_typing_focus(state, field({1}));
  (void)start_typing(state, kNow);
  EXPECT_FALSE(take_quiet_typing(state, kNow + 1499));
  auto handed = take_quiet_typing(state, kNow + 1500);
  ASSERT_TRUE(handed);
  EXPECT_FALSE(handed->continues);
  ASSERT_TRUE(state.flushed);
  (void)start_typing(state, kNow + 2000);
  handed = take_quiet_typing(state, kNow + 4000);
  ASSERT_TRUE(handed);
  EXPECT_TRUE(handed->continues);
}

// Window 10 of process 7 in front, with a name field and a password field.
constexpr const char* kScenario = R"({
  "ownProcess": 100,
  "foreground": 10,
  "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
  "windows": [
    {"id": 10, "process": 7, "visible": true, "bounds": [0, 0, 400, 300],
     "elements": [{"ref": "name", "type": 50004, "runtimeId": [5, 1], "bounds": [10, 10, 100, 30],
                   "process": 7, "focusable": true, "value": {"text": ""}},
                  {"ref": "pin", "type": 50004, "runtimeId": [5, 2], "bounds": [10, 50, 100, 30],
                   "process": 7, "password": true, "focusable": true, "value": {"text": ""}}]}]})";

class FakeWatchSide final : public TypingWatchSide {
 public:
  explicit FakeWatchSide(desk::Desktop& d) : desktop_(d) {}
  desk::Desktop& desktop() override { return desktop_; }
  bool follows(desk::WindowId, std::uint32_t process) override { return inside.load() && process == 7; }
  desk::WindowId last_click_window() override { return 10; }
  std::atomic<bool> inside{true};

 private:
  desk::Desktop& desktop_;
};

class TypingWatcherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock_for_tests(clock);
    auto made = capture::testing::sim_of(kScenario);
    sim = made.get();
    ASSERT_TRUE(desk::install(std::move(made)));
    side = std::make_unique<FakeWatchSide>(desk::get());
    {
      std::lock_guard lock(typing_lock());
      typing_state() = TypingState{};
    }
    start_watcher();
  }
  void start_watcher() {
    stop = false;
    discard = false;
    thread = std::thread([this] {
      run_typing_watcher(
          *side,
          [this](TypingRecord r) {
            std::lock_guard lock(mutex);
            handed.push_back(std::move(r));
          },
          stop, discard);
    });
    ASSERT_TRUE(eventually([] { return typing_process_slot().load() == 7; }));
  }
  void TearDown() override {
    if (thread.joinable()) finish(true);
    side.reset();
    desk::uninstall_for_tests();
    platform::set_clock_for_tests(nullptr);
  }
  void finish(bool drop) {
    discard = drop;
    stop = true;
    thread.join();
  }
  bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }
  std::size_t handed_count() {
    std::lock_guard lock(mutex);
    return handed.size();
  }
  bool pending() {
    std::lock_guard lock(typing_lock());
    return typing_state().pending.has_value();
  }
  // Focus a field, as the user's click would, and let the watcher hear it.
  void focus(std::string_view ref) {
    ASSERT_TRUE(sim->focus(ref).ok());
    sim->settle();
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(typing_lock());
      return typing_state().focus.has_value();
    }));
  }
  void type(std::string_view text) {
    sim->type_text(text);
    sim->settle();
    ASSERT_TRUE(eventually([&] { return pending(); }));
    // Let the watcher take the rest of the burst before time moves on.
    std::this_thread::sleep_for(500ms);
  }

  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>(kNow);
  desk::SimDesktop* sim = nullptr;
  std::unique_ptr<FakeWatchSide> side;
  std::atomic<bool> stop{false};
  std::atomic<bool> discard{false};
  std::thread thread;
  std::mutex mutex;
  std::vector<TypingRecord> handed;
};

TEST_F(TypingWatcherRun, ABurstOfTypingIsHandedOverOnceItIsQuietAndTypingOnContinuesIt) {
  focus("name");
  type("abc");
  clock->advance(1000ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(handed_count(), 0u);
  clock->advance(600ms);
  ASSERT_TRUE(eventually([&] { return handed_count() == 1; }));
  type("d");
  clock->advance(1500ms);
  ASSERT_TRUE(eventually([&] { return handed_count() == 2; }));
  std::lock_guard lock(mutex);
  EXPECT_FALSE(handed[0].continues);
  EXPECT_EQ(handed[0].field.started_at, kNow);
  EXPECT_EQ(handed[0].field.field.runtime_id, (std::vector<std::int32_t>{5, 1}));
  ASSERT_TRUE(handed[0].field.field.info);
  EXPECT_TRUE(handed[0].field.field.info->frame_known);
  EXPECT_FALSE(handed[0].field.field.info->password);
  EXPECT_TRUE(handed[1].continues);
}

TEST_F(TypingWatcherRun, APasswordFieldIsToldAndLeavingTheTargetHandsTypingOver) {
  focus("pin");
  type("1234");
  side->inside = false;
  ASSERT_TRUE(eventually([&] { return handed_count() == 1; }));
  EXPECT_TRUE(eventually([] { return typing_process_slot().load() == 0; }));
  std::lock_guard lock(mutex);
  ASSERT_TRUE(handed[0].field.field.info);
  EXPECT_TRUE(handed[0].field.field.info->password);
  EXPECT_EQ(handed[0].field.field.info->process, 7u);
}

TEST_F(TypingWatcherRun, StoppingHandsTheLastTypingOverUnlessDiscarding) {
  focus("name");
  type("abc");
  finish(false);
  EXPECT_EQ(handed_count(), 1u);
  EXPECT_EQ(typing_process_slot().load(), 0u);
}

// The field that has the focus when the recording starts is followed from
// the start: a click in it, which sends no focus event, and the typing
// after it make a typing record.
TEST_F(TypingWatcherRun, TheFieldFocusedBeforeTheStartIsFollowedAndTypingInItAfterAClickCounts) {
  finish(true);
  {
    std::lock_guard lock(typing_lock());
    typing_state() = TypingState{};
  }
  ASSERT_TRUE(sim->focus("name").ok());
  sim->settle();
  start_watcher();
  ASSERT_TRUE(eventually([] {
    std::lock_guard lock(typing_lock());
    return typing_state().focus.has_value();
  }));
  {
    std::lock_guard lock(typing_lock());
    (void)capture::hooks::note_click(typing_state(), kNow);
  }
  clock->advance(400ms);
  type("abc");
  clock->advance(1600ms);
  ASSERT_TRUE(eventually([&] { return handed_count() == 1; }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(handed[0].field.field.runtime_id, (std::vector<std::int32_t>{5, 1}));
}

TEST_F(TypingWatcherRun, DiscardingDropsTheLastTyping) {
  focus("name");
  type("abc");
  finish(true);
  EXPECT_EQ(handed_count(), 0u);
  EXPECT_FALSE(pending());
}

}  // namespace typing_watcher_test
}  // namespace recorder::steps

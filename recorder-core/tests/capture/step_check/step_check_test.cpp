#include "recorder/capture/step_check/step_check.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.hpp"
#include "recorder/capture/input_marks.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/testkit.hpp"

namespace recorder::capture::step_check {
namespace step_check_test {

using namespace std::chrono_literals;
namespace desk = platform::desktop;

constexpr std::uint32_t kApp = 4242;
constexpr std::string_view kScenario = R"({"ownProcess": 100,
  "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
  "windows": [
    {"id": 7, "process": 4242, "visible": true, "bounds": [0, 0, 800, 600], "title": "Files",
     "elements": [{"type": 50021, "children": [
       {"type": 50000, "name": "Save File"}, {"type": 50000, "name": "Open"}]}]},
    {"id": 8, "process": 4242, "visible": true, "bounds": [900, 0, 400, 300], "title": "Tools",
     "elements": [{"type": 50000, "name": "Tool"}]},
    {"id": 9, "process": 100, "visible": true, "bounds": [1400, 0, 300, 300], "title": "Own"}]})";

StepCheckCandidate candidate(std::string guide, std::string step, std::string app,
                             std::optional<std::string> label, std::optional<std::string> role = "AXButton") {
  return StepCheckCandidate{std::move(guide), std::move(step), std::move(app), std::move(label), std::move(role), {}};
}

class FakeHost final : public StepCheckHost {
 public:
  std::vector<StepCheckCandidate> offered;
  std::mutex mutex;
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, std::vector<StepCheck>>> recorded;

  std::vector<StepCheckCandidate> step_check_candidates(const StepCheckContext&, const std::string& app) override {
    std::lock_guard lock(mutex);
    asked.push_back(app);
    return offered;
  }
  void record_step_checks(const StepCheckContext&, const std::string& key,
                          const std::vector<StepCheck>& checks) override {
    std::lock_guard lock(mutex);
    recorded.emplace_back(key, checks);
  }
  std::size_t asks() {
    std::lock_guard lock(mutex);
    return asked.size();
  }
};

class StepChecks : public ::testing::Test {
 public:
  void SetUp() override {
    platform::set_clock_for_tests(clock);
    input_marks().waiting = false;
    host->offered = {candidate("g1", "save", "Files", "Save  file"), candidate("g1", "gone", "Files", "No such button")};
  }
  void TearDown() override { platform::set_clock_for_tests(nullptr); }

  CheckSources sources() {
    CheckSources s;
    s.host = [this] { return use_host ? std::static_pointer_cast<StepCheckHost>(host) : nullptr; };
    s.active_recording = [this]() -> std::optional<ActiveRecording> {
      if (!recording) return std::nullopt;
      return ActiveRecording{*recording, std::nullopt};
    };
    return s;
  }
  // A click now, as the capture worker notes it, and its request.
  StepCheckRequest click(std::uint32_t pid, double x, double y, std::string app = "Files") {
    note_input(clock->now_ms());
    return StepCheckRequest{std::move(app), x, y, input_marks().input_counter.load(), pid};
  }

  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  std::unique_ptr<desk::SimDesktop> sim = testing::sim_of(kScenario);
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  bool use_host = true;
  std::optional<std::string> recording = "0123456789abcdef0123456789abcdef";
};

TEST_F(StepChecks, AClickedWindowIsSearchedAndTheHostHearsSeenAndMissing) {
  StepChecker checker(*sim, sources());
  checker.check(click(kApp, 100, 20));
  ASSERT_EQ(host->recorded.size(), 1u);
  EXPECT_EQ(host->recorded[0].first, *recording);
  EXPECT_EQ(host->recorded[0].second, (std::vector<StepCheck>{{"save", StepCheckOutcome::seen},
                                                              {"gone", StepCheckOutcome::missing}}));
}

TEST_F(StepChecks, RequestsThatAreNotCheckedLeaveTheHostAlone) {
  struct Case {
    const char* what;
    std::function<void(StepChecks&)> arrange;
    std::uint32_t pid;
    double x;
    std::size_t asks;
  };
  const Case cases[] = {
      {"the program's own window", [](StepChecks&) {}, 100, 1500, 0},
      {"no window of the app at the point", [](StepChecks&) {}, kApp, 850, 0},
      {"no recording", [](StepChecks& t) { t.recording.reset(); }, kApp, 100, 0},
      {"capture is waiting", [](StepChecks&) { input_marks().waiting = true; }, kApp, 100, 0},
      {"no host", [](StepChecks& t) { t.use_host = false; }, kApp, 100, 0},
      {"no candidates", [](StepChecks& t) { t.host->offered.clear(); }, kApp, 100, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    host = std::make_shared<FakeHost>();
    host->offered = {candidate("g1", "save", "Files", "Save File")};
    use_host = true;
    recording = "0123456789abcdef0123456789abcdef";
    c.arrange(*this);
    StepChecker checker(*sim, sources());
    checker.check(click(c.pid, c.x, 20));
    EXPECT_EQ(host->asks(), c.asks) << c.what;
    EXPECT_TRUE(host->recorded.empty()) << c.what;
    input_marks().waiting = false;
  }
}

TEST_F(StepChecks, TheSameControlIsCheckedOncePerRecording) {
  StepChecker checker(*sim, sources());
  checker.check(click(kApp, 100, 20));
  checker.check(click(kApp, 300, 200));
  EXPECT_EQ(host->asks(), 1u);
  checker.check(click(kApp, 1000, 100));
  EXPECT_EQ(host->asks(), 2u);
  recording = "fedcba9876543210fedcba9876543210";
  checker.check(click(kApp, 100, 20));
  EXPECT_EQ(host->asks(), 3u);
}

TEST_F(StepChecks, ACachedRecordingHoldsTwentyControls) {
  auto root = element::AutomationRoot::build(*sim);
  ASSERT_TRUE(root);
  auto window = *root->element_of_window(7, false);
  auto other = *root->element_of_window(8, false);
  SeenControls seen;
  for (int i = 0; i < 19; ++i) EXPECT_TRUE(seen.admit("a", "App " + std::to_string(i), window));
  EXPECT_FALSE(seen.admit("a", "App 0", window));
  EXPECT_TRUE(seen.admit("a", "App 0", other));
  EXPECT_FALSE(seen.admit("a", "App 99", other));
  EXPECT_TRUE(seen.admit("b", "App 0", window));
}

TEST_F(StepChecks, TheThreadWaitsForTwoQuietSecondsAndTakesTheNewestRequest) {
  auto [tx, rx] = platform::threads::bounded_channel<StepCheckRequest>(kQueueRoom);
  std::thread thread([this, rx = std::move(rx)]() mutable {
    StepChecker checker(*sim, sources());
    run_step_checks(std::move(rx), checker);
  });
  // Two clicks 500 ms apart: only the second is checked, 2 s after it.
  ASSERT_EQ(tx.try_send(click(kApp, 100, 20, "First")), platform::threads::Offer::sent);
  clock->advance(500ms);
  ASSERT_EQ(tx.try_send(click(kApp, 100, 20)), platform::threads::Offer::sent);
  std::this_thread::sleep_for(50ms);
  clock->advance(1900ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(host->asks(), 0u);
  clock->advance(100ms);
  ASSERT_TRUE(testkit::wait_until([&] { return host->asks() == 1; }));
  EXPECT_EQ(host->asked[0], "Files");

  // A click during the wait drops the request.
  ASSERT_EQ(tx.try_send(click(kApp, 1000, 100)), platform::threads::Offer::sent);
  clock->advance(1000ms);
  note_input(clock->now_ms());
  clock->advance(3000ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host->asks(), 1u);
  { auto closing = std::move(tx); }
  thread.join();
}

TEST(StepCheckVerdicts, EachCandidateGetsItsVerdict) {
  const std::vector<StepCheckCandidate> candidates{
      candidate("g1", "found", "Files", "A"),
      candidate("g1", "other-app", "Mail", "B"),
      candidate("g1", "lost", "Files", "C"),
      candidate("g1", "menu", "Files", "D", " AXMenuItem "),
      candidate("g1", "no-role", "Files", "E", std::nullopt),
      candidate("g2", "lone", "Files", "F"),
      candidate("g1", "no-matcher", "Files", std::nullopt),
  };
  const std::vector<bool> matchers{true, true, true, true, true, true, false};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> found;
    bool complete;
    std::vector<std::string> verdicts;  // "+" seen, "-" missing
  };
  const Case cases[] = {
      {"a complete search", {1, 0, 0, 0, 0, 0, 0}, true, {"+found", "-lost"}},
      {"an incomplete search", {1, 0, 0, 0, 0, 0, 0}, false, {"+found"}},
      {"only another app's step found", {0, 1, 0, 0, 0, 0, 0}, true, {}},
      {"a menu item found", {0, 0, 0, 1, 0, 0, 0}, true, {"-found", "-lost", "+menu"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& v : collect_step_checks(candidates, "Files", c.found, c.complete, matchers, 30))
      got.push_back((v.outcome == StepCheckOutcome::seen ? "+" : "-") + v.stepId);
    EXPECT_EQ(got, c.verdicts) << c.what;
  }
  std::vector<StepCheckCandidate> forty;
  for (int i = 0; i < 40; ++i) forty.push_back(candidate("g", std::to_string(i), "Files", "x"));
  const auto thirty = collect_step_checks(forty, "Files", std::vector<std::uint8_t>(40, 1), true,
                                          std::vector<bool>(40, true), 30);
  ASSERT_EQ(thirty.size(), 30u);
  EXPECT_EQ(thirty.back().stepId, "29");
}

TEST(StepCheckQueueing, OnlyUsableRequestsReachTheThreadAndAFailedStartIsNotRetried) {
  auto host = std::make_shared<FakeHost>();
  bool with_host = false;
  auto received = std::make_shared<std::vector<StepCheckRequest>>();
  auto seen = std::make_shared<std::mutex>();
  auto body = [received, seen](platform::threads::Receiver<StepCheckRequest> rx) {
    while (auto r = rx.recv()) {
      std::lock_guard lock(*seen);
      received->push_back(std::move(*r));
    }
  };
  {
    StepCheckQueue queue([&]() -> std::shared_ptr<StepCheckHost> { return with_host ? host : nullptr; }, body);
    note_input(5000);
    queue.queue(7u, "Files", 1, 2, 5000);
    EXPECT_FALSE(queue.started());  // no host, no thread
    with_host = true;
    queue.queue(7u, std::nullopt, 1, 2, 5000);
    queue.queue(std::nullopt, "Files", 1, 2, 5000);
    queue.queue(7u, "   ", 1, 2, 5000);
    queue.queue(7u, "Files", 1, 2, 4999);  // a newer click was seen
    EXPECT_FALSE(queue.started());
    queue.queue(7u, "  " + std::string(100, 'n') + " ", 1, 2, 5000);
    EXPECT_TRUE(queue.started());
    ASSERT_TRUE(testkit::wait_until([&] {
      std::lock_guard lock(*seen);
      return received->size() == 1;
    }));
    std::lock_guard lock(*seen);
    EXPECT_EQ((*received)[0].app, std::string(80, 'n'));
    EXPECT_EQ((*received)[0].pid, 7u);
    EXPECT_EQ((*received)[0].clickCounter, input_marks().input_counter.load());
  }
  StepCheckQueue failing([&]() -> std::shared_ptr<StepCheckHost> { return host; }, body);
  platform::threads::fail_next_thread_starts_for_tests(1);
  failing.queue(7u, "Files", 1, 2, 5000);
  failing.queue(7u, "Files", 1, 2, 5000);
  EXPECT_FALSE(failing.started());
}

}  // namespace step_check_test
}  // namespace recorder::capture::step_check

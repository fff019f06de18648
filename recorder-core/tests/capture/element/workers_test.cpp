#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "inspect_fixture.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/workers.hpp"

namespace recorder::capture::element {
namespace workers_test {

using namespace std::chrono_literals;
namespace desk = platform::desktop;
using testing::InspectTest;
using testing::window_scenario;

class FakeGate final : public CaptureGate {
 public:
  std::atomic<std::uint64_t> generation{1};
  std::atomic<bool> running{true};
  std::atomic<bool> guided{false};
  // While held, the worker waits in its generation read.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  bool waiting() const { return waiting_; }

  std::uint64_t capture_generation() const override {
    std::unique_lock lock(mutex_);
    waiting_ = held_;
    changed_.wait(lock, [&] { return !held_; });
    waiting_ = false;
    return generation;
  }
  bool capture_running() const override { return running; }
  bool guided_run_active() const override { return guided; }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool held_ = false;
  mutable std::atomic<bool> waiting_{false};
};

class Workers : public ::testing::Test {
 protected:
  void SetUp() override { set_capture_gate(gate_); }
  void TearDown() override { set_capture_gate(nullptr); }

  // A request and the end its reply comes to.
  std::pair<LookupRequest, platform::threads::Receiver<ElementLookup>> request(std::uint64_t generation) {
    auto [tx, rx] = platform::threads::bounded_channel<ElementLookup>(1);
    return {LookupRequest{std::move(tx), false, 0, 10, 10, generation}, std::move(rx)};
  }

  std::shared_ptr<FakeGate> gate_ = std::make_shared<FakeGate>();
};

TEST_F(Workers, StaleRequestsCloseTheirReplyAtOnce) {
  for (bool stale_generation : {true, false}) {
    gate_->running = stale_generation;
    auto [req, reply] = request(stale_generation ? 99 : 1);
    ASSERT_TRUE(request_element_lookup(std::move(req)));
    bool timed_out = true;
    EXPECT_FALSE(reply.recv_for(10s, &timed_out));
    EXPECT_FALSE(timed_out) << stale_generation;
  }
}

TEST_F(Workers, TheEightyFirstWaitingLookupComesBack) {
  gate_->hold();
  auto [first, first_reply] = request(1);
  ASSERT_TRUE(request_element_lookup(std::move(first)));
  while (!gate_->waiting()) std::this_thread::yield();
  std::vector<platform::threads::Receiver<ElementLookup>> replies;
  for (std::size_t i = 0; i < kLookupQueue; ++i) {
    auto [req, reply] = request(1);
    EXPECT_TRUE(request_element_lookup(std::move(req))) << i;
    replies.push_back(std::move(reply));
  }
  auto [extra, extra_reply] = request(1);
  EXPECT_FALSE(request_element_lookup(std::move(extra)));
  gate_->running = false;
  gate_->release();
  // Everything queued is dropped now that capture stopped.
  for (auto& reply : replies) EXPECT_FALSE(reply.recv_for(10s));
}

class Refresh : public InspectTest {
 protected:
  RefreshRequest request(const std::optional<Box>& frame_kept) {
    auto [frame_tx, frame_rx] = platform::threads::bounded_channel<std::optional<Box>>(1);
    auto [lookup_tx, lookup_rx] = platform::threads::bounded_channel<ElementLookup>(1);
    frames_ = std::move(frame_rx);
    lookups_ = std::move(lookup_rx);
    auto stored = std::make_shared<StoredElement>();
    stored->frame = frame_kept;
    stored->lookup.app_name = "Kept";
    RefreshRequest r;
    r.element = RuntimeElement{{1}, find(1).element};
    r.stored = stored;
    r.frame_reply = std::move(frame_tx);
    r.lookup_reply = std::move(lookup_tx);
    return r;
  }
  LookupServices services_;
  platform::threads::Receiver<std::optional<Box>> frames_;
  platform::threads::Receiver<ElementLookup> lookups_;
};

TEST_F(Refresh, ALiveElementIsReadAgainAndAGoneOneGivesWhatWasKept) {
  load(window_scenario(R"({"ref": "save", "runtimeId": [1], "type": 50000, "name": "Save",
                           "bounds": [10, 20, 30, 40]})"));
  auto live = request(Box{0, 0, 1, 1});
  answer_refresh(*sim_, live, services_);
  auto frame = frames_.try_recv();
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ(**frame, (Box{10, 20, 30, 40}));
  auto lookup = lookups_.try_recv();
  ASSERT_TRUE(lookup && lookup->facts);
  EXPECT_EQ(lookup->facts->label, "Save");
  EXPECT_FALSE(lookup->facts->value);

  auto gone = request(Box{1, 2, 3, 4});
  sim_->remove_element("save");
  answer_refresh(*sim_, gone, services_);
  frame = frames_.try_recv();
  ASSERT_TRUE(frame && *frame);
  EXPECT_EQ(**frame, (Box{1, 2, 3, 4}));
  lookup = lookups_.try_recv();
  ASSERT_TRUE(lookup);
  EXPECT_EQ(lookup->app_name, "Kept");
}

TEST_F(Refresh, NoDescriptionFollowsAFrameNobodyTook) {
  load(window_scenario(R"({"ref": "save", "runtimeId": [1], "type": 50000, "name": "Save",
                           "bounds": [10, 20, 30, 40]})"));
  auto r = request(std::nullopt);
  frames_ = {};
  answer_refresh(*sim_, r, services_);
  EXPECT_FALSE(lookups_.try_recv());
  EXPECT_EQ(sim_->reads("save", desk::Property::name, desk::Form::current), 0);
}

// ------------------------------------------------------- other apps' trees

class Accessibility : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock_for_tests(clock_); }
  void TearDown() override { platform::set_clock_for_tests(nullptr); }

  std::optional<std::chrono::nanoseconds> ask(std::int32_t pid, int mode = 2) {
    return enable_app_accessibility(pid, mode, AccessibilityContext{registry_, gate_, 100, wake_});
  }
  std::vector<system::AssistAttempt> attempts() {
    return registry_.locked([](system::AssistRecord& r) { return r.attempts; });
  }

  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
  system::AssistRegistry registry_;
  FakeGate gate_;
  int walks_ = 0;
  std::function<bool()> during_walk_;
  WakeApp wake_ = [this](std::uint32_t) {
    ++walks_;
    return during_walk_ ? during_walk_() : true;
  };
};

TEST_F(Accessibility, OneWalkPerAppAndThenTheRestOfTheSettleTime) {
  std::optional<std::optional<std::chrono::nanoseconds>> during;
  during_walk_ = [&] {
    during = ask(4242);
    return true;
  };
  EXPECT_EQ(ask(4242), std::chrono::nanoseconds(150ms));
  ASSERT_TRUE(during);
  EXPECT_EQ(*during, std::nullopt);
  EXPECT_EQ(walks_, 1);
  clock_->advance(100ms);
  EXPECT_EQ(ask(4242), std::chrono::nanoseconds(50ms));
  clock_->advance(100ms);
  EXPECT_EQ(ask(4242), std::nullopt);
  EXPECT_EQ(walks_, 1);
  EXPECT_EQ(attempts(), (std::vector<system::AssistAttempt>{{"AXManualAccessibility", 4242, 0},
                                                            {"AXEnhancedUserInterface", 4242, 3}}));
}

TEST_F(Accessibility, AnAppWithNothingToWakeIsNotTriedAgain) {
  during_walk_ = [] { return false; };
  EXPECT_EQ(ask(4242), std::nullopt);
  EXPECT_EQ(ask(4242), std::nullopt);
  EXPECT_EQ(walks_, 1);
  EXPECT_EQ(attempts(), (std::vector<system::AssistAttempt>{{"AXManualAccessibility", 4242, 2},
                                                            {"AXEnhancedUserInterface", 4242, 3}}));
}

TEST_F(Accessibility, NothingIsTriedOutsideCaptureOrForTheProgramItself) {
  gate_.running = false;
  EXPECT_EQ(ask(4242), std::nullopt);
  gate_.guided = true;
  EXPECT_EQ(ask(4242), std::chrono::nanoseconds(150ms));
  EXPECT_EQ(ask(100), std::nullopt);
  EXPECT_EQ(ask(0), std::nullopt);
  EXPECT_EQ(walks_, 1);
}

TEST_F(Accessibility, AResetDuringTheWalkKeepsNothing) {
  during_walk_ = [&] {
    registry_.reset(false);
    return true;
  };
  EXPECT_EQ(ask(4242), std::nullopt);
  EXPECT_TRUE(attempts().empty());
  during_walk_ = nullptr;
  EXPECT_EQ(ask(4242), std::chrono::nanoseconds(150ms));
  EXPECT_EQ(walks_, 2);
}

}  // namespace workers_test
}  // namespace recorder::capture::element

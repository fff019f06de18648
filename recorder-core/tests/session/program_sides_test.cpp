#include <gtest/gtest.h>

#include "fixture.hpp"
#include "recorder/session/program_neighbours.hpp"

namespace session_test {
namespace program_sides_test {

// What the capture targets and the element side read of the engine follows
// the recording through its countdown, pause, resume and stop.
TEST_F(SessionTest, TheTargetsAndTheElementSideReadTheRecordingFromTheEngine) {
  EngineCaptureSide side(engine, flags);
  EngineCaptureGate gate(engine);
  EXPECT_FALSE(side.recording_under_way());
  EXPECT_FALSE(gate.capture_running());

  auto answer = std::async(std::launch::async, [this] { return engine.start({}); });
  bool under_way_in_countdown = false;
  for (int i = 0; i < 2000 && answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
    if (flags.start_under_way.load()) {
      under_way_in_countdown = under_way_in_countdown || (side.recording_under_way() && !gate.capture_running());
      clock->advance(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(answer.get()));
  EXPECT_TRUE(under_way_in_countdown);
  EXPECT_TRUE(gate.capture_running());
  EXPECT_EQ(side.session_generation(), flags.target_generation.load());

  (void)engine.pause_recording({});
  EXPECT_TRUE(side.paused());
  EXPECT_FALSE(gate.capture_running());
  EXPECT_TRUE(side.recording_under_way());
  (void)engine.resume_recording({});
  EXPECT_TRUE(gate.capture_running());

  const auto before = side.session_generation();
  side.bump_session_generation();
  EXPECT_EQ(flags.target_generation.load(), before + 1);

  (void)engine.finish_session({});
  EXPECT_FALSE(side.recording_under_way());
  EXPECT_FALSE(gate.capture_running());
  EXPECT_FALSE(side.paused());
}

// The exit never waits without a limit for the typing thread (a release
// waits for it however long it takes) and ends the accessibility requests.
class ExitNeighbours : public FakeNeighbours {
 public:
  using FakeNeighbours::FakeNeighbours;
  void release_typing_thread(AppHandle, bool) override { note("release typing"); }
  void stop_typing_thread(AppHandle) override { note("stop typing"); }
  void forget_assisted_apps(AppHandle) override { note("forget assisted"); }
  void close_assisted_apps(AppHandle) override { note("close assisted"); }
};

TEST_F(SessionTest, TheExitStopsTheTypingThreadWithinItsLimitAndClosesTheAccessibilityRequests) {
  auto exit_neighbours = std::make_shared<ExitNeighbours>(temp.path());
  Engine at_exit{exit_neighbours, flags};
  at_exit.settle_session_at_exit({});
  EXPECT_EQ(exit_neighbours->calls, (std::vector<std::string>{"stop hook", "stop typing", "close assisted"}));
}

}  // namespace program_sides_test
}  // namespace session_test

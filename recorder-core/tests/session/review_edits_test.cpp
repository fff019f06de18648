#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../storage/support.hpp"
#include "fixture.hpp"

namespace session_test {
namespace {

using recorder::review::EditRefusal;
using FileCall = platform::system::FileCall;

class ReviewEditsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    set_free(std::uint64_t{1} << 40);
  }
  // A running recording with steps 0 to n - 1, each with a four-byte frame.
  void recording_with_steps(std::uint64_t n) {
    ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(start()));
    std::lock_guard lock(engine.session_lock());
    for (std::uint64_t seq = 0; seq < n; ++seq) record().live.recorded_steps.push_back(step_with_frame(seq, seq));
    record().live.next_seq = n;
    flags.bytes_total.store(4 * n);
  }
  std::vector<std::uint64_t> seqs_of(const recorder::review::Steps& steps) {
    std::vector<std::uint64_t> out;
    for (const auto& step : steps) out.push_back(step["seq"].get<std::uint64_t>());
    return out;
  }
};

TEST_F(ReviewEditsTest, RemovingAStepWhileRecordingDeletesItsFrameOnce) {
  recording_with_steps(3);
  const auto frame = record().live.recorded_steps[1].framePath;
  auto removed = engine.remove_recorded_step(1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(seqs_of(removed.value()), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(removed.value()[1]["index"], 1);
  EXPECT_FALSE(fs::exists(frame));
  EXPECT_EQ(flags.bytes_total.load(), 8u);
  EXPECT_EQ(record().live.removed_while_recording, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(neighbours->count_of("release http://qmframe.localhost/f1"), 1u);
  EXPECT_EQ(engine.remove_recorded_step(1).error(), EditRefusal::noSuchStep);
  EXPECT_EQ(record().live.removed_while_recording.size(), 1u);
  // The body neither announces nor saves: its command does.
  EXPECT_TRUE(neighbours->events_named("session://step").empty());
}

TEST_F(ReviewEditsTest, AFrameThatCannotBeDeletedKeepsItsStep) {
  recording_with_steps(2);
  files->fail(FileCall::remove, EACCES, "step-000001");
  EXPECT_EQ(engine.remove_recorded_step(1).error(), EditRefusal::frameNotDeleted);
  EXPECT_EQ(record().live.recorded_steps.size(), 2u);
  EXPECT_EQ(flags.bytes_total.load(), 8u);
  EXPECT_TRUE(record().live.removed_while_recording.empty());
}

TEST_F(ReviewEditsTest, TheByteTotalNeverFallsBelowNothingWhileTheIntakeAdds) {
  recording_with_steps(1);
  flags.bytes_total.store(2);
  std::atomic<bool> go{false};
  std::thread intake([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) flags.bytes_total.fetch_add(1);
  });
  go.store(true);
  ASSERT_TRUE(engine.remove_recorded_step(0));
  intake.join();
  // 2 - 4 is floored at 0; at most the two bytes before the additions go.
  EXPECT_GE(flags.bytes_total.load(), 998u);
  EXPECT_LE(flags.bytes_total.load(), 1000u);
}

TEST_F(ReviewEditsTest, RemovingWhileRecordingIsRefusedOutsideARecording) {
  EXPECT_EQ(engine.remove_recorded_step(0).error(), EditRefusal::nothingToEdit);
  recording_with_steps(1);
  ASSERT_FALSE(engine.finish_session({}));
  EXPECT_EQ(engine.remove_recorded_step(0).error(), EditRefusal::nothingToEdit);
  EXPECT_EQ(record().draft->steps.size(), 1u);
}

}  // namespace
}  // namespace session_test

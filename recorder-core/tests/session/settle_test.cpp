#include <fstream>
#include <sstream>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace session_test {
namespace settle_test {

using recorder::manifest::Started;

class SettleTest : public SessionTest {
 protected:
  void recording_with(std::size_t n) {
    ASSERT_TRUE(std::holds_alternative<Started>(start()));
    for (std::size_t i = 0; i < n; ++i) record().live.recorded_steps.push_back(step_with_frame(i, i));
  }
};

TEST_F(SettleTest, AnExitWhileTheLockIsHeldFinishesWithoutWriting) {
  recording_with(1);
  flags.save_pending = true;
  const auto manifest = record().folder->dir / "manifest.json";
  // The manifest the start wrote, before any step.
  auto text = [&] {
    std::ifstream in(manifest);
    std::stringstream read;
    read << in.rdbuf();
    return read.str();
  };
  const std::string at_start = text();
  {
    std::unique_lock hold(engine.session_lock());
    auto exit = std::async(std::launch::async, [this] { engine.settle_session_at_exit({}); });
    ASSERT_EQ(exit.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }
  EXPECT_EQ(text(), at_start);
  EXPECT_EQ(neighbours->count_of("stop hook"), 1u);

  flags.save_pending = true;
  engine.settle_session_at_exit({});
  EXPECT_NE(text(), at_start) << "the exit's own write lists the step";
  EXPECT_FALSE(flags.save_pending.load());
}

TEST_F(SettleTest, ARestartLeavesTheFolderWrittenAndOpenToAnotherProcess) {
  recording_with(2);
  const auto dir = record().folder->dir;
  engine.settle_before_restart();
  EXPECT_TRUE(fs::exists(dir / "manifest.json"));
  auto reopened = recorder::storage::open_recording_folder(temp.path(), dir);
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(std::holds_alternative<recorder::storage::RecordingFolder>(*reopened));
}

TEST_F(SettleTest, FramesAreFoundByTheirExactAddress) {
  EXPECT_FALSE(engine.find_frame_of_url("f0"));
  recording_with(2);
  EXPECT_EQ(engine.find_frame_of_url("f1"), record().live.recorded_steps[1].framePath);
  EXPECT_FALSE(engine.find_frame_of_url("F1"));
  EXPECT_FALSE(engine.find_frame_of_url("f1 "));
  ASSERT_TRUE(engine.live_recording_context());
  EXPECT_EQ(engine.live_recording_context()->id, record().folder->dir.filename().string());
  (void)engine.pause_recording({});
  EXPECT_FALSE(engine.live_recording_context());
  (void)engine.discard({});
  EXPECT_FALSE(engine.find_frame_of_url("f1"));
}

}  // namespace settle_test
}  // namespace session_test

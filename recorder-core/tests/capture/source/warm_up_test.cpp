// The recording's warm-up: after half a second of the process's clock, one
// frame of the target at its logical size primes the recognition, and
// nothing happens once the recording has ended.

#include "recorder/capture/source/warm_up.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../display_grab/frames_fixture.hpp"

namespace recorder::capture::source {
namespace warm_up_test {

using capture::testing::FramesTest;

constexpr char kDesk[] = R"({
  "cursor": [3000, 100],
  "displays": [{"id": "1", "bounds": [0, 0, 1000, 800], "scale": 1},
               {"id": "2", "bounds": [1000, 0, 2880, 1620], "scale": 1.5}],
  "windows": [{"id": 1, "class": "Editor", "process": 10, "visible": true, "bounds": [2900, 50, 300, 200],
               "fill": "#ff0000ff"}]})";

class WarmUp : public FramesTest {
 protected:
  void SetUp() override {
    FramesTest::SetUp();
    install_ocr_primer([this](const RgbaPicture& picture) { primed.push_back(picture); });
  }
  void TearDown() override {
    install_ocr_primer({});
    FramesTest::TearDown();
  }

  // Runs the body on a thread of its own and moves the fake clock on past
  // its wait.
  void run(const WarmUpTarget& target, bool recording) {
    const std::size_t before = primed.size();
    std::thread body([&] { prime_ocr_with_target_frame(target, [recording] { return recording; }); });
    for (int i = 0; i < 2000 && platform::fake_sleepers_for_tests() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    clock_->advance(std::chrono::milliseconds(499));
    EXPECT_EQ(primed.size(), before) << "not before half a second";
    clock_->advance(std::chrono::milliseconds(1));
    body.join();
  }

  std::vector<RgbaPicture> primed;
};

TEST_F(WarmUp, ADisplayTargetIsGrabbedOnTheDisplayHoldingMostOfItAtItsLogicalSize) {
  auto& desk = use(kDesk);
  full_resolution_frames = true;
  run({1, Box{900, 0, 1920, 1080}, 0, 0}, true);
  EXPECT_EQ(desk.display_grabs("2"), 1);
  EXPECT_EQ(desk.display_grabs("1"), 0);
  ASSERT_EQ(primed.size(), 1u);
  EXPECT_EQ(primed[0].width, 1920u);
  EXPECT_EQ(primed[0].height, 1080u);
  EXPECT_EQ(primed[0].pixels.size(), 1920u * 1080 * 4);
}

TEST_F(WarmUp, AnAppIsGrabbedAtTheCursorAndAnEndedRecordingGrabsNothing) {
  auto& desk = use(kDesk);
  run({4, std::nullopt, 10, 0}, true);
  ASSERT_EQ(primed.size(), 1u);
  EXPECT_EQ(primed[0].width, 1920u) << "the whole display of the cursor";
  EXPECT_EQ(desk.window_grabs(1), 1);

  run({5, std::nullopt, 10, 1}, false);
  EXPECT_EQ(primed.size(), 1u);
  EXPECT_EQ(desk.window_grabs(1), 1);

  // A failed grab ends it silently.
  run({5, std::nullopt, 10, 77}, true);
  EXPECT_EQ(primed.size(), 1u);
}

}  // namespace warm_up_test
}  // namespace recorder::capture::source

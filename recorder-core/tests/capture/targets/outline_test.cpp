// The frame around what is recorded: the setting, the areas for each kind
// of target, and the follower's batches on a fake clock.

#include "recorder/capture/targets/outline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/clock.hpp"
#include "recorder/program/flags.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/testkit.hpp"

namespace recorder::capture::targets {
namespace targets_outline_test {

TEST(OutlineSetting, MissingFalseOrNotJson) {
  testkit::TempFolder temp;
  const auto path = temp.path() / "outline.json";
  auto read_with = [&](const char* text) {
    if (text) std::ofstream(path) << text;
    dispatch::flags::outline_shown.store(!dispatch::flags::outline_shown.load());
    read_outline_setting(path);
    return dispatch::flags::outline_shown.load();
  };
  EXPECT_TRUE(read_with(nullptr));
  EXPECT_FALSE(read_with(R"({"shown":false})"));
  EXPECT_TRUE(read_with("shown: no"));
  dispatch::flags::outline_shown.store(false);
  read_outline_setting(std::nullopt);
  EXPECT_FALSE(dispatch::flags::outline_shown.load());
  dispatch::flags::outline_shown.store(true);
}

settings::WindowArea area(std::uint64_t id, std::uint32_t pid, Box b, bool floating = false) {
  return settings::WindowArea{id, pid, b.x, b.y, b.width, b.height, floating};
}

TEST(OutlineAreas, ByTheKindOfTarget) {
  const displays::MonitorArea monitors[] = {{{0, 0, 1920, 1080}}, {{1920, 0, 1920, 1080}}};
  const settings::WindowArea windows[] = {
      area(5, 200, {100, 100, 40, 300}),              // a narrow palette
      area(6, 200, {300, 300, 200, 200}, true),       // floating on top
      area(1, 200, {100, 100, 800, 600}),             // a normal window
      area(2, 200, {0, 0, 1920, 1080}),               // maximised, a display to its right
      area(7, 300, {1914, 0, 6, 100}),                // 6 wide at the screen's edge
  };
  EXPECT_EQ(outline_areas_for_target({LiveTarget::App{200}}, windows, monitors, std::nullopt),
            (std::vector<Box>{{97, 97, 806, 606}, {0, 0, 1923, 1080}}));
  // Off every display the edges stay, and 6 points are too thin to frame.
  EXPECT_EQ(outline_areas_for_target({LiveTarget::Window{7, 300}}, windows, {}, std::nullopt), std::vector<Box>{});
  EXPECT_EQ(outline_areas_for_target({LiveTarget::Window{7, 300}}, windows, monitors, std::nullopt),
            (std::vector<Box>{{1911, 0, 12, 103}}));
  EXPECT_EQ(outline_areas_for_target({LiveTarget::Window{9, 300}}, windows, monitors, std::nullopt),
            std::vector<Box>{});
  EXPECT_EQ(outline_areas_for_target({LiveTarget::WholeScreen{}}, windows, monitors, std::nullopt),
            (std::vector<Box>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}));
  EXPECT_EQ(outline_areas_for_target({LiveTarget::Display{}}, windows, monitors, Box{1920, 0, 1920, 1080}),
            (std::vector<Box>{{1920, 0, 1920, 1080}}));
  EXPECT_EQ(outline_areas_for_target({LiveTarget::Display{}}, windows, monitors, std::nullopt), std::vector<Box>{});
  EXPECT_EQ(outline_pieces_of_area({10, 20, 100, 4}),
            (std::vector<Box>{{10, 20, 100, 3}, {10, 21, 100, 3}, {10, 23, 3, 0}, {107, 23, 3, 0}}));
}

class Follower : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock_for_tests(clock); }
  void TearDown() override {
    outline_generation().bump();
    for (auto& t : threads) {
      while (!finished_all()) clock->advance(kOutlinePass);
      t.join();
    }
    platform::set_clock_for_tests(nullptr);
  }

  OutlineSide side() {
    return OutlineSide{
        .desktop = [this]() -> Desktop& { return *desk; },
        .shown =
            [this] {
              ++passes;
              return shown.load();
            },
        .paused = [this] { return paused.load(); },
        .post =
            [this](std::uint64_t generation, std::vector<Box> pieces) {
              std::lock_guard lock(mutex);
              queued.emplace_back(generation, std::move(pieces));
              return true;
            },
    };
  }
  void follow(LiveTarget target) {
    const auto generation = outline_generation().bump();
    threads.emplace_back([this, target, generation, s = side()] {
      follow_outline(s, target, generation);
      ++finished;
    });
  }
  bool finished_all() const { return finished.load() == static_cast<int>(threads.size()); }
  void wait_for_sleep(int sleepers = 1) {
    ASSERT_TRUE(testkit::wait_until([&] { return platform::fake_sleepers_for_tests() >= sleepers; }));
  }
  // One pass more: the follower sleeps, is woken, passes and sleeps again.
  void pass() {
    wait_for_sleep();
    const int before = passes.load();
    clock->advance(kOutlinePass);
    ASSERT_TRUE(testkit::wait_until([&] { return passes.load() > before; }));
    wait_for_sleep();
  }
  // The main thread's turn: a batch is drawn only while its generation is
  // the current one.
  std::vector<std::vector<Box>> drain() {
    std::lock_guard lock(mutex);
    for (auto& [generation, pieces] : queued) {
      if (outline_generation().is_current(generation)) drawn.push_back(pieces);
    }
    queued.clear();
    return drawn;
  }
  std::vector<std::size_t> drawn_sizes() {
    std::vector<std::size_t> sizes;
    for (const auto& batch : drain()) sizes.push_back(batch.size());
    return sizes;
  }

  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  std::unique_ptr<platform::desktop::SimDesktop> desk = capture::testing::sim_of(R"({"ownProcess": 100,
    "displays": [{"id": "A", "bounds": [0, 0, 1920, 1080]}],
    "processes": [{"pid": 200, "image": "/usr/bin/editor"}],
    "windows": [{"id": 1, "process": 200, "visible": true, "bounds": [100, 100, 800, 600]}]})");
  std::atomic<bool> shown{true};
  std::atomic<bool> paused{false};
  std::atomic<int> passes{0};
  std::atomic<int> finished{0};
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::vector<Box>>> queued;
  std::vector<std::vector<Box>> drawn;
  std::vector<std::thread> threads;
};

TEST_F(Follower, PostsOnlyChangesAndEmptiesWhilePaused) {
  follow({LiveTarget::Window{1, 200}});
  pass();  // nothing moved: nothing posted
  EXPECT_EQ(drawn_sizes(), std::vector<std::size_t>{4});
  EXPECT_EQ(drawn.front().front(), (Box{97, 97, 806, 3}));
  paused = true;
  pass();
  paused = false;
  pass();
  EXPECT_EQ(drawn_sizes(), (std::vector<std::size_t>{4, 0, 4}));
  shown = false;
  pass();
  EXPECT_EQ(drawn_sizes(), (std::vector<std::size_t>{4, 0, 4, 0}));
}

TEST_F(Follower, ABatchPostedBeforeClearingIsNeverDrawn) {
  follow({LiveTarget::WholeScreen{}});
  wait_for_sleep();
  clear_outline(side());
  EXPECT_EQ(drawn_sizes(), std::vector<std::size_t>{0});
}

TEST_F(Follower, TwoQuickStartsDrawOnlyTheSecondsBatches) {
  follow({LiveTarget::WholeScreen{}});
  follow({LiveTarget::Window{1, 200}});
  // The first sees the newer generation at its next check and ends: at
  // once, or after the pass it may have begun before the second started.
  ASSERT_TRUE(testkit::wait_until([&] {
    if (finished.load() == 1) return true;
    if (platform::fake_sleepers_for_tests() >= 2) clock->advance(kOutlinePass);
    return false;
  }));
  wait_for_sleep();
  const auto seen = drain();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front().front(), (Box{97, 97, 806, 3}));
}

}  // namespace targets_outline_test
}  // namespace recorder::capture::targets

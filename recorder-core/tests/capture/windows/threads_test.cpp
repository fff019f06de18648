#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "recorder/capture/windows/threads.hpp"

namespace recorder::capture::windows {
namespace threads_test {

using platform::desktop::WindowId;

struct Photo {
  WindowId window = 0;
};

// Ends every test with thread starts working again.
class PictureThreads : public ::testing::Test {
 protected:
  void TearDown() override { platform::threads::fail_next_thread_starts_for_tests(0); }
};

TEST_F(PictureThreads, ResultsComeInWindowOrder) {
  const std::vector<WindowId> windows = {3, 1, 2};
  std::atomic<int> running{0};
  auto threads = spawn_window_capture_threads<Photo, WindowId>(
      windows, [&](const WindowId& window) -> PictureOutcome<Photo> {
        ++running;
        if (window == 1) return GrabFailure{GrabFailureKind::NotInTime, ""};
        return Photo{window};
      });
  auto results = collect_picture_results(std::move(threads));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]->window, 3u);
  EXPECT_EQ(results[1].error().kind, GrabFailureKind::NotInTime);
  EXPECT_EQ(results[2]->window, 2u);
  EXPECT_EQ(running.load(), 3);
}

TEST_F(PictureThreads, AnEmptyListStartsNothing) {
  int calls = 0;
  auto threads = spawn_window_capture_threads<Photo, WindowId>({}, [&](const WindowId&) -> PictureOutcome<Photo> {
    ++calls;
    return Photo{};
  });
  EXPECT_TRUE(threads.empty());
  EXPECT_TRUE(collect_picture_results(std::move(threads)).empty());
  auto [tx, rx] = platform::threads::channel<std::string>();
  auto previews = spawn_window_preview_threads<std::string>(
      {}, tx, [&](WindowId, const platform::threads::Sender<std::string>&) { ++calls; },
      [](WindowId, GrabFailure) { return std::string("failed"); });
  EXPECT_TRUE(previews.empty());
  EXPECT_FALSE(rx.try_recv());
  EXPECT_EQ(calls, 0);
}

TEST_F(PictureThreads, AThreadThatCannotStartFailsOnlyItsWindow) {
  const std::vector<WindowId> windows = {1, 2, 3};
  platform::threads::fail_next_thread_starts_for_tests(1);
  auto threads = spawn_window_capture_threads<Photo, WindowId>(
      windows, [](const WindowId& window) -> PictureOutcome<Photo> { return Photo{window}; });
  auto results = collect_picture_results(std::move(threads));
  ASSERT_EQ(results.size(), 3u);
  ASSERT_FALSE(results[0]);
  EXPECT_EQ(results[0].error(), (GrabFailure{GrabFailureKind::Failed, "a picture's thread failed"}));
  EXPECT_EQ(results[1]->window, 2u);
  EXPECT_EQ(results[2]->window, 3u);
}

TEST_F(PictureThreads, AThrowingBodyFailsItsWindow) {
  const std::vector<WindowId> windows = {1, 2};
  auto results = collect_picture_results(spawn_window_capture_threads<Photo, WindowId>(
      windows, [](const WindowId& window) -> PictureOutcome<Photo> {
        if (window == 1) throw std::runtime_error("no picture");
        return Photo{window};
      }));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].error().sentence, "a picture's thread failed");
  EXPECT_TRUE(results[1]);
}

TEST_F(PictureThreads, PreviewsSendOneMessagePerWindow) {
  const std::vector<WindowId> windows = {1, 2, 3, 4};
  auto [tx, rx] = platform::threads::channel<std::string>();
  platform::threads::fail_next_thread_starts_for_tests(1);
  {
    auto threads = spawn_window_preview_threads<std::string>(
        windows, tx,
        [](WindowId window, const platform::threads::Sender<std::string>& send) {
          if (window == 3) throw std::runtime_error("gone");
          send.send("picture " + std::to_string(window));
        },
        [](WindowId window, GrabFailure failure) { return "failed " + std::to_string(window) + ": " + failure.sentence; });
    ASSERT_EQ(threads.size(), 4u);
    EXPECT_FALSE(threads[0].started());
  }  // every thread is joined here
  std::set<std::string> got;
  while (auto message = rx.try_recv()) got.insert(*message);
  EXPECT_EQ(got, (std::set<std::string>{"failed 1: a picture's thread failed", "picture 2",
                                        "failed 3: a picture's thread failed", "picture 4"}));
}

}  // namespace threads_test
}  // namespace recorder::capture::windows

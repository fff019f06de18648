// Windows photographed one by one on the simulated desktop: the content
// part of a grab, the failures that name a gone, hidden or refused window,
// a lost device, and the batches and streams of a frame's windows.

#include "recorder/capture/window_grab/window_grab.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "../display_grab/frames_fixture.hpp"

namespace recorder::capture::window_grab {
namespace window_grab_test {

using capture::testing::FramesTest;

// Twenty windows side by side, window n being n + 10 pixels wide.
std::string twenty_windows() {
  std::string windows;
  for (int n = 1; n <= 20; ++n) {
    if (n > 1) windows += ",";
    windows += R"({"id": )" + std::to_string(n) + R"(, "class": "Editor", "process": 10, "visible": true, "bounds": [)" +
               std::to_string(n * 40) + ", 10, " + std::to_string(n + 10) + R"(, 20], "fill": "#ff0000ff"})";
  }
  return R"({"displays": [{"id": "1", "bounds": [0, 0, 1000, 800], "scale": 1}], "windows": [)" + windows + "]}";
}

constexpr char kWindows[] = R"({
  "displays": [{"id": "1", "bounds": [0, 0, 1000, 800], "scale": 1}],
  "windows": [{"id": 1, "class": "Editor", "process": 10, "visible": true, "bounds": [0, 0, 40, 30],
               "fill": "#ff000080"},
              {"id": 2, "class": "Editor", "process": 10, "visible": true, "minimized": true,
               "bounds": [0, 0, 40, 30]}]})";

class WindowGrab : public FramesTest {};

TEST_F(WindowGrab, OnlyTheContentPartOfTheTextureIsCopiedTight) {
  auto& desk = use(kWindows);
  auto plain = open_window_capture(1);
  ASSERT_TRUE(plain) << plain.error().sentence;
  EXPECT_EQ(plain->width, 40u);
  EXPECT_EQ(plain->height, 30u);
  ASSERT_EQ(plain->pixels.size(), 40u * 30 * 4);

  desk.pad_window_pool(1, 64, 48);  // a pool larger than the content
  auto pooled = open_window_capture(1);
  ASSERT_TRUE(pooled);
  EXPECT_EQ(pooled->width, 40u);
  EXPECT_EQ(pooled->pixels, plain->pixels);

  desk.pad_window_pool(1, 30, 20);  // the window grew after its pool was made
  auto grown = open_window_capture(1);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->width, 30u);
  EXPECT_EQ(grown->height, 20u);
  EXPECT_EQ(std::vector<std::uint8_t>(grown->pixels.begin(), grown->pixels.begin() + 30 * 4),
            std::vector<std::uint8_t>(plain->pixels.begin(), plain->pixels.begin() + 30 * 4));

  platform::desktop::WindowFrame empty;
  empty.texture_width = 10;
  empty.texture_height = 10;
  EXPECT_EQ(copy_captured_texture(empty).error().kind, GrabFailureKind::WindowGone);
  empty.content_width = 10;
  empty.content_height = 10;
  empty.row_pitch = 40;
  EXPECT_EQ(copy_captured_texture(empty).error().sentence, "the picture is shorter than its size");
}

TEST_F(WindowGrab, GoneHiddenAndRefusedWindowsAreToldApart) {
  auto& desk = use(kWindows);
  const auto before = clock_->steady_now();
  auto hidden = open_window_capture(2);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error(), (GrabFailure{GrabFailureKind::NotInTime, {}}));
  EXPECT_EQ(clock_->steady_now() - before, std::chrono::seconds(1));

  desk.close_window(1);
  EXPECT_EQ(open_window_capture(1).error(), (GrabFailure{GrabFailureKind::WindowGone, {}}));

  auto refused = use(R"({"windowCapture": {"present": true, "borderless": false},
                         "windows": [{"id": 1, "class": "Editor", "process": 10, "visible": true,
                                      "bounds": [0, 0, 40, 30]}]})").window_grabs(1);
  EXPECT_EQ(refused, 0);
  WindowCaptureProbe probe;
  EXPECT_EQ(open_window_capture(*desk_, probe, 1).error(), (GrabFailure{GrabFailureKind::WindowCaptureUnavailable, {}}));
  EXPECT_EQ(desk_->window_grabs(1), 0);
}

TEST_F(WindowGrab, ALostDeviceReportsItsSentenceAndTheNextGrabMakesANewOne) {
  auto& desk = use(kWindows);
  ASSERT_TRUE(open_window_capture(1));
  const int devices = desk.devices_made();
  desk.fail_window_grab(1, 0x887A0005);
  EXPECT_EQ(open_window_capture(1).error(), (GrabFailure{GrabFailureKind::Failed, "the graphics device was reset"}));
  desk.fail_window_grab(1, 0);
  EXPECT_TRUE(open_window_capture(1));
  EXPECT_EQ(desk.devices_made(), devices + 1);

  desk.fail_window_grab(1, 0x887A0007);
  EXPECT_EQ(open_window_capture(1).error().sentence, "the display was not photographed (0x887a0007)");
  desk.fail_window_grab(1, 0);
  EXPECT_TRUE(open_window_capture(1));
  EXPECT_EQ(desk.devices_made(), devices + 2);
}

// Waits (in real time) until `done` holds, at most two seconds.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST_F(WindowGrab, AFramesWindowsArePhotographedEightAtATimeInTheirOrder) {
  auto& desk = use(twenty_windows());
  std::vector<WindowId> ids;
  for (WindowId n = 20; n >= 1; --n) ids.push_back(n);
  desk.hold_window_grabs();
  std::vector<WindowOutcome> results;
  std::thread grabbing([&] { results = photograph_windows(ids); });
  EXPECT_TRUE(eventually([&] { return desk.most_window_grabs_at_once() == 8; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(desk.most_window_grabs_at_once(), 8) << "the second batch waits for the first";
  desk.release_window_grabs();
  grabbing.join();

  ASSERT_EQ(results.size(), 20u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_TRUE(results[i]) << i;
    EXPECT_EQ(results[i]->width, ids[i] + 10);
    EXPECT_EQ(desk.window_grabs(ids[i]), 1);
  }
  EXPECT_EQ(desk.most_window_grabs_at_once(), 8);
}

TEST_F(WindowGrab, StreamedWindowsRunTogetherAndReachTheCallerAsTheyFinish) {
  auto& desk = use(twenty_windows());
  const std::vector<WindowId> ids = {3, 1, 99, 2};
  desk.hold_window_grabs();
  std::atomic<bool> released{false};
  std::thread opener([&] {
    eventually([&] { return desk.most_window_grabs_at_once() == 4; });
    released = true;
    desk.release_window_grabs();
  });
  std::set<WindowId> seen;
  const auto caller = std::this_thread::get_id();
  photograph_windows_streaming(ids, [&](WindowId window, WindowOutcome result) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_TRUE(released.load());
    EXPECT_TRUE(seen.insert(window).second);
    if (window == 99) {
      EXPECT_EQ(result.error().kind, GrabFailureKind::WindowGone);
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->width, window + 10);
    }
  });
  opener.join();
  EXPECT_EQ(seen, (std::set<WindowId>{1, 2, 3, 99}));
  EXPECT_EQ(desk.most_window_grabs_at_once(), 4);
}

}  // namespace window_grab_test
}  // namespace recorder::capture::window_grab

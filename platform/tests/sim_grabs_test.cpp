// The simulated desktop's display and window grabs: their failures, their
// devices, their time and how many run at once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sim_pictures_checks.hpp"
#include "testkit/testkit.hpp"

namespace sim_grabs_test {

using namespace platform::desktop;
using namespace sim_pictures;
using namespace std::chrono_literals;

constexpr const char* kScenario = R"({"desktopFill": "#000000",
    "displays": [{"id": "1", "bounds": [0, 0, 320, 200], "primary": true}, {"id": "2", "bounds": [320, 0, 100, 100]}],
    "windowCapture": {"present": true, "borderless": false},
    "windows": [
      {"id": 1, "visible": true, "bounds": [0, 0, 100, 60], "fill": "#00ff00"},
      {"id": 2, "visible": true, "bounds": [20, 20, 200, 100], "fill": "#ff000080",
       "paint": [{"rect": [0, 0, 10, 10], "fill": "#0000ffff"}]},
      {"id": 3, "visible": true, "minimized": true, "bounds": [0, 0, 50, 50]},
      {"id": 4, "visible": true}]})";

class SimGrabs : public ::testing::Test {
 protected:
  FakeTime time;
  std::unique_ptr<SimDesktop> sim = desktop_of(kScenario);

  void SetUp() override { ASSERT_TRUE(sim); }

  GrabError display_error(const std::string& display = "1") {
    auto frame = sim->display_grab(display);
    EXPECT_FALSE(frame.ok());
    return frame.ok() ? GrabError{} : frame.error();
  }
  GrabError window_error(WindowId window) {
    auto frame = sim->window_grab(window);
    EXPECT_FALSE(frame.ok());
    return frame.ok() ? GrabError{} : frame.error();
  }
};

GrabError code(std::uint32_t c) { return {GrabError::Kind::code, c}; }

TEST_F(SimGrabs, DisplayGrabCodesComeBackAsSetAndEachDropsTheDevice) {
  for (std::uint32_t failure : {0x887A0026u, 0x887A0022u, 0x80070005u, kGrabDeviceRemoved}) {
    SCOPED_TRACE(failure);
    int devices = sim->devices_made();
    int grabs = sim->display_grabs("1");
    sim->fail_display_grab("1", failure, 2);
    EXPECT_EQ(display_error(), code(failure));
    EXPECT_EQ(display_error(), code(failure));
    EXPECT_TRUE(sim->display_grab("1").ok());
    EXPECT_TRUE(sim->display_grab("1").ok());
    // Each failure drops the device, so the grab after it makes one; the
    // first failure may find one standing.
    EXPECT_EQ(sim->devices_made(), devices + (devices == 0 ? 3 : 2));
    EXPECT_EQ(sim->display_grabs("1"), grabs + 4);
  }
  // A failure set for one display leaves the other alone.
  sim->fail_display_grab("2", kGrabFailed, 1);
  EXPECT_TRUE(sim->display_grab("1").ok());
  EXPECT_EQ(display_error("2"), code(kGrabFailed));
  EXPECT_EQ(display_error("gone"), code(kGrabFailed));
  EXPECT_EQ(sim->display_grabs("gone"), 1);
}

struct UnreadFrame {
  const char* what;
  std::uint32_t format;
  std::uint32_t rotation;
  bool keeps_device;
};

class SimGrabsUnread : public SimGrabs, public ::testing::WithParamInterface<UnreadFrame> {};

TEST_P(SimGrabsUnread, DropsTheDeviceUnlessTheCallerReadsIt) {
  const auto& row = GetParam();
  ASSERT_TRUE(sim->display_grab("1").ok());
  ASSERT_EQ(sim->devices_made(), 1);
  sim->set_frame_format("1", row.format);
  sim->turn_display("1", row.rotation);
  auto frame = sim->display_grab("1");
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->format, row.format);
  EXPECT_EQ(frame->rotation, row.rotation);
  EXPECT_EQ(sim->devices_made(), 1);
  ASSERT_TRUE(sim->display_grab("1").ok());
  EXPECT_EQ(sim->devices_made(), row.keeps_device ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(SimGrabs, SimGrabsUnread,
                         ::testing::Values(UnreadFrame{"BGRA", 87, 0, true}, UnreadFrame{"sRGB BGRA", 91, 0, true},
                                         UnreadFrame{"another format", 88, 0, false},
                                         UnreadFrame{"turned a quarter", 87, 90, false},
                                         UnreadFrame{"upside down", 87, 180, false},
                                         UnreadFrame{"turned three quarters", 91, 270, false}),
                         name_of<UnreadFrame>);

TEST_F(SimGrabs, StaticScreenAnswersTheWaitCodeAfterOneSecond) {
  sim->static_screen("1");
  auto start = time.clock().steady_now();
  EXPECT_EQ(display_error(), code(kGrabWaitTimeout));
  EXPECT_EQ(time.since(start), 1000ms);
  EXPECT_EQ(display_error(), code(kGrabWaitTimeout));
  EXPECT_EQ(time.since(start), 2000ms);
  EXPECT_EQ(sim->devices_made(), 2);

  // Another display changes on; so does this one once something moves.
  EXPECT_TRUE(sim->display_grab("2").ok());
  sim->static_screen("1", false);
  EXPECT_TRUE(sim->display_grab("1").ok());
  EXPECT_EQ(time.since(start), 2000ms);
  EXPECT_EQ(sim->devices_made(), 4);
}

TEST_F(SimGrabs, PaddedRowsKeepTheirPitch) {
  auto tight = sim->display_grab("1");
  ASSERT_TRUE(tight.ok());
  EXPECT_EQ(tight->row_pitch, 320u * 4);
  sim->pad_rows("1", 64);
  auto padded = sim->display_grab("1");
  ASSERT_TRUE(padded.ok());
  ASSERT_EQ(padded->row_pitch, 320u * 4 + 64);
  ASSERT_EQ(padded->bgra.size(), std::size_t{padded->row_pitch} * 200);
  auto a = View::of(*tight, 320, 200);
  auto b = View::of(*padded, 320, 200);
  for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {50, 30}, {25, 25}, {150, 100}, {319, 199}}) {
    EXPECT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  }
  EXPECT_EQ(b.at(25, 25), rgb(0x00ff00));
  EXPECT_EQ(b.at(150, 100), rgb(0x800000));
}

TEST_F(SimGrabs, WindowGrabIsTheWindowAlonePremultiplied) {
  auto frame = sim->window_grab(2);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->content_width, 200u);
  EXPECT_EQ(frame->content_height, 100u);
  EXPECT_EQ(frame->texture_width, 200u);
  EXPECT_EQ(frame->texture_height, 100u);
  EXPECT_EQ(frame->row_pitch, 800u);
  auto picture = View::of(*frame, 200, 100);
  EXPECT_EQ(picture.at(5, 5), (Bgra{255, 0, 0, 255}));
  // Half red, premultiplied, with nothing of the window lying over it.
  EXPECT_EQ(picture.at(20, 20), (Bgra{0, 0, 128, 128}));
  EXPECT_EQ(picture.at(199, 99), (Bgra{0, 0, 128, 128}));

  // The display grab shows the same window under the one in front of it.
  auto display = sim->display_grab("1");
  ASSERT_TRUE(display.ok());
  EXPECT_EQ(View::of(*display, 320, 200).at(40, 40), rgb(0x00ff00));
  EXPECT_EQ(View::of(*display, 320, 200).at(150, 100), rgb(0x800000));
}

TEST_F(SimGrabs, WindowPoolsLargerOrSmallerThanTheContent) {
  sim->pad_window_pool(1, 130, 70);
  auto larger = sim->window_grab(1);
  ASSERT_TRUE(larger.ok());
  EXPECT_EQ(larger->texture_width, 130u);
  EXPECT_EQ(larger->texture_height, 70u);
  EXPECT_EQ(larger->row_pitch, 130u * 4);
  EXPECT_EQ(larger->content_width, 100u);
  EXPECT_EQ(larger->content_height, 60u);
  ASSERT_EQ(larger->bgra.size(), std::size_t{130} * 70 * 4);
  auto picture = View::of(*larger, 130, 70);
  EXPECT_EQ(picture.at(99, 59), rgb(0x00ff00));
  EXPECT_EQ(picture.at(100, 10), (Bgra{0, 0, 0, 0}));
  EXPECT_EQ(picture.at(10, 60), (Bgra{0, 0, 0, 0}));

  // A pool made when the window was smaller holds only part of it.
  sim->pad_window_pool(1, 40, 30);
  auto smaller = sim->window_grab(1);
  ASSERT_TRUE(smaller.ok());
  EXPECT_EQ(smaller->texture_width, 40u);
  EXPECT_EQ(smaller->content_width, 100u);
  EXPECT_EQ(smaller->bgra.size(), std::size_t{40} * 30 * 4);
  EXPECT_EQ(View::of(*smaller, 40, 30).at(39, 29), rgb(0x00ff00));
}

TEST_F(SimGrabs, WindowsGoneOrMinimizedGiveNoPicture) {
  auto start = time.clock().steady_now();
  EXPECT_EQ(window_error(3), (GrabError{GrabError::Kind::not_in_time, 0}));
  EXPECT_EQ(time.since(start), 1000ms);
  sim->show_window(1, false);
  EXPECT_EQ(window_error(1), (GrabError{GrabError::Kind::not_in_time, 0}));
  EXPECT_EQ(time.since(start), 2000ms);

  EXPECT_EQ(window_error(4).kind, GrabError::Kind::window_gone);  // no bounds: nothing to photograph
  EXPECT_EQ(window_error(99).kind, GrabError::Kind::window_gone);
  ASSERT_TRUE(sim->window_grab(2).ok());
  sim->close_window(2);
  EXPECT_EQ(window_error(2).kind, GrabError::Kind::window_gone);
  EXPECT_EQ(time.since(start), 2000ms);
  EXPECT_EQ(sim->window_grabs(2), 2);
  EXPECT_EQ(sim->window_grabs(3), 1);
}

TEST_F(SimGrabs, ALostDeviceIsMadeAgainByTheNextWindowGrab) {
  ASSERT_TRUE(sim->window_grab(1).ok());
  ASSERT_EQ(sim->devices_made(), 1);
  for (auto [failure, lost] : {std::pair{kGrabDeviceRemoved, true}, {kGrabDeviceReset, true}, {kGrabFailed, false},
                               {0x80070057u, false}}) {
    SCOPED_TRACE(failure);
    int devices = sim->devices_made();
    sim->fail_window_grab(1, failure);
    EXPECT_EQ(window_error(1), code(failure));
    EXPECT_TRUE(sim->window_grab(2).ok());  // another window's grab fails only through the device
    EXPECT_EQ(sim->devices_made(), devices + (lost ? 1 : 0));
    sim->fail_window_grab(1, 0);
    EXPECT_TRUE(sim->window_grab(1).ok());
  }
}

TEST_F(SimGrabs, WindowCaptureCapabilityComesFromTheScenario) {
  auto capability = sim->window_capture_capability();
  ASSERT_TRUE(capability.ok());
  EXPECT_EQ(*capability, (WindowCapability{true, false}));
  sim->fail_window_capture_probe(true);
  EXPECT_FALSE(sim->window_capture_capability().ok());
}

TEST_F(SimGrabs, GrabsHeldAtTheGateRunNoMoreAtOnceThanTheirThreads) {
  constexpr int kThreads = 8;
  constexpr int kGrabs = 20;
  sim->hold_window_grabs();
  std::atomic<int> next{0};
  std::atomic<int> pictures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = next++; i < kGrabs; i = next++) pictures += sim->window_grab(1 + i % 2).ok();
    });
  }
  // Every thread is at the gate, and none got through.
  EXPECT_TRUE(testkit::wait_until([&] { return sim->most_window_grabs_at_once() == kThreads; }));
  EXPECT_EQ(pictures.load(), 0);
  sim->release_window_grabs();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(pictures.load(), kGrabs);
  EXPECT_EQ(sim->window_grabs(1) + sim->window_grabs(2), kGrabs);
  EXPECT_EQ(sim->most_window_grabs_at_once(), kThreads);
}

}  // namespace sim_grabs_test

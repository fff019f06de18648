// The two window-capture answers: asked once, kept, and asked from the
// multithreaded apartment, which is left again only when it was joined.

#include "recorder/capture/window_grab/capability.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "system/sim_scenario.hpp"

namespace recorder::capture::window_grab {
namespace capability_test {

using capture::testing::sim_of;
using platform::desktop::SimDesktop;

int count(const SimDesktop& desk, SimDesktop::ThreadCall::Kind kind) {
  int n = 0;
  for (const auto& call : desk.thread_calls()) n += call.kind == kind;
  return n;
}

TEST(WindowCaptureProbe, EachAnswerIsAskedOnceAndKept) {
  auto desk = sim_of(R"({"windowCapture": {"present": true, "borderless": false}})");
  WindowCaptureProbe probe;
  EXPECT_TRUE(probe.supported(*desk));
  EXPECT_FALSE(probe.allowed(*desk));
  desk->fail_window_capture_probe(true);
  EXPECT_TRUE(probe.supported(*desk));
  EXPECT_FALSE(probe.allowed(*desk));
  EXPECT_EQ(count(*desk, SimDesktop::ThreadCall::Kind::join), 2);
  EXPECT_EQ(count(*desk, SimDesktop::ThreadCall::Kind::leave), 2);
  EXPECT_EQ(desk->apartment_joins_of(std::this_thread::get_id()), 0);

  WindowCaptureProbe both;
  auto open = sim_of(R"({"windowCapture": {"present": true, "borderless": true}})");
  EXPECT_TRUE(both.allowed(*open));
  EXPECT_TRUE(both.supported(*open));
}

TEST(WindowCaptureProbe, AFailedOrMissingCaptureIsFalseAndNeedsNoAccessProbe) {
  auto failing = sim_of(R"({"windowCapture": {"present": true, "borderless": true}})");
  failing->fail_window_capture_probe(true);
  WindowCaptureProbe probe;
  EXPECT_FALSE(probe.allowed(*failing));
  EXPECT_FALSE(probe.supported(*failing));

  auto missing = sim_of(R"({"windowCapture": {"present": false, "borderless": true}})");
  WindowCaptureProbe other;
  EXPECT_FALSE(other.allowed(*missing));
  EXPECT_EQ(count(*missing, SimDesktop::ThreadCall::Kind::join), 1);
}

TEST(WindowCaptureProbe, ConcurrentFirstCallersShareOneProbe) {
  auto desk = sim_of(R"({"windowCapture": {"present": true, "borderless": true}})");
  WindowCaptureProbe probe;
  std::vector<std::thread> threads;
  std::vector<int> answers(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { answers[i] = probe.supported(*desk); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers, std::vector<int>(8, 1));
  EXPECT_EQ(count(*desk, SimDesktop::ThreadCall::Kind::join), 1);
}

TEST(WindowCaptureProbe, AThreadOfAnotherApartmentStillAsksAndLeavesNothing) {
  auto desk = sim_of(R"({"windowCapture": {"present": true, "borderless": true}})");
  desk->join_other_apartment_on_this_thread();
  WindowCaptureProbe probe;
  EXPECT_TRUE(probe.supported(*desk));
  EXPECT_EQ(count(*desk, SimDesktop::ThreadCall::Kind::leave), 0);
}

}  // namespace capability_test
}  // namespace recorder::capture::window_grab

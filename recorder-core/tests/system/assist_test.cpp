#include "recorder/system/assist.hpp"

#include <gtest/gtest.h>

#include "platform/desktop/sim.hpp"
#include "neighbour_fakes.hpp"

namespace recorder::system {
namespace assist_test {

using namespace std::chrono_literals;

TEST(AssistForegroundApp, AsksOnlyForAnAppInTheTarget) {
  platform::desktop::SimDesktop desktop;
  testing_support::FakeCapture capture;
  testing_support::FakeInspection inspection;
  capture.window_process = {{7, 70}, {8, 80}};
  capture.in_target = {70};
  inspection.answer = 120ms;

  struct Case {
    const char* what;
    std::optional<platform::desktop::WindowId> foreground;
    bool asked;
  } cases[] = {
      {"no foreground window", std::nullopt, false},
      {"a window without an app", 9, false},
      {"an app outside the target", 8, false},
      {"the target's app", 7, true},
  };
  for (const auto& c : cases) {
    desktop.set_foreground(c.foreground);
    inspection.requests.clear();
    auto answer = assist_foreground_app(desktop, capture, inspection);
    using Requests = std::vector<std::pair<ProcessId, int>>;
    EXPECT_EQ(inspection.requests, c.asked ? Requests({{70, 2}}) : Requests()) << c.what;
    EXPECT_EQ(answer, c.asked ? std::optional<std::chrono::nanoseconds>(120ms) : std::nullopt) << c.what;
  }
}

TEST(AssistRegistry, AResetForgetsAllButTheClaimsAndStopStaysOff) {
  AssistRegistry registry;
  auto fill = [&] {
    registry.locked([](AssistRecord& r) {
      r.attempts.push_back({std::string(kManualAccessibility), 70, 0});
      r.applied.push_back({70, std::string(kManualAccessibility)});
      r.since.emplace_back(70, std::chrono::steady_clock::now());
      r.claims = {{80, std::string(kManualAccessibility)}};
    });
  };
  auto check = [&](std::uint64_t generation, bool off) {
    registry.locked([&](AssistRecord& r) {
      EXPECT_TRUE(r.attempts.empty());
      EXPECT_TRUE(r.applied.empty());
      EXPECT_TRUE(r.since.empty());
      // A call under way still drops its own claim.
      EXPECT_EQ(r.claims, (std::vector<AssistMark>{{80, std::string(kManualAccessibility)}}));
      EXPECT_EQ(r.generation, generation);
      EXPECT_EQ(r.off, off);
    });
  };
  fill();
  registry.reset(false);
  check(1, false);
  fill();
  registry.reset(true);
  check(2, true);
  fill();
  registry.reset(false);  // a later forget leaves it off
  check(3, true);
}

TEST(AssistRegistry, TheProcessWideOperationsResetTheOneRegistry) {
  auto generation = [] { return assist_registry().locked([](AssistRecord& r) { return r.generation; }); };
  auto before = generation();
  forget_assisted_apps();
  EXPECT_EQ(generation(), before + 1);
}

}  // namespace assist_test
}  // namespace recorder::system

// A recording of the fixture's main window on the X11 desktop with a window
// manager: the window closed from the keyboard through XTest ends the
// recording as windowClosed.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "harness.hpp"
#include "recorder/session/engine.hpp"
#include "x_client.hpp"

using recorder::capture::targets::LiveTarget;

namespace x11_recorded_window_test {

using namespace e2e::desktop;

class WindowNeighbours final : public recorder::session::SessionNeighbours {
 public:
  WindowNeighbours(std::filesystem::path root, LiveTarget target) : root_(std::move(root)), target_(target) {}
  recorder::storage::Stored<std::filesystem::path> recordings_root() override { return root_; }
  bool target_is_recorded(recorder::dispatch::AppHandle) override { return true; }
  std::optional<LiveTarget> live_target(recorder::dispatch::AppHandle) override { return target_; }

 private:
  std::filesystem::path root_;
  LiveTarget target_;
};

TEST(X11RecordedWindow, ClosingTheRecordedWindowEndsTheRecordingAsWindowClosed) {
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  (void)x11();
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  const auto window = fixture->window("main");
  ASSERT_NE(window, 0u);
  const auto pid = static_cast<std::uint32_t>(fixture->pid());

  char folder[] = "/tmp/vorsel-recorded-window.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  recorder::session::ReadinessLatch latch;
  recorder::session::register_readiness_latch_for_tests(&latch);
  recorder::session::SessionFlags flags;
  {
    recorder::session::Engine engine(
        std::make_shared<WindowNeighbours>(folder, LiveTarget{LiveTarget::Window{static_cast<std::uint32_t>(window), pid}}), flags);
    ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(engine.start({})));
    EXPECT_TRUE(eventually([&] { return x11().foreground_window() == window; }));
    // The window manager closes the active window on Alt+F4.
    for (auto [keysym, down] : {std::pair{"Alt_L", true}, {"F4", true}, {"F4", false}, {"Alt_L", false}}) {
      client.key(keysym, down);
      client.sync();
    }
    EXPECT_TRUE(fixture->wait_line("closed main"));
    EXPECT_TRUE(eventually([&] { return flags.capture_phase.load() == 2; }));
    auto lock = std::unique_lock(engine.session_lock());
    EXPECT_EQ(engine.record_for_tests().ended_because, recorder::manifest::EndReason::windowClosed);
  }
  recorder::session::register_readiness_latch_for_tests(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace x11_recorded_window_test

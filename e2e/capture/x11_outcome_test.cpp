// What a click opened, watched on the X11 desktop: real clicks on the
// fixture's buttons, the real watcher thread on the system clock, and a
// fake session that records what it is told.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "platform/clock.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/outcome/watch.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "x_client.hpp"

namespace outcome = recorder::capture::outcome;
using outcome::WindowKind;
using platform::desktop::WindowId;

namespace x11_outcome_test {

using namespace e2e::desktop;

class X11Outcome : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::desktop::uninstall_for_tests();
    ASSERT_TRUE(platform::desktop::install(platform::desktop::x11::make_x11_desktop()).ok());
    fixture_ = Fixture::start();
    ASSERT_TRUE(fixture_) << "the fixture did not start";
    ASSERT_NE(fixture_->window("main"), 0u);
    outcome::WatchServices services;
    services.attach = [this](const outcome::WatchRequest&, WindowKind kind) {
      std::lock_guard lock(mutex_);
      attached_.push_back(kind);
    };
    // Only the desktop's facts decide here.
    services.holds_menu_or_list = [](WindowId) { return false; };
    watcher_.emplace(std::move(services));
  }
  void TearDown() override {
    watcher_.reset();
    if (fixture_) fixture_->quit();
    platform::desktop::uninstall_for_tests();
  }

  // Clicks the control as the user would, with a watch for the click as
  // the recording starts it: the app's windows as they were at the press.
  // The watch begins as the button goes down: a window the desktop shows
  // when it begins counts as there before the click, and a menu that opens
  // on the press may be up before this thread runs again.
  void click_and_watch(const std::string& control) {
    auto at = fixture_->where(control);
    ASSERT_TRUE(at) << control;
    const auto windows = recorder::capture::windows::list_window_areas(platform::desktop::get());
    const int x = at->x + at->width / 2;
    const int y = at->y + at->height / 2;
    watcher_->stop();
    watcher_->start({}, x, y, platform::clock().now_ms(), static_cast<std::uint32_t>(fixture_->pid()), windows);
    client_.click(x, y);
  }

  // What was attached once the watch's span (and a margin) has passed.
  std::vector<WindowKind> attached_after_the_span() {
    std::this_thread::sleep_for(outcome::kWatchSpan + std::chrono::milliseconds(500));
    std::lock_guard lock(mutex_);
    return std::exchange(attached_, {});
  }

  std::unique_ptr<Fixture> fixture_;
  e2e::XClient client_;
  std::optional<outcome::OutcomeWatcher> watcher_;
  std::mutex mutex_;
  std::vector<WindowKind> attached_;
};

TEST_F(X11Outcome, AMenuADialogThatComesLateAndAClickThatOpensNothing) {
  // The menu first: the modal dialog would keep the main window's buttons
  // from being clicked.
  click_and_watch("menu-button");
  EXPECT_EQ(attached_after_the_span(), std::vector<WindowKind>{WindowKind::menu});
  const WindowId menu = fixture_->window("menu");
  client_.press_chord({"Escape"});
  // Closed, so that the next click reaches the main window, not the menu's grab.
  ASSERT_TRUE(eventually([&] {
    auto w = listed(platform::desktop::get().top_level_windows(), menu);
    return !w || !w->visible;
  }));

  click_and_watch("remember-check");
  EXPECT_EQ(attached_after_the_span(), std::vector<WindowKind>{});

  click_and_watch("dialog-later");
  EXPECT_EQ(attached_after_the_span(), std::vector<WindowKind>{WindowKind::dialog});
  auto ok = fixture_->where("dialog-ok");
  ASSERT_TRUE(ok);
  client_.click(ok->x + ok->width / 2, ok->y + ok->height / 2);
  EXPECT_TRUE(fixture_->wait_line("closed dialog"));
}

}  // namespace x11_outcome_test

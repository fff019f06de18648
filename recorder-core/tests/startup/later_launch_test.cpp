// What a later launch brings back when the program already runs.

#include "recorder/commands/startup/run_app.hpp"

#include "recorder/program/start_mode.hpp"
#include "windows/windows_fixture.hpp"

namespace windows_test {
namespace later_launch_test {

using Ops = std::vector<std::string>;

class LaterLaunchWithNothing : public WindowsTest {
 protected:
  void TearDown() override {
    recorder::windows::set_start_mode(recorder::windows::StartMode::normal);
    WindowsTest::TearDown();
  }
  Ops launch() {
    loop.on_loop([&] { recorder::startup::handle_second_instance(app(), {"/usr/bin/quellmark-vorsel"}, "/home/u"); });
    loop.on_loop([] {});  // the posted task has run
    return calls.lines();
  }
};

TEST_F(LaterLaunchWithNothing, ShowsHomeOrSetupWhenNoWindowIsOpen) {
  make_window("main", false);
  recorder::windows::set_start_mode(recorder::windows::StartMode::at_login);
  EXPECT_EQ(launch(), (Ops{"show_home_window"}));
  recorder::windows::set_start_mode(recorder::windows::StartMode::setup);
  EXPECT_EQ(launch(), (Ops{"show_home_window", "open_setup_window"}));
}

TEST_F(LaterLaunchWithNothing, BringsBackTheMinimizedReviewInsteadOfHome) {
  make_window("main");
  loop.on_loop([&] { ASSERT_TRUE(shell().minimize("main")); });
  EXPECT_EQ(launch(), (Ops{"cancel_armed_capture"}));
  EXPECT_FALSE(*shell().is_minimized("main"));
}

}  // namespace later_launch_test
}  // namespace windows_test

#include "recorder/system/presence.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "platform/desktop/sim.hpp"
#include "recorder/system/automation_thread.hpp"
#include "neighbour_fakes.hpp"

namespace recorder::system {
namespace presence_test {

using platform::desktop::DpiAwareness;
using platform::desktop::SimDesktop;
using Call = SimDesktop::ThreadCall;
using Kind = SimDesktop::ThreadCall::Kind;

TEST(AppPresence, TellsInstalledAppsByTheirKey) {
  auto folder = std::filesystem::temp_directory_path() / ("presence-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto program = (folder / "x.exe").string();
  std::ofstream(program) << "MZ";

  testing_support::FakeCapture capture;
  capture.installed = {{"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", "Calculator"},
                       {"org.example.Notes.desktop", "Notes"}};
  // A packaged id with a backslash is a path; so is this one, which exists.
  const auto bang_path = (folder / "a!b").string();
  std::ofstream(bang_path) << "";
  capture.installed[bang_path] = "never asked";

  struct Case {
    std::string key;
    bool present;
  } cases[] = {
      {"Shell_TrayWnd", true},
      {"shell_traywnd", false},
      {"Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", true},
      {"Uninstalled.App_8wekyb3d8bbwe!App", false},
      {"org.example.Notes.desktop", true},
      {"org.example.Gone.desktop", false},
      {"C:\\Apps\\Tool!App", false},  // tested as a path, which is not there
      {bang_path, true},
      {folder.string(), false},
      {program, true},
      {program + std::string("\0.old", 5), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app_is_present(c.key, capture), c.present) << c.key;
  std::filesystem::remove_all(folder);
}

TEST(AppPresence, AVisibleWindowIsAnAppWindowOfTheProcess) {
  testing_support::FakeInspection inspection;
  inspection.app_windows = {40, 41};
  EXPECT_TRUE(process_has_visible_window(41, "C:\\Apps\\x.exe", inspection));
  EXPECT_FALSE(process_has_visible_window(42, "C:\\Apps\\x.exe", inspection));
  EXPECT_FALSE(process_has_visible_window(40, "Shell_TrayWnd", inspection));
}

TEST(CaptureCodes, AFailureWithoutACodeIsCodeZero) {
  testing_support::FakeCapture capture;
  EXPECT_EQ(check_capture_hresult({0x887A0027u}, capture).sentence, "code " + std::to_string(0x887A0027u));
  EXPECT_EQ(check_capture_hresult({}, capture).sentence, "code 0");
  EXPECT_EQ(capture.failure_codes, (std::vector<std::uint32_t>{0x887A0027u, 0}));
}

class AutomationThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    auto desktop = std::make_unique<SimDesktop>();
    desktop_ = desktop.get();
    ASSERT_TRUE(platform::desktop::install(std::move(desktop)).ok());
  }
  void TearDown() override { platform::desktop::uninstall_for_tests(); }

  // Runs `body` on a thread of its own and answers that thread's calls.
  template <class Body>
  std::vector<Call> on_thread(Body body) {
    std::thread::id id;
    std::thread thread([&] {
      id = std::this_thread::get_id();
      body();
    });
    thread.join();
    std::vector<Call> calls;
    for (const auto& call : desktop_->thread_calls()) {
      if (call.thread == id) calls.push_back(call);
    }
    for (auto& call : calls) call.thread = {};
    return calls;
  }

  SimDesktop* desktop_ = nullptr;
};

TEST_F(AutomationThreads, SetUpOnceAndUndoneAtTheEnd) {
  auto calls = on_thread([] {
    const auto* state = ui_automation_thread_state();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->joined);
    EXPECT_EQ(state->previous_awareness, DpiAwareness::unaware);
    EXPECT_EQ(ui_automation_thread_state(), state);
  });
  EXPECT_EQ(calls, (std::vector<Call>{{{}, Kind::join, true, DpiAwareness::unaware},
                                      {{}, Kind::set_awareness, true, DpiAwareness::per_monitor_v2},
                                      {{}, Kind::leave, true, DpiAwareness::unaware},
                                      {{}, Kind::set_awareness, true, DpiAwareness::unaware}}));
}

TEST_F(AutomationThreads, AFailedJoinIsNeverLeftButTheAwarenessIsRestored) {
  auto calls = on_thread([this] {
    desktop_->join_other_apartment_on_this_thread();
    EXPECT_FALSE(ui_automation_thread_state()->joined);
  });
  EXPECT_EQ(calls, (std::vector<Call>{{{}, Kind::join, false, DpiAwareness::unaware},
                                      {{}, Kind::set_awareness, true, DpiAwareness::per_monitor_v2},
                                      {{}, Kind::set_awareness, true, DpiAwareness::unaware}}));
}

TEST_F(AutomationThreads, NoPreviousAwarenessIsNothingToRestore) {
  desktop_->refuse_awareness_changes(true);
  auto calls = on_thread([] { EXPECT_EQ(ui_automation_thread_state()->previous_awareness, std::nullopt); });
  EXPECT_EQ(calls, (std::vector<Call>{{{}, Kind::join, true, DpiAwareness::unaware},
                                      {{}, Kind::set_awareness, false, DpiAwareness::per_monitor_v2},
                                      {{}, Kind::leave, true, DpiAwareness::unaware}}));
}

// A value of the thread made before the state is destroyed after it; its
// use of the state then finds it ended and makes no new one.
struct LateUser {
  bool* found;
  ~LateUser() { *found = ui_automation_thread_state() != nullptr; }
};

TEST_F(AutomationThreads, AUseWhileTheThreadEndsMakesNoNewState) {
  bool found = true;
  auto calls = on_thread([&] {
    thread_local LateUser user{&found};
    (void)user;
    ASSERT_NE(ui_automation_thread_state(), nullptr);
  });
  EXPECT_FALSE(found);
  EXPECT_EQ(calls.size(), 4u);  // one set-up and its undoing, nothing after
}

}  // namespace presence_test
}  // namespace recorder::system

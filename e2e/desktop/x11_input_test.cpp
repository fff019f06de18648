// The X11 desktop's input hook and key state, driven through XTest as a
// user's devices would be, on a bare server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "x_client.hpp"

using platform::Status;
using platform::desktop::HookError;
using platform::desktop::InputHook;
using platform::desktop::InputHookOptions;
using platform::desktop::KeyEvent;
using platform::desktop::MouseEvent;
using platform::desktop::MouseKind;
using platform::desktop::Point;
using platform::desktop::RawEvent;
using platform::desktop::RawKind;

namespace x11_input_test {

using namespace e2e::desktop;

// What a hook heard; moves and other raw input are only counted.
struct Heard {
  std::vector<MouseEvent> clicks;
  std::vector<KeyEvent> keys;
  std::vector<RawKind> raw_presses;
  int moves = 0;
  int ticks = 0;
};

// A hook opened and run on a thread of its own, as the recorder runs it.
class RunningHook final : public platform::desktop::InputSink {
 public:
  RunningHook(platform::desktop::Desktop& desktop, InputHookOptions options) {
    std::promise<void> opened;
    thread_ = std::thread([&] {
      auto hook = desktop.open_input_hook(options);
      if (!hook) {
        refused_ = hook.error();
        opened.set_value();
        return;
      }
      hook_ = std::move(*hook);
      opened.set_value();
      Status outcome = hook_->run(*this);
      std::lock_guard lock(mutex_);
      outcome_ = outcome;
      changed_.notify_all();
    });
    opened.get_future().wait();
  }
  ~RunningHook() { stop(); }

  std::optional<HookError> refused() const { return refused_; }
  InputHook& hook() { return *hook_; }

  // Waits until what was heard satisfies `done`.
  bool wait(const std::function<bool(const Heard&)>& done, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(heard_); });
  }
  Heard heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }
  // Whether run has returned, and what it answered.
  std::optional<Status> outcome(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return outcome_.has_value(); });
    return outcome_;
  }
  // Quits from this thread, which is not the hook's, and answers run's outcome.
  std::optional<Status> stop() {
    if (hook_ && !stopped_) hook_->quit();
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }

  void on_mouse(const MouseEvent& event) override {
    record([&](Heard& h) {
      if (event.kind == MouseKind::other) {
        ++h.moves;
      } else {
        h.clicks.push_back(event);
      }
    });
  }
  void on_key(const KeyEvent& event) override { record([&](Heard& h) { h.keys.push_back(event); }); }
  void on_raw(const RawEvent& event) override {
    record([&](Heard& h) {
      if (event.kind != RawKind::other) h.raw_presses.push_back(event.kind);
    });
  }
  void on_tick() override { record([](Heard& h) { ++h.ticks; }); }

 private:
  void record(const std::function<void(Heard&)>& change) {
    std::lock_guard lock(mutex_);
    change(heard_);
    changed_.notify_all();
  }

  std::thread thread_;
  std::unique_ptr<InputHook> hook_;
  std::optional<HookError> refused_;
  bool stopped_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  Heard heard_;
  std::optional<Status> outcome_;
};

TEST(X11Input, AHookSeesClicksAtTheirPointAndTheWatchSeesThemToo) {
  e2e::XClient user;
  ASSERT_TRUE(user.connected());
  RunningHook running(x11(), {.keyboard = false, .tick = 50ms});
  ASSERT_FALSE(running.refused());
  EXPECT_FALSE(running.hook().keyboard_installed());

  user.click(210, 150, 1);
  ASSERT_TRUE(running.wait([](const Heard& h) { return h.clicks.size() >= 2; }));
  user.click(260, 170, 3);
  ASSERT_TRUE(running.wait([](const Heard& h) { return h.clicks.size() >= 4 && h.raw_presses.size() >= 2; }));
  Heard heard = running.heard();
  ASSERT_EQ(heard.clicks.size(), 4u);
  EXPECT_EQ(heard.clicks[0].kind, MouseKind::left_down);
  EXPECT_EQ(heard.clicks[0].point, (Point{210, 150}));
  EXPECT_EQ(heard.clicks[1].kind, MouseKind::left_up);
  EXPECT_EQ(heard.clicks[2].kind, MouseKind::right_down);
  EXPECT_EQ(heard.clicks[2].point, (Point{260, 170}));
  EXPECT_EQ(heard.clicks[3].kind, MouseKind::right_up);
  EXPECT_NE(heard.clicks[0].time_ms, 0u);
  EXPECT_LE(heard.clicks[0].time_ms, heard.clicks[3].time_ms);
  EXPECT_GT(heard.moves, 0);
  EXPECT_EQ(heard.raw_presses, (std::vector<RawKind>{RawKind::left_down, RawKind::right_down}));
  EXPECT_TRUE(running.wait([](const Heard& h) { return h.ticks >= 2; }));

  // Without the keyboard no key arrives: the click after the key comes in
  // order behind anything the key would have given.
  user.press_chord({"a"});
  user.click(230, 160, 1);
  ASSERT_TRUE(running.wait([](const Heard& h) { return h.clicks.size() >= 6; }));
  EXPECT_TRUE(running.heard().keys.empty());

  auto outcome = running.stop();
  ASSERT_TRUE(outcome.has_value()) << "run did not return after quit";
  EXPECT_TRUE(outcome->ok());
}

TEST(X11Input, KeysArriveAsSidedVirtualKeys) {
  e2e::XClient user;
  ASSERT_TRUE(user.connected());
  RunningHook running(x11(), {.keyboard = true});
  ASSERT_FALSE(running.refused());
  EXPECT_TRUE(running.hook().keyboard_installed());
  user.press_chord({"Control_L", "s"});
  user.press_chord({"Shift_R", "F5"});
  ASSERT_TRUE(running.wait([](const Heard& h) { return h.keys.size() >= 8; }));
  EXPECT_EQ(running.heard().keys, (std::vector<KeyEvent>{{0xA2, true},
                                                         {0x53, true},
                                                         {0x53, false},
                                                         {0xA2, false},
                                                         {0xA1, true},
                                                         {0x74, true},
                                                         {0x74, false},
                                                         {0xA1, false}}));
}

TEST(X11Input, QuitFromAnotherThreadEndsRun) {
  RunningHook running(x11(), {.keyboard = true});
  ASSERT_FALSE(running.refused());
  std::thread([&] { running.hook().quit(); }).join();
  auto outcome = running.outcome(2s);
  ASSERT_TRUE(outcome.has_value()) << "run did not return after quit";
  EXPECT_TRUE(outcome->ok());
}

TEST(X11Input, KeyHeldFollowsTheKeyboard) {
  e2e::XClient user;
  ASSERT_TRUE(user.connected());
  EXPECT_FALSE(x11().key_held(0x10));
  user.key("Shift_L", true);
  EXPECT_TRUE(eventually([] { return x11().key_held(0x10); }));
  EXPECT_TRUE(x11().key_held(0xA0));
  EXPECT_FALSE(x11().key_held(0xA1));
  EXPECT_FALSE(x11().key_held(0x11));
  user.key("Shift_L", false);
  EXPECT_TRUE(eventually([] { return !x11().key_held(0x10); }));

  user.key("Control_R", true);
  EXPECT_TRUE(eventually([] { return x11().key_held(0x11); }));
  EXPECT_TRUE(x11().key_held(0xA3));
  EXPECT_FALSE(x11().key_held(0xA2));
  user.key("Control_R", false);
  EXPECT_TRUE(eventually([] { return !x11().key_held(0x11); }));
}

// A server of the test's own, which it can end while a hook runs on it.
class PrivateServer {
 public:
  // Display numbers of its own, away from the low ones other servers on
  // the machine take; the server writes its number once it takes
  // connections, or ends when the number is in use.
  PrivateServer() {
    for (int attempt = 0; attempt < 10 && display_.empty(); ++attempt) {
      start(":" + std::to_string(900 + (::getpid() + attempt * 7) % 99));
    }
  }
  ~PrivateServer() { end(); }
  const std::string& display() const { return display_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  void start(const std::string& display) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, 2);  // its start-up notes are no test's business
      std::string fd = std::to_string(ready[1]);
      ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
               "640x480x24", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    char text[16] = {};
    ssize_t got = ::read(ready[0], text, sizeof text - 1);
    ::close(ready[0]);
    if (got > 0 && answers(display)) {
      display_ = display;
    } else {
      if (got > 0) ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // Whether the server takes a connection within a couple of seconds.
  static bool answers(const std::string& display) {
    for (int i = 0; i < 40; ++i) {
      xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
      int error = xcb_connection_has_error(c);
      xcb_disconnect(c);
      if (error == 0) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  pid_t pid_ = -1;
  std::string display_;
};

TEST(X11Input, ALostServerEndsTheHookWithAnErrorAndLeavesTheProgramRunning) {
  PrivateServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  std::string problem;
  auto desktop = platform::desktop::x11::make_x11_desktop(server.display(), &problem);
  ASSERT_TRUE(problem.empty()) << problem;
  auto displays = desktop->displays();
  ASSERT_FALSE(displays.empty());
  auto hook = std::make_unique<RunningHook>(*desktop, InputHookOptions{.keyboard = true});
  ASSERT_FALSE(hook->refused());
  ASSERT_TRUE(desktop->display_grab(displays[0].id).ok());

  server.end();
  auto outcome = hook->outcome(5s);
  ASSERT_TRUE(outcome.has_value()) << "run did not return when the server went away";
  EXPECT_FALSE(outcome->ok());
  hook.reset();

  constexpr std::uint32_t kNoDisplay = platform::desktop::kGrabNoDisplay;
  auto grab = desktop->display_grab(displays[0].id);
  ASSERT_FALSE(grab.ok());
  EXPECT_EQ(grab.error().code, kNoDisplay);
  auto window = desktop->window_grab(1);
  ASSERT_FALSE(window.ok());
  EXPECT_EQ(window.error().code, kNoDisplay);
  EXPECT_FALSE(desktop->key_held(0x10));
  auto again = desktop->open_input_hook({});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), HookError::unsupported);
}

TEST(X11Input, NoDisplayRefusesHooksAsUnsupported) {
  auto desktop = platform::desktop::x11::make_x11_desktop(std::string(":4095"));
  auto hook = desktop->open_input_hook({});
  ASSERT_FALSE(hook.ok());
  EXPECT_EQ(hook.error(), HookError::unsupported);
  EXPECT_FALSE(desktop->key_held(0x10));
}

}  // namespace x11_input_test

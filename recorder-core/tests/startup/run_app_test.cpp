// The runner: its order of start-up on the headless shell and the simulated
// desktop with a fake context, the start mode, the later launch it takes
// over, the final exit, and the two ways a context that cannot be built
// ends the process.

#include "recorder/commands/startup/run_app.hpp"

#include <fstream>
#include <thread>

#include "platform/shell/socket_single_instance.hpp"
#include "platform/system/system.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "recorder/program/setup_marker.hpp"
#include "recorder/program/start_mode.hpp"
#include "recorder/records/words/language.hpp"
#include "windows/windows_fixture.hpp"

namespace windows_test {
namespace run_app_test {

using platform::shell::HeadlessShell;
using platform::shell::WindowSpec;
using recorder::startup::AppDescription;
using recorder::windows::StartMode;
using Ops = std::vector<std::string>;

constexpr const char* kId = "io.quellmark.start-test";

// What the context saw of the process while it was built.
struct Seen {
  platform::desktop::WindowId foreground = 0;
  bool windows_existed = true;
};

class FakeContext final : public recorder::startup::AppContext {
 public:
  explicit FakeContext(Calls& calls, bool prepare_fails = false) : calls_(calls), prepare_fails_(prepare_fails) {}
  recorder::words::IdentityFields identity() const override {
    return {"Quellmark Vorsel", kId, "quellmark-vorsel", "1.5.1"};
  }
  std::optional<WindowSpec> window_spec(std::string_view label) const override { return test_row(label); }
  std::vector<WindowSpec> start_windows() const override { return {*test_row("main"), settings_row()}; }
  json::Ordered& plugin_settings() override { return plugins_; }
  std::string context_menu_script() const override { return "/* the context menu blocker */"; }
  platform::Status prepare_shell(platform::shell::Shell&) const override {
    calls_.add("prepare_shell");
    if (prepare_fails_) return platform::Error{"no display"};
    return platform::done();
  }

 private:
  static WindowSpec settings_row() {
    WindowSpec window_spec;
    window_spec.label = "settings";
    window_spec.url = "settings.html";
    window_spec.visible = false;
    return window_spec;
  }
  Calls& calls_;
  bool prepare_fails_;
  json::Ordered plugins_ = {{"updater", {{"endpoints", {"https://updates.example/latest.json"}}}}};
};

struct Events final : recorder::startup::AppEvents {
  Calls& calls;
  std::atomic<bool> set_up{false};
  explicit Events(Calls& c) : calls(c) {}
  void opened_with(const std::vector<std::string>& arguments) override {
    calls.add("opened_with " + std::to_string(arguments.size()));
  }
  bool second_launch(AppHandle, const std::vector<std::string>& arguments, const std::string& cwd) override {
    calls.add("second_launch " + arguments.back() + " " + cwd);
    return true;
  }
  void after_setup(AppHandle) override {
    calls.add("after_setup");
    set_up = true;
  }
};

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    TestHooks::get().reset(&calls);
    TestHooks::get().events = events;
    recorder::windows::reset_window_registry_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = (folder.path() / "data").string();
    system->roaming_home = (folder.path() / "roaming").string();
    system_ = system.get();
    platform::system::uninstall_for_tests();
    ASSERT_TRUE(platform::system::install(std::move(system)));
    auto desktop = platform::desktop::SimDesktop::from_scenario_text(
        R"({"windows": [{"id": 7, "class": "Notepad", "process": 40}], "processes": [{"pid": 40}], "foreground": 7})");
    ASSERT_TRUE(desktop) << desktop.error().message;
    platform::desktop::uninstall_for_tests();
    ASSERT_TRUE(platform::desktop::install(std::move(desktop).value()));
    auto made = std::make_unique<HeadlessShell>(HeadlessShell::Options{(folder.path() / "run").string()});
    std::filesystem::create_directories(folder.path() / "run");
    std::filesystem::permissions(folder.path() / "run", std::filesystem::perms::owner_all);
    shell = made.get();
    platform::shell::uninstall_for_tests();
    ASSERT_TRUE(platform::shell::install(std::move(made)));
  }
  void TearDown() override {
    if (runner.joinable()) {
      shell->post([this] { shell->quit(0); });
      runner.join();
    }
    platform::shell::uninstall_for_tests();
    platform::desktop::uninstall_for_tests();
    platform::system::uninstall_for_tests();
    recorder::startup::install_program({});
    TestHooks::get().reset(nullptr);
  }

  AppDescription description(std::vector<std::string> arguments) {
    AppDescription d;
    d.make_context = [this]() -> std::unique_ptr<recorder::startup::AppContext> {
      seen.foreground = recorder::startup::foreground_at_start();
      seen.windows_existed = !shell->window_labels().empty();
      return std::make_unique<FakeContext>(calls);
    };
    d.hooks.window_labels = {"somewhere-else"};  // dropped: the test's record came first
    d.arguments = std::move(arguments);
    d.owners.session = &session;
    d.owners.updates = &updates;
    d.owners.capture = &capture;
    d.owners.windows = &windows;
    d.runtime = &runtime;
    auto responder = [](platform::shell::SchemeRequest, platform::shell::SchemeResponder r) { r.respond({}); };
    d.schemes = {responder, responder, responder};
    return d;
  }
  // Runs the program on a thread of its own, as its main thread, until set-up is done.
  void start(AppDescription d) {
    runner = std::thread([this, d = std::move(d)]() mutable { code = recorder::startup::run_app(std::move(d)); });
    ASSERT_TRUE(testkit::wait_until([&] { return events->set_up.load(); }));
  }
  int stop() {
    shell->post([this] { shell->quit(0); });
    runner.join();
    return code;
  }
  std::vector<std::string> scheme_order() {
    std::vector<std::string> schemes;
    for (const auto& line : shell->operations()) {
      if (line.rfind("scheme ", 0) == 0) schemes.push_back(line.substr(7));
    }
    return schemes;
  }

  testkit::TempFolder folder;
  Calls calls;
  std::shared_ptr<Events> events = std::make_shared<Events>(calls);
  Session session{calls};
  Updates updates{calls};
  Capture capture{calls};
  Windows windows{calls};
  platform::Runtime runtime{platform::Runtime::Sizes{1, 2}};
  HeadlessShell* shell = nullptr;
  platform::system::MemorySystem* system_ = nullptr;
  Seen seen;
  std::thread runner;
  int code = -1;
};

TEST_F(StartUp, BringsTheProgramUpInItsOrderAndSettlesTheSessionAtTheEnd) {
  TestHooks::get().extend_builder = [](platform::shell::Shell& s) {
    s.register_scheme("qmlib", [](platform::shell::SchemeRequest, platform::shell::SchemeResponder r) { r.respond({}); });
  };
  start(description({"/usr/bin/quellmark-vorsel", "--at-login"}));
  EXPECT_EQ(seen.foreground, 7u) << "the foreground window, recorded first";
  EXPECT_FALSE(seen.windows_existed);

  const auto scripts = shell->init_scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "/* the context menu blocker */");
  EXPECT_NE(scripts[1].find("__QUELLMARK_LANGUAGE__"), std::string::npos) << "then the language";
  EXPECT_EQ(scheme_order(), (Ops{"qmlib", "qmframe", "razezuv", "qmrun"}));
  EXPECT_EQ(shell->updater().endpoint(), "https://updates.example/latest.json");
  EXPECT_EQ(recorder::windows::start_mode(), StartMode::at_login);
  for (const char* label : {"main", "settings", "home"}) EXPECT_FALSE(*shell->is_visible(label)) << label;
  EXPECT_EQ(recorder::startup::app_hooks_record().window_labels, (Ops{"library", "viewer"}))
      << "a second description's hooks are dropped";

  // The command handler and the later launch's callback are in place.
  auto answer = shell->invoke("main", "no_such_command");
  EXPECT_EQ(std::get<json::Value>(testkit::wait_answer(answer).body), json::Value("Command no_such_command not found"));
  platform::shell::SocketSingleInstance later([](platform::shell::MainTask) { return true; },
                                              (folder.path() / "run").string());
  auto role = later.claim(kId, {"/usr/bin/quellmark-vorsel", "guide.qmf"}, "/home/someone");
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, platform::shell::SingleInstance::Role::HandedOver);
  EXPECT_TRUE(testkit::wait_until([&] {
    const auto lines = calls.lines();
    return std::find(lines.begin(), lines.end(), "second_launch guide.qmf /home/someone") != lines.end();
  }));

  EXPECT_EQ(stop(), 0);
  auto lines = calls.lines();
  std::erase(lines, "second_launch guide.qmf /home/someone");
  EXPECT_EQ(lines, (Ops{"start_crash_reports on", "opened_with 2", "prepare_shell", "present_at_start 2",
                        "after_setup", "start_update_schedule", "finish_at_exit"}));
}

TEST_F(StartUp, ARestartEndsThroughTheFinalExitOnce) {
  start(description({"/usr/bin/quellmark-vorsel", "--at-login"}));
  recorder::words::restart_process({"/usr/bin/quellmark-vorsel", "--at-login"});
  runner.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(system_->started, (std::vector<std::vector<std::string>>{{"/usr/bin/quellmark-vorsel"}}));
  const auto lines = calls.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "finish_at_exit"), 1);
  EXPECT_EQ(lines.back(), "finish_at_exit");
}

TEST_F(StartUp, SetupWinsOverALoginStart) {
  recorder::startup::mark_setup_under_way(kId);
  start(description({"/usr/bin/quellmark-vorsel", "--at-login"}));
  EXPECT_EQ(recorder::windows::start_mode(), StartMode::setup);
  const auto lines = calls.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "present_at_start 0"), lines.end());
  EXPECT_TRUE(recorder::startup::setup_under_way(kId)) << "the marker stays";
}

TEST_F(StartUp, CrashReportsStayOffForAPreferencesFileThatDoesNotRead) {
  std::filesystem::create_directories(folder.path() / "roaming" / kId);
  std::ofstream(folder.path() / "roaming" / kId / "preferences.json") << R"({"reportsOff": tru)";
  start(description({"/usr/bin/quellmark-vorsel"}));
  EXPECT_EQ(calls.lines().front(), "start_crash_reports off");
  EXPECT_EQ(recorder::windows::start_mode(), StartMode::normal);
}

TEST_F(StartUp, AShellThatCannotBeBuiltEndsTheStartWithASentence) {
  auto d = description({"/usr/bin/quellmark-vorsel"});
  d.make_context = [this] { return std::make_unique<FakeContext>(calls, true); };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(recorder::startup::run_app(std::move(d)), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Quellmark Vorsel could not be built: no display\n");
  EXPECT_TRUE(shell->window_labels().empty());
}

// After the context failed: which windows exist when the process ends.
void say_windows_at_exit() {
  std::fprintf(stderr, "windows at exit: %zu\n", platform::shell::get().window_labels().size());
}

TEST_F(StartUp, AContextThatThrowsEndsTheProcessWith101AndNoWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto d = description({"/usr/bin/quellmark-vorsel"});
  d.make_context = []() -> std::unique_ptr<recorder::startup::AppContext> {
    throw std::runtime_error("a table did not parse");
  };
  EXPECT_EXIT(
      {
        std::at_quick_exit(say_windows_at_exit);
        (void)recorder::startup::run_app(std::move(d));
      },
      ::testing::ExitedWithCode(101),
      "^The generated application context panicked during creation: a table did not parse\nwindows at exit: 0\n$");
}

TEST_F(StartUp, AContextThreadThatCannotStartStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::threads::fail_next_thread_starts_for_tests(1);
        (void)recorder::startup::build_context_on_big_stack([] { return std::unique_ptr<recorder::startup::AppContext>(); });
      },
      ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack\n$");
}

TEST(StartMode, SetupWinsThenTheLoginStart) {
  struct Row {
    bool marker, ready, at_login;
    StartMode mode;
  };
  for (const Row& row : {Row{false, true, false, StartMode::normal}, Row{false, true, true, StartMode::at_login},
                         Row{true, true, false, StartMode::setup}, Row{true, true, true, StartMode::setup},
                         Row{false, false, false, StartMode::setup}, Row{false, false, true, StartMode::setup},
                         Row{true, false, true, StartMode::setup}}) {
    EXPECT_EQ(recorder::windows::decide_start_mode(row.marker, row.ready, row.at_login), row.mode)
        << row.marker << row.ready << row.at_login;
  }
  // A byte of 3 or more reads as setup.
  for (std::uint8_t byte : {3, 200, 255}) {
    recorder::windows::store_start_mode_byte_for_tests(byte);
    EXPECT_EQ(recorder::windows::start_mode(), StartMode::setup) << int(byte);
  }
  recorder::windows::set_start_mode(StartMode::normal);
  EXPECT_EQ(recorder::windows::start_mode(), StartMode::normal);
}

TEST(AtLoginArgument, CountsOnlyTheWholeArgumentAfterTheProgram) {
  using recorder::startup::has_at_login_arg;
  EXPECT_TRUE(has_at_login_arg({"quellmark-vorsel", "a.qmf", "--at-login"}));
  EXPECT_FALSE(has_at_login_arg({"--at-login"})) << "the program itself";
  EXPECT_FALSE(has_at_login_arg({"quellmark-vorsel", "--at-login=1"}));
  EXPECT_FALSE(has_at_login_arg({"quellmark-vorsel", "--AT-LOGIN"}));
  EXPECT_FALSE(has_at_login_arg({"quellmark-vorsel", " --at-login"}));
  EXPECT_FALSE(has_at_login_arg({}));
}

}  // namespace run_app_test
}  // namespace windows_test

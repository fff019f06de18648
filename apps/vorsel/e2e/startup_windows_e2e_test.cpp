// The program's start-up on the GTK shell with the program's own hooks,
// fake library and files owners and a fake recording: a guide file on the
// command line brings up the Library window once the recording has ended,
// and the review window's close button leaves its window unmapped but
// alive, to be mapped again by `open_review`. The run is a process of its
// own (this program run again with one test), as a start is once per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "own_process.hpp"
#include "page_call.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/session/tray/tray.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/launch.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace startup_windows_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_STARTUP_WINDOWS_RUN";

struct Session final : recorder::session::Service {
  std::atomic<bool> recording{true};
  recorder::session::Activity activity() const override { return {false, recording.load(), false}; }
};

struct Library final : vorsel::library::Service {
  std::vector<vorsel::library::TurnedOnLibrary> turned_on_libraries(AppHandle) override { return {}; }
  // As the library's owner does: the Library window, told what was read.
  void emit_library_import(AppHandle app) override {
    (void)recorder::windows::open_window_by_label(app, "library");
    (void)app.shell->emit_to("library", "library://import", nullptr);
  }
};

struct Files final : vorsel::files::Service {
  vorsel::files::OpenedRead read_import_file(AppHandle, const std::string& path,
                                                   const std::vector<vorsel::library::TurnedOnLibrary>&) override {
    std::lock_guard lock(mutex);
    read_paths.push_back(path);
    return {json::Value{{"kind", "read"}, {"view", {{"file", path}, {"guides", json::Value::array()}}}}, std::nullopt};
  }
  std::mutex mutex;
  std::vector<std::string> read_paths;
};

// Whether the window is mapped on the X server, as GDK heard it.
bool mapped(Shell& shell, const std::string& label) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window && gdk_window_is_viewable(gdk_window);
}

using vorsel::e2e::PageCall;
using vorsel::e2e::Script;

// The run itself; skipped when run alone.
TEST(StartUpWindowsEndToEnd, OneRun) {
  const char* guide = std::getenv(kStep);
  if (!guide) GTEST_SKIP() << "a step of StartUpWindowsEndToEnd.ALaunchFileAndTheReviewWindowsClose";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  auto installed = vorsel::e2e::install_bare_program_shell();
  ASSERT_TRUE(installed) << installed.error().message;
  Shell& shell = platform::shell::get();

  static Session session;
  static Library library;
  static Files files;
  vorsel::launch::Owners owners;
  owners.session = &session;
  owners.library = &library;
  owners.files = &files;
  static vorsel::launch::Launches launches(owners);

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel", guide});
  description.hooks.events = std::shared_ptr<recorder::startup::AppEvents>(&launches, [](auto*) {});
  description.owners.session = &session;

  Script script;
  const AppHandle app{&shell};
  const auto set_up_at = std::make_shared<std::chrono::steady_clock::time_point>();
  script.then("the start windows are made", [&] {
    if (!shell.has_window("main") || !shell.has_window("home")) return false;
    *set_up_at = std::chrono::steady_clock::now();
    return true;
  });
  script.then("a second with the recording on, and no Library", [&] {
    if (shell.has_window("library")) ADD_FAILURE() << "the Library came up during the recording";
    if (std::chrono::steady_clock::now() - *set_up_at < 1500ms) return false;
    session.recording = false;
    return true;
  });
  script.then("the Library is mapped once the recording ended", [&] { return mapped(shell, "library"); });
  // The page reads what was opened itself and shows it in its import dialog.
  std::string import_title;
  bool asked_title = false;
  script.then("the Library page shows what was opened", [&] {
    if (!asked_title) {
      asked_title = true;
      platform::shell::gtk::testing::evaluate(
          shell, "library",
          "const t = document.getElementById('library-import-title'); return t ? t.textContent : null;",
          [&](platform::Result<std::string> answer) {
            if (answer && *answer != "null") import_title = *answer;
            else asked_title = false;
          });
    }
    return !import_title.empty();
  });
  script.then("the review window is shown", [&] {
    recorder::windows::show_main_window(app);
    return true;
  });
  script.then("the review window is mapped", [&] { return mapped(shell, "main"); });
  script.then("its close button is pressed", [&] {
    EXPECT_TRUE(platform::shell::gtk::testing::request_close(shell, "main"));
    return true;
  });
  script.then("the review window is unmapped but alive", [&] {
    return shell.has_window("main") && !mapped(shell, "main") && gtk_widget_get_window(GTK_WIDGET(
        platform::shell::gtk::testing::gtk_window_of(shell, "main"))) != nullptr;
  });
  PageCall review("library", "open_review");
  script.then("open_review from the Library page", [&] { return review.answered(shell); });
  script.then("the review window is mapped again", [&] { return mapped(shell, "main"); });
  // Xvfb has no tray host: a later launch is the one way back to Home.
  script.then("a later launch while the review window is open", [&] {
    EXPECT_TRUE(recorder::tray::tray_without_host());
    recorder::startup::handle_second_instance(app, {"/usr/bin/quellmark-vorsel"}, "/tmp");
    return true;
  });
  script.then("Home comes up and the review window stays", [&] { return mapped(shell, "home") && mapped(shell, "main"); });
  script.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(files.read_paths, std::vector<std::string>{guide});
  EXPECT_FALSE(import_title.empty());

  EXPECT_EQ(review.result(), "\"null\"");
  EXPECT_TRUE(recorder::windows::hidden_windows().empty());
}

TEST(StartUpWindowsEndToEnd, ALaunchFileAndTheReviewWindowsClose) {
  if (std::getenv(kStep)) GTEST_SKIP();
  char folder[] = "/tmp/vorsel-startup-windows.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const std::string guide = std::string(folder) + "/Onboarding.QMF";
  const int status = vorsel::e2e::run_in_own_process("StartUpWindowsEndToEnd.OneRun", [&] {
    setenv(kStep, guide.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder, 1);
  });
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  EXPECT_EQ(status, 0);
}

}  // namespace startup_windows_e2e_test

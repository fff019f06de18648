// What a whole recording leaves on the user's disk: the real program on the
// GTK shell and the X11 desktop, in fresh home, XDG and temporary folders,
// with the real capture pipeline and text recogniser, records clicks on the
// screen, stops into review and quits. Every file then found under those
// folders must lie inside one of the program's own folders. The run is a
// process of its own (this program run again with one test), started
// without any ORT_* variable, so that only the program's own start keeps
// the recogniser's runtime from writing its device id and event store.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script.hpp"
#include "page_call.hpp"
#include "x11_program.hpp"
#include "platform/gtk/testing.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

using platform::shell::Shell;

namespace footprint_e2e_test {

using namespace std::chrono_literals;

using vorsel::e2e::step_files_under;
using vorsel::e2e::xtest_click;

constexpr const char* kStep = "VORSEL_FOOTPRINT_RUN";

// The folders the run is given, each under the run's user folder.
const std::vector<std::pair<const char*, const char*>> kFolders = {
    {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
    {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},  {"XDG_RUNTIME_DIR", "run"},
    {"TMPDIR", "tmp"}};

bool mapped(Shell& shell, const std::string& label) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window && gdk_window_is_viewable(gdk_window);
}

// Whether the process has the recogniser's runtime mapped.
bool runtime_loaded() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/libonnxruntime.so.1") != std::string::npos;
}

// The run itself; skipped when run alone.
TEST(FootprintEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of FootprintEndToEnd.ARecordingLeavesNothingOutsideItsFolders";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");

  vorsel::e2e::Script script;
  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall stop("overlay", "stop_session");
  script.then("set-up made the panels and the review window", [&] {
    return shell.has_window("home") && shell.has_window("overlay") && shell.has_window("main");
  });
  vorsel::e2e::start_from_home(script, shell, start);
  // A click now and then until a step is written: on a busy machine one can
  // be dropped, and the user would click again.
  int clicks = 0;
  auto last_click = std::chrono::steady_clock::now() - 10s;
  script.then("a click becomes a step file", [&] {
    if (step_files_under(data) >= 1) return true;
    if (clicks < 5 && std::chrono::steady_clock::now() - last_click > 3s) {
      xtest_click(300 + 40 * clicks, 300);
      ++clicks;
      last_click = std::chrono::steady_clock::now();
    }
    return false;
  });
  script.then("the recogniser's runtime is loaded", runtime_loaded);
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.then("review opens", [&] { return mapped(shell, "main"); });
  script.start(shell, 120s);

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "") << "start " << (start.answered(shell) ? start.result() : "none") << ", "
                               << step_files_under(data) << " step files, " << clicks << " clicks";
  EXPECT_EQ(code, 0);
}

TEST(FootprintEndToEnd, ARecordingLeavesNothingOutsideItsFolders) {
  if (std::getenv(kStep)) GTEST_SKIP();
  std::string root = "/tmp/vorsel-footprint.XXXXXX";
  ASSERT_TRUE(::mkdtemp(root.data()));
  const std::filesystem::path user = std::filesystem::path(root) / "user";
  for (const auto& [name, sub] : kFolders) {
    std::filesystem::create_directories(user / sub);
    std::filesystem::permissions(user / sub, std::filesystem::perms::owner_all);
  }
  const int status = vorsel::e2e::run_in_own_process("FootprintEndToEnd.OneRun", [&] {
    setenv(kStep, "1", 1);
    for (const auto& [name, sub] : kFolders) setenv(name, (user / sub).c_str(), 1);
    for (const char* name : {"ORT_DISABLE_TELEMETRY", "ORT_TELEMETRY_DISABLED"}) unsetenv(name);
  });
  EXPECT_EQ(status, 0);

  // The program's own: a folder named by its identifier under each XDG
  // folder, and in the runtime folder its single-instance lock and socket
  // beside it. And dconf's one file for the whole session in the runtime
  // folder, which GTK's settings open in every program of the session.
  const std::string own(vorsel::kIdentifier);
  std::vector<std::string> outside;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(user)) {
    const auto relative = std::filesystem::relative(entry.path(), user);
    const std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
    if (parts.size() == 1) continue;  // a folder given to the run
    if (parts[0] != "home" && parts[1] == own) continue;
    // The socket is named for the data folder whose primary it reaches.
    if (parts[0] == "run" && parts.size() == 2 &&
        (parts[1].string().rfind(own + ".", 0) == 0 || parts[1].string().rfind(own + "-", 0) == 0)) {
      continue;
    }
    if (relative == std::filesystem::path("run/dconf/user")) continue;
    if (!entry.is_directory()) outside.push_back(relative.string());
  }
  EXPECT_EQ(outside, std::vector<std::string>{});
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace footprint_e2e_test

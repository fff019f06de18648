// A recording whose process is killed comes back at the next start: one
// process records three WebP captures, waits until the manifest holds them
// and kills itself; a fresh process starts the program on the GTK shell,
// and once its start windows exist the recording waits stopped in review,
// ended as interrupted, with no review window shown. Each is a process of
// its own (this program run again with one test).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "own_process.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/engine.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"

using platform::shell::Shell;

namespace recovery_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_RECOVERY_STEP";

std::string picture(std::uint8_t shade) {
  std::vector<std::uint8_t> rgba(64 * 48 * 4, shade);
  return recorder::tables::encode_webp_at(rgba, 64, 48, 90).value();
}

// The steps of the one manifest under the folder of recordings.
std::size_t steps_on_disk() {
  auto root = recorder::storage::sessions_dir();
  if (!root) return 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(*root, ec)) {
    std::ifstream in(entry.path() / "manifest.json");
    std::stringstream text;
    text << in.rdbuf();
    auto read = recorder::manifest::read_stored_manifest(text.str());
    if (auto* stored = std::get_if<recorder::manifest::StoredManifest>(&read)) return stored->manifest.steps.size();
  }
  return 0;
}

bool mapped(Shell& shell, const std::string& label) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window && gdk_window_is_viewable(gdk_window);
}

TEST(RecoveryEndToEnd, RecordThenDie) {
  const char* step = std::getenv(kStep);
  if (!step || std::string(step) != "record") GTEST_SKIP() << "a step of RecoveryEndToEnd.AKilledRecordingComesBack";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  recorder::session::register_readiness_latch();
  auto& engine = recorder::session::session_service();
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(engine.start({})));
  for (std::uint8_t i = 0; i < 3; ++i) {
    recorder::storage::GuideStep capture;
    capture.wording.title = "Click " + std::to_string(i);
    capture.wording.verb = recorder::records::Verb::click;
    capture.redactions = std::vector<recorder::records::Mark>{};
    capture.click = {10.0 * i, 20};
    capture.capturedAt = 1'800'000'000'000 + i;
    capture.pixelWidth = 64;
    capture.pixelHeight = 48;
    engine.take_captured_step({}, capture, picture(static_cast<std::uint8_t>(40 * i)));
  }
  for (int i = 0; i < 500 && steps_on_disk() < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(steps_on_disk(), 3u);
  ::raise(SIGKILL);
}

TEST(RecoveryEndToEnd, StartAgain) {
  const char* step = std::getenv(kStep);
  if (!step || std::string(step) != "start") GTEST_SKIP() << "a step of RecoveryEndToEnd.AKilledRecordingComesBack";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  auto installed = vorsel::e2e::install_bare_program_shell();
  ASSERT_TRUE(installed) << installed.error().message;
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  vorsel::e2e::Script script;
  json::Value view;
  script.then("the start windows are made", [&] { return shell.has_window("main") && shell.has_window("home"); });
  script.then("the recording waits stopped", [&] {
    view = recorder::session::session_service().build_session_view();
    return view["state"]["phase"] == "stopped";
  });
  script.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(view["state"]["stepCount"], 3) << view.dump();
  EXPECT_EQ(view["endedBecause"], "interrupted") << view.dump();
  EXPECT_FALSE(mapped(shell, "main")) << "no review window at the start";
}

TEST(RecoveryEndToEnd, AKilledRecordingComesBack) {
  if (std::getenv(kStep)) GTEST_SKIP();
  char folder[] = "/tmp/vorsel-recovery.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  auto step = [&](const char* which) {
    return vorsel::e2e::run_in_own_process(std::string("RecoveryEndToEnd.") + which, [&] {
      setenv(kStep, std::string(which) == "RecordThenDie" ? "record" : "start", 1);
      setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", folder, 1);
    });
  };
  // Killed: it never exits by itself.
  EXPECT_EQ(step("RecordThenDie"), 128);
  EXPECT_EQ(step("StartAgain"), 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace recovery_e2e_test

// The Software Update window in the program's own shell, over a scripted
// updater and a test address: "Check for updates" in Settings shows the
// check, then the window opens on the found version and its notes at its
// taller size; "Later" hides it; "Install and restart" shows the download's
// progress and then why the install failed. The start is a process of its
// own, as a shell, its language and its access check are settled once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/runtime.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "recorder/program/program.hpp"
#include "recorder/session/windows/fan_out.hpp"
#include "recorder/settings/store.hpp"
#include "script.hpp"
#include "settings_steps.hpp"
#include "update_steps.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/update_wiring.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/settings_sections.hpp"
#include "vorsel/update/update_service.hpp"

namespace update_window_e2e_test {

using namespace std::chrono_literals;
using namespace platform::shell;
using namespace vorsel::update;
using json::Value;
using vorsel::e2e::click_tab;
using vorsel::e2e::parsed;

constexpr const char* kStep = "VORSEL_UPDATE_WINDOW_RUN";

// Finds 2.0 with notes; its download comes in slowly enough to be seen, and
// its signature does not hold.
struct ScriptedUpdater final : vorsel::update::Updater {
  CheckAnswer check(CheckOrigin) override {
    return CheckAnswer{CheckAnswer::Kind::found, FoundUpdate{"2.0", "Faster saving.", nullptr}};
  }
  DownloadAnswer download(const FoundUpdate&, const OnChunk& on_chunk) override {
    for (int i = 0; i < 20; ++i) {
      on_chunk(1024, 20 * 1024);
      std::this_thread::sleep_for(100ms);
    }
    return DownloadAnswer{Package{{1, 2, 3}, nullptr}, std::nullopt};
  }
  bool verify(const Package&, const FoundUpdate&) override { return false; }
  InstallAnswer install(Package, const FoundUpdate&) override { return {}; }
};

using Script = vorsel::e2e::UpdateScript;
using vorsel::e2e::click_once;

TEST(UpdateWindowEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of UpdateWindowEndToEnd.CheckOfferLaterAndAFailedInstall";
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  const std::string problem = vorsel::e2e::start_program_windows(context);
  ASSERT_EQ(problem, "");
  Shell& shell = get();
  set_manifest_address_for_tests(std::string("https://downloads.example.com/vorsel/update.json"));
  vorsel::dispatch::program_update_service().set_updater(std::make_shared<ScriptedUpdater>());
  const recorder::dispatch::AppHandle app{&shell};

  const std::string status_line = R"JS(
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent.endsWith('Check for updates'));
    const line = b && b.closest('.qm-setting') && b.closest('.qm-setting').querySelector('.qm-setting__sub');
    return line ? line.textContent : null;
  )JS";
  const std::string window_view = R"JS(
    const h = document.querySelector('.qm-update__heading');
    if (!h) return null;
    const notes = document.querySelector('.qm-update__notes');
    const line = document.querySelector('.qm-update__line');
    return { heading: h.textContent, line: line ? line.textContent : null, notes: notes ? notes.textContent : null,
             buttons: [...document.querySelectorAll('button')].map((b) => b.textContent) };
  )JS";
  std::optional<double> height;
  Value offered;
  std::string progress_seen;
  Value failed;

  Script script;
  script.then("general", "settings", click_tab("general"), [](const std::string& a) { return a == "true"; });
  script.then("Check for updates", "settings", click_once("Check for updates"),
              [](const std::string& a) { return a == "true"; });
  script.then("the check shows", "settings", status_line,
              [](const std::string& a) { return a == "\"Checking for updates…\""; });
  script.then_native("the update window opens at its taller size", [&] {
    auto visible = shell.is_visible("update");
    auto g = shell.geometry("update");
    if (!visible || !*visible || !g) return false;
    height = g->height;
    return g->height == kUpdateWindowHeightWithNotes;
  });
  script.then("the offer", "update", window_view, [&](const std::string& a) {
    offered = parsed(a);
    return offered.is_object() && offered["buttons"].size() == 2;
  });
  script.then("Later", "update", click_once("Later"), [](const std::string& a) { return a == "true"; });
  script.then_native("the window hides", [&] {
    auto visible = shell.is_visible("update");
    return visible && !*visible;
  });
  script.then_native("shown again", [&] {
    vorsel::dispatch::program_update_service().open_update_window(app);
    return true;
  });
  script.then("Install and restart", "update", click_once("Install and restart"),
              [](const std::string& a) { return a == "true"; });
  script.then("the progress", "update", R"JS(
    const bar = document.querySelector('[role=progressbar]');
    return bar ? bar.getAttribute('aria-valuenow') : null;
  )JS",
              [&](const std::string& a) {
                progress_seen = a;
                return a != "null" && a != "\"0\"";
              });
  script.then("the failure", "update", window_view, [&](const std::string& a) {
    failed = parsed(a);
    return failed.is_object() && !failed["line"].is_null();
  });

  int code = shell.run([&] {
    vorsel::create_start_windows(shell, context);
    vorsel::settings_service().open_settings_at(app, "general");
    script.start(shell);
  });
  ASSERT_EQ(code, 0) << script.failed;

  EXPECT_EQ(height, kUpdateWindowHeightWithNotes);
  EXPECT_EQ(offered, Value::parse(R"({"heading":"A new version of Quellmark Vorsel is available",)"
                                  R"("line":"Quellmark Vorsel 2.0 is available. You have 1.5.1.",)"
                                  R"("notes":"Faster saving.","buttons":["Later","Install and restart"]})"))
      << offered.dump();
  EXPECT_EQ(failed, Value::parse(R"({"heading":"Quellmark Vorsel could not install the update.",)"
                                 R"("line":"The download could not be verified.","notes":null,)"
                                 R"("buttons":["Later","Try again"]})"))
      << failed.dump();
}

TEST(UpdateWindowEndToEnd, CheckOfferLaterAndAFailedInstall) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_settings_in_own_process("UpdateWindowEndToEnd.OneRun", kStep, R"({"language":"en"})"), 0);
}

}  // namespace update_window_e2e_test

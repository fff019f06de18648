// The tray, first-run setup and the record shortcut of the real program on
// the GTK shell and the X11 desktop under Xvfb: with the setup marker
// present the setup window opens and its "Finish" removes the marker; the
// indicator's menu offers "Start recording", its record item counts a
// recording down and, once it runs, finishes it; its record-again item
// starts another, and the record shortcut pressed through XTest
// (Ctrl+Alt+Shift+R) finishes that one through the shell's key grab. The
// run is a process of its own, as a start is once per process.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gtk/testing.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/setup_marker.hpp"
#include "recorder/session/tray/shortcuts.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"
#include "x_client.hpp"

using platform::shell::Shell;

namespace tray_setup_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_TRAY_SETUP_RUN";
namespace testing_shell = platform::shell::gtk::testing;

std::string phase_now() {
  std::string phase = "none";
  (void)recorder::startup::call_owner(recorder::startup::program().owners.session,
                                      [&](recorder::session::Service& s) {
                                        const auto view = s.build_session_view();
                                        phase = view.at("state").value("phase", std::string("none"));
                                      });
  return phase;
}

std::string menu_text(Shell& shell, const std::string& id) {
  for (const auto& item : testing_shell::tray_menu(shell)) {
    if (item.id == id) return item.text;
  }
  return {};
}

// The run itself; skipped when run alone.
TEST(TraySetupEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of TraySetupEndToEnd.SetupTheTrayAndTheShortcutWork";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  recorder::startup::mark_setup_under_way(vorsel::kIdentifier);
  ASSERT_TRUE(recorder::startup::setup_under_way(vorsel::kIdentifier));

  std::atomic<bool> counted_down{false};
  shell.add_event_listener("session://countdown", [&](const json::Value&) { counted_down = true; });
  std::string finish_answer;
  bool clicked = false;

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  vorsel::e2e::Script script;
  script.then("the setup window is shown and the marker stays", [&] {
    auto shown = shell.is_visible("setup");
    return shown && *shown && recorder::startup::setup_under_way(vorsel::kIdentifier);
  });
  script.then("the tray's menu offers to start a recording", [&] {
    return menu_text(shell, "quellmark.record").starts_with("Start recording");
  });
  script.then("the setup page's Finish is chosen", [&] {
    if (!clicked) {
      testing_shell::evaluate(shell, "setup",
                              "const b = [...document.querySelectorAll('button')].find((b) => b.textContent === "
                              "'Finish'); if (!b) return false; b.click(); return true;",
                              [&](platform::Result<std::string> answer) {
                                finish_answer = answer ? *answer : answer.error().message;
                                clicked = answer && *answer == "true";
                              });
    }
    return clicked;
  });
  script.then("setup is finished: the marker is gone and the window hidden", [&] {
    auto shown = shell.is_visible("setup");
    return !recorder::startup::setup_under_way(vorsel::kIdentifier) && shown && !*shown;
  });
  script.then("the tray's record item is chosen", [&] { return testing_shell::activate_tray_item(shell, "quellmark.record"); });
  script.then("the recording counts down", [&] { return counted_down.load(); });
  script.then("the recording runs", [&] { return phase_now() == "recording"; });
  script.then("the menu offers to finish it", [&] { return menu_text(shell, "quellmark.record").starts_with("Finish recording"); });
  script.then("the tray's record item stops it", [&] { return testing_shell::activate_tray_item(shell, "quellmark.record"); });
  script.then("the recording stops", [&] { return phase_now() == "stopped"; });
  script.then("the menu offers to record again", [&] {
    counted_down = false;
    return testing_shell::activate_tray_item(shell, "quellmark.record-again");
  });
  script.then("the second recording counts down", [&] { return counted_down.load(); });
  script.then("the second recording runs", [&] { return phase_now() == "recording"; });
  e2e::XClient keyboard;
  script.then("the record shortcut is held by the shell", [&] {
    const auto texts = recorder::tray::shortcut_texts();
    return texts.record.keys == "Ctrl+Alt+Shift+R" && texts.record.registered;
  });
  script.then("Ctrl+Alt+Shift+R is pressed", [&] {
    keyboard.press_chord({"Control_L", "Alt_L", "Shift_L", "r"});
    return true;
  });
  script.then("the shortcut stops the second recording", [&] { return phase_now() == "stopped"; });
  script.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "") << "finish answered " << finish_answer << ", phase " << phase_now();
  EXPECT_EQ(code, 0);
}

TEST(TraySetupEndToEnd, SetupTheTrayAndTheShortcutWork) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("TraySetupEndToEnd.OneRun", kStep, "tray"), 0);
}

}  // namespace tray_setup_e2e_test

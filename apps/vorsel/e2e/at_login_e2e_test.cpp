// Start at login in the real program's paths: a page switches the entry on
// through the shell's plug-in, asks open_at_login_state, the desktop
// switches the entry off, and the page switches it off again. The start
// runs as a process of its own (this program run again with one test), so
// that it owns the process's shell.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/system/system.hpp"
#include "settings_page_shell.hpp"
#include "vorsel/context.hpp"

using json::Value;

namespace at_login_e2e_test {

using namespace platform::shell;

constexpr const char* kStep = "VORSEL_AT_LOGIN_STEP";

// Each report waits for the test's answer, so the test can change the
// entry between two of the page's calls.
constexpr const char* kProbe = R"JS(
(function () {
  addEventListener("load", async function () {
    var h = webkit.messageHandlers.quellmark;
    var call = (op, name) => h.postMessage({ op: op, name: name, json: "{}", channels: [] });
    var report = (found) => h.postMessage({ op: "invoke", name: "report", json: JSON.stringify(found), channels: [] });
    var enabled = await call("shell", "autostart.enable");
    await report({ step: "enabled", answer: enabled, state: await call("invoke", "open_at_login_state") });
    await report({ step: "switched", state: await call("invoke", "open_at_login_state") });
    var disabled = await call("shell", "autostart.disable");
    await report({ step: "disabled", answer: disabled, state: await call("invoke", "open_at_login_state") });
  });
})();
)JS";

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path entry_file() {
  return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" /
         (std::string(vorsel::kIdentifier) + ".desktop");
}

std::string answer_json(const Value& answer) {
  return answer.contains("json") && answer["json"].is_string() ? answer["json"].get<std::string>() : "";
}

// The page's three reports, with what the test saw of the entry after each.
void one_start() {
  (void)platform::system::install(std::make_unique<platform::system::LinuxSystem>());
  auto installed = vorsel::e2e::install_settings_page_shell(std::string(vorsel::kIdentifier));
  ASSERT_TRUE(installed) << installed.error().message;
  Shell& shell = get();
  shell.add_init_script(kProbe);
  std::vector<Value> reports;
  std::string entry_when_enabled;
  vorsel::e2e::route_reports(shell, [&](Value found) {
    if (found["step"] == "enabled") {
      entry_when_enabled = contents(entry_file());
      // What the desktop's start-up list does when the user switches it off.
      std::string text = entry_when_enabled;
      auto at = text.find("X-GNOME-Autostart-enabled=true");
      if (at != std::string::npos) text.replace(at, 30, "X-GNOME-Autostart-enabled=false");
      std::ofstream(entry_file(), std::ios::trunc) << text;
    }
    reports.push_back(std::move(found));
  });
  WindowSpec window_spec;
  window_spec.label = "settings";
  window_spec.url = "settings.html";
  window_spec.width = 480;
  window_spec.height = 360;
  ASSERT_TRUE(shell.create_window(window_spec));
  ASSERT_TRUE(shell.show("settings"));
  ASSERT_TRUE(vorsel::e2e::pump_until([&] { return reports.size() == 3; })) << "the page made " << reports.size() << " reports";

  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  std::string program_path(exe, static_cast<std::size_t>(n));
  EXPECT_EQ(reports[0]["answer"]["ok"], true) << reports[0].dump();
  EXPECT_EQ(answer_json(reports[0]["state"]), R"("on")") << reports[0].dump();
  EXPECT_NE(entry_when_enabled.find("[Desktop Entry]\nType=Application\nName=Quellmark Vorsel\n"), std::string::npos)
      << entry_when_enabled;
  EXPECT_NE(entry_when_enabled.find("\nExec=\"" + program_path + "\" --at-login\n"), std::string::npos)
      << entry_when_enabled;
  EXPECT_NE(entry_when_enabled.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos) << entry_when_enabled;

  EXPECT_EQ(answer_json(reports[1]["state"]), R"("off")") << reports[1].dump();

  EXPECT_EQ(reports[2]["answer"]["ok"], true) << reports[2].dump();
  EXPECT_EQ(answer_json(reports[2]["state"]), R"("off")") << reports[2].dump();
  EXPECT_FALSE(std::filesystem::exists(entry_file()));
}

TEST(AtLoginEndToEnd, OneStart) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of AtLoginEndToEnd.PageSwitchesTheEntryTheDesktopTurnsItOff";
  one_start();
}

TEST(AtLoginEndToEnd, PageSwitchesTheEntryTheDesktopTurnsItOff) {
  if (std::getenv(kStep)) GTEST_SKIP();
  ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr) << "run under e2e/run";
  EXPECT_EQ(vorsel::e2e::run_in_own_process("AtLoginEndToEnd.OneStart", [] { setenv(kStep, "1", 1); }), 0)
      << "the start failed; see its output above";
}

}  // namespace at_login_e2e_test

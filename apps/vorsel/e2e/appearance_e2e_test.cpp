// The appearance and Settings' sections through the program's command
// handler, in a real web view: a page that asks for `dark` hears
// `appearance-changed`, the choice is stored, and Settings opened at `help`
// hands its page that section. The start runs as a process of its own (this
// program again, with one test), as a shell is installed once per process.

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/gtk/testing.hpp"
#include "platform/system/system.hpp"
#include "settings_page_shell.hpp"
#include "vorsel/context.hpp"

using json::Value;

namespace appearance_e2e_test {

using namespace platform::shell;

constexpr const char* kStep = "VORSEL_APPEARANCE_STEP";

// The page listens, asks for the dark appearance, then for Settings at
// `help`, and reports what it heard and took.
constexpr const char* kProbe = R"JS(
(function () {
  var h = webkit.messageHandlers.quellmark;
  var found = {};
  function call(name, args) {
    return h.postMessage({ op: "invoke", name: name, json: JSON.stringify(args), channels: [] });
  }
  globalThis.__quellmarkTransport = {
    receive: async function (kind, name, id, json) {
      if (kind !== "event") return;
      if (name === "appearance-changed") {
        found.appearance = JSON.parse(json);
        await call("open_settings", { section: "help" });
      } else if (name === "settings://section") {
        var taken = await call("take_settings_section", {});
        found.section = JSON.parse(taken.json);
        call("report", found);
      }
    }
  };
  addEventListener("load", async function () {
    await h.postMessage({ op: "listen", name: "appearance-changed" });
    await h.postMessage({ op: "listen", name: "settings://section" });
    var answer = await call("set_app_appearance", { chosen: "dark" });
    found.answer = JSON.parse(answer.json);
  });
})();
)JS";

std::string preferences_text() {
  auto path = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / vorsel::kIdentifier / "preferences.json";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AppearanceEndToEnd, OneStart) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of AppearanceEndToEnd.DarkReachesThePageAndSettingsTakesHelp";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  ASSERT_TRUE(vorsel::e2e::install_settings_page_shell("io.quellmark.vorsel-e2e-appearance"));
  Shell& shell = get();
  shell.add_init_script(kProbe);
  std::optional<Value> report;
  vorsel::e2e::route_reports(shell, [&](Value found) { report = std::move(found); });
  WindowSpec window_spec;
  window_spec.label = "settings";
  window_spec.url = "settings.html";
  window_spec.visible = false;
  ASSERT_TRUE(shell.create_window(window_spec));
  ASSERT_TRUE(vorsel::e2e::pump_until([&] { return report.has_value(); })) << "the page never reported";
  EXPECT_EQ((*report)["answer"], "dark") << report->dump();
  EXPECT_EQ((*report)["appearance"], "dark") << report->dump();
  EXPECT_EQ((*report)["section"], "help") << report->dump();
  EXPECT_EQ(*shell.window_theme("settings"), Theme::Dark);
  // The web view reports the scheme to the page, which the page's theme follows.
  std::optional<platform::Result<std::string>> scheme;
  gtk::testing::evaluate(shell, "settings", "return matchMedia('(prefers-color-scheme: dark)').matches;",
                         [&](platform::Result<std::string> got) { scheme = std::move(got); });
  ASSERT_TRUE(vorsel::e2e::pump_until([&] { return scheme.has_value(); }));
  ASSERT_TRUE(*scheme) << scheme->error().message;
  EXPECT_EQ(**scheme, "true");
  EXPECT_TRUE(*shell.is_visible("settings")) << "open_settings shows Settings";
  EXPECT_NE(preferences_text().find(R"("appearance": "dark")"), std::string::npos) << preferences_text();
}

TEST(AppearanceEndToEnd, DarkReachesThePageAndSettingsTakesHelp) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_in_own_process("AppearanceEndToEnd.OneStart", [] { setenv(kStep, "1", 1); }), 0);
}

}  // namespace appearance_e2e_test

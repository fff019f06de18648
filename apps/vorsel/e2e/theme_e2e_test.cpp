// The pages' light or dark look under the program's own start: the stored
// appearance, and for `system` the desktop's colour scheme, set before the
// start and while the pages are open. The scheme is set as a user would,
// through the session's settings backend (`gsettings` in a process of its
// own, over the private session bus), and what is read is each page's
// computed style. Each start is a process of its own (this program run
// again with one test), as a shell is installed once per process.

#include <gtest/gtest.h>
#include <glib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "own_process.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "recorder/program/program.hpp"
#include "recorder/session/windows/fan_out.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/settings_sections.hpp"

using json::Value;

namespace theme_e2e_test {

using namespace platform::shell;
using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_THEME_CASE";

struct Case {
  const char* what;
  const char* appearance;     // stored before the start
  const char* scheme_before;  // the desktop's colour scheme before the start
  bool dark_at_start;
  const char* scheme_live;    // set while the pages are open
  bool dark_after;
};

constexpr std::array<Case, 4> kCases = {{
    {"system follows a dark desktop, then a light one", "system", "prefer-dark", true, "default", false},
    {"system follows a light desktop, then a dark one", "system", "default", false, "prefer-dark", true},
    {"dark stays dark on a light desktop", "dark", "prefer-light", true, "default", true},
    {"light stays light on a dark desktop", "light", "prefer-dark", false, "prefer-dark", false},
}};

// The start windows that paint the page background, shown before the
// desktop's change as a user would have them open, and the Home panel,
// whose page is transparent and stays hidden. A hidden page hears a change
// of the scheme when it next draws (the web's rule for media queries), so
// of it only what its web view reports is read after the change.
constexpr std::array<const char*, 2> kOpenPages = {"main", "settings"};
constexpr const char* kHiddenPage = "home";

bool set_desktop_scheme(const char* scheme) {
  const char* argv[] = {"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", scheme, nullptr};
  gint status = -1;
  GError* error = nullptr;
  bool ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                          nullptr, &status, &error);
  g_clear_error(&error);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

// What a loaded page shows: the scheme its web view reports, its root's
// theme and the body's background colour; nothing while it has not loaded.
std::optional<Value> page_look(Shell& shell, const std::string& label) {
  std::optional<platform::Result<std::string>> answer;
  gtk::testing::evaluate(shell, label,
                         "return location.protocol === 'qmapp:' && document.readyState === 'complete' ?"
                         " { reported: matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light',"
                         " theme: document.documentElement.dataset.theme || null,"
                         " background: getComputedStyle(document.body).backgroundColor } : null;",
                         [&](platform::Result<std::string> got) { answer = std::move(got); });
  if (!vorsel::e2e::pump_until([&] { return answer.has_value(); }, 10s) || !*answer) return std::nullopt;
  Value look = Value::parse(**answer);
  if (look.is_null()) return std::nullopt;
  return look;
}

// Whether the pages look dark (or light): the open ones by their colours,
// the hidden one by its theme as well when `hidden_drawn` (at start, when
// its script has just set it), else by what its web view reports.
bool pages_look(Shell& shell, bool dark, bool hidden_drawn, std::string& why) {
  const char* theme = dark ? "dark" : "light";
  const char* background = dark ? "rgb(13, 17, 23)" : "rgb(244, 246, 246)";
  for (const char* label : kOpenPages) {
    auto look = page_look(shell, label);
    if (!look || (*look)["reported"] != theme || (*look)["theme"] != theme || (*look)["background"] != background) {
      why = std::string(label) + " shows " + (look ? look->dump() : "nothing yet");
      return false;
    }
  }
  auto look = page_look(shell, kHiddenPage);
  if (!look || (*look)["reported"] != theme || (hidden_drawn && (*look)["theme"] != theme)) {
    why = std::string(kHiddenPage) + " shows " + (look ? look->dump() : "nothing yet");
    return false;
  }
  return true;
}

// Polls the pages until they look as asked, for at least `settle` (a look
// that would change has time to) and at most thirty seconds: on a loaded
// machine a page's first load alone can take ten.
bool pages_come_to(Shell& shell, bool dark, bool hidden_drawn, std::chrono::milliseconds settle, std::string& why) {
  const auto from = std::chrono::steady_clock::now();
  bool looks = false;
  while (std::chrono::steady_clock::now() - from < 30s) {
    looks = pages_look(shell, dark, hidden_drawn, why);
    if (looks && std::chrono::steady_clock::now() - from >= settle) return true;
    vorsel::e2e::pump_until([] { return false; }, 100ms);
  }
  return looks;
}

// One start, for the case in the environment; skipped when run alone.
TEST(ThemeEndToEnd, OneStart) {
  const char* step = std::getenv(kStep);
  if (!step) GTEST_SKIP() << "a step of ThemeEndToEnd.PagesFollowTheAppearanceAndTheDesktop";
  const Case& c = kCases.at(std::strtoul(step, nullptr, 10));
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  auto installed = vorsel::e2e::install_program_shell(context);
  ASSERT_TRUE(installed) << installed.error().message;
  Shell& shell = get();
  const auto services = vorsel::dispatch::program_services();
  const recorder::dispatch::AppHandle app{&shell};
  (void)recorder::startup::install_app_hooks(vorsel::program_hooks());
  recorder::startup::install_program({services.recorder, {}, nullptr});
  shell.set_window_event_handler([app](WindowEvent& event) { recorder::windows::window_event_fan_out(app, event); });
  ASSERT_TRUE(recorder::startup::set_up_program(app, *vorsel::program_context(context), services.recorder));

  std::string why;
  EXPECT_TRUE(pages_come_to(shell, c.dark_at_start, true, 0ms, why)) << "at start: " << why;
  for (const char* label : kOpenPages) ASSERT_TRUE(shell.show(label));
  ASSERT_TRUE(set_desktop_scheme(c.scheme_live));
  EXPECT_TRUE(pages_come_to(shell, c.dark_after, false, 1500ms, why)) << "after the desktop's change: " << why;
}

TEST(ThemeEndToEnd, PagesFollowTheAppearanceAndTheDesktop) {
  if (std::getenv(kStep)) GTEST_SKIP();
  ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr) << "run under e2e/run";
  const auto folder = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / vorsel::kIdentifier;
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.what);
    std::ofstream(folder / "preferences.json", std::ios::trunc) << R"({"appearance":")" << c.appearance << R"("})";
    ASSERT_TRUE(set_desktop_scheme(c.scheme_before)) << "gsettings could not set the colour scheme";
    EXPECT_EQ(vorsel::e2e::run_in_own_process("ThemeEndToEnd.OneStart",
                                              [i] { setenv(kStep, std::to_string(i).c_str(), 1); }),
              0);
  }
  ASSERT_TRUE(set_desktop_scheme("default"));
}

}  // namespace theme_e2e_test

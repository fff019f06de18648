// The never-recorded apps of the real program on the GTK shell and the X11
// desktop under Xvfb, picked as a user picks them: Settings › Recording ›
// "Add app…", the apps' chooser answered with the fixture app while it
// runs, then with an app that is not running. Each
// pick is listed by its name with its picture served, the program lives on
// and answers afterwards, and preferences.json keeps both as chosen. The run
// is a process of its own, as a start is once per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "harness.hpp"
#include "json/parse.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/settings/service.hpp"
#include "recorder/settings/store.hpp"
#include "vorsel/context.hpp"
#include "recorder/program/program.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace never_recorded_e2e_test {

using namespace std::chrono_literals;
using vorsel::e2e::file_text;

constexpr const char* kStep = "VORSEL_NEVER_RECORDED_RUN";
constexpr const char* kIdleEntry = "org.quellmark.IdleTool.desktop";

// Ticks the app named `name` in the open apps' chooser and accepts it, as
// a user picks an app by its name; false until the chooser is up and lists
// the app.
bool pick_in_chooser(const std::string& name) {
  GtkWidget* chooser = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) && title &&
        std::string(title) == "Apps never recorded") {
      chooser = GTK_WIDGET(l->data);
    }
  }
  g_list_free(windows);
  if (!chooser) return false;
  GtkToggleButton* tick = nullptr;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
    if (tick || !GTK_IS_CONTAINER(widget)) return;
    if (GTK_IS_LIST_BOX_ROW(widget)) {
      GtkToggleButton* check = nullptr;
      bool named = false;
      GList* parts = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(widget))));
      for (GList* p = parts; p; p = p->next) {
        if (GTK_IS_TOGGLE_BUTTON(p->data)) check = GTK_TOGGLE_BUTTON(p->data);
        if (GTK_IS_LABEL(p->data)) named = name == gtk_label_get_text(GTK_LABEL(p->data));
      }
      g_list_free(parts);
      if (named) tick = check;
      return;
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) walk(GTK_WIDGET(c->data));
    g_list_free(children);
  };
  walk(chooser);
  if (!tick) return false;
  gtk_toggle_button_set_active(tick, TRUE);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  return true;
}

constexpr const char* kPressAddApp = R"JS(
  const add = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Add app'));
  if (!add || add.disabled) return false;
  add.click();
  return true;
)JS";

// The names listed under "Apps never recorded" with a picture that loaded.
std::string listed_with_picture(const std::string& name) {
  return R"JS(
    const rows = [...document.querySelectorAll('img.qm-settings__app-icon')]
      .filter((i) => i.complete && i.naturalWidth > 0)
      .map((i) => i.closest('.qm-setting') ? i.closest('.qm-setting').textContent : '');
    return rows.some((t) => t.includes()JS" +
         std::string("'") + name + "'" + R"JS());
  )JS";
}

// The labels of the rows that show an app's picture or the app glyph.
constexpr const char* kListedNames = R"JS(
  const rows = [...document.querySelectorAll('.qm-setting')].filter((r) => r.querySelector('img.qm-settings__app-icon'));
  return rows.map((r) => r.textContent).join('|');
)JS";

// The run itself; skipped when run alone.
TEST(NeverRecordedEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of NeverRecordedEndToEnd.ARunningAppAndAnotherAreAddedAndTheProgramLivesOn";
  e2e::desktop::write_fixture_entry();
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data);
  const std::filesystem::path applications = std::filesystem::path(data) / "applications";
  const std::string idle_entry = (applications / kIdleEntry).string();
  // Named by the icon theme, as installed apps' entries are: its picture is
  // looked up through the theme and drawn from an SVG.
  std::ofstream(idle_entry) << "[Desktop Entry]\nType=Application\nName=Idle Tool\nExec=/bin/true\nIcon=gvim\n";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  // A list kept from before, with a bare program name: listing it looks
  // among the running apps' windows.
  const std::vector<recorder::settings::NeverApp> kept{{"vault.exe", "Vault", false}};
  ASSERT_TRUE(recorder::settings::set_never_recorded_preference(vorsel::kIdentifier, kept).ok());
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  std::unique_ptr<e2e::desktop::Fixture> fixture;
  std::optional<vorsel::e2e::PageCall> later;
  std::string names;
  std::chrono::steady_clock::time_point added_at;
  vorsel::e2e::PageSteps steps(90s);
  steps.native("the fixture app is running", [&] {
    fixture = e2e::desktop::Fixture::start();
    return fixture && fixture->window("main") != 0;
  });
  steps.native("Settings opens at Recording", [&] {
    if (!shell.has_window("settings")) return false;
    (void)recorder::startup::call_owner(recorder::startup::program().owners.settings,
                                        [&](recorder::settings::Service& s) { s.open_settings_at(app, "recording"); });
    return true;
  });
  steps.in_page("Add app… is pressed", "settings", kPressAddApp, [](const std::string& a) { return a == "true"; });
  steps.native("the running app is picked", [&] { return pick_in_chooser(e2e::desktop::kFixtureName); });
  steps.in_page("the running app is listed with its picture", "settings", listed_with_picture(e2e::desktop::kFixtureName),
                [](const std::string& a) { return a == "true"; });
  steps.in_page("Add app… is pressed again", "settings", kPressAddApp, [](const std::string& a) { return a == "true"; });
  steps.native("an app that is not running is picked", [&] { return pick_in_chooser("Idle Tool"); });
  steps.in_page("both are listed", "settings", kListedNames, [&](const std::string& a) {
    names = a;
    if (a.find("Idle Tool") == std::string::npos) return false;
    added_at = std::chrono::steady_clock::now();
    return true;
  });
  steps.native("the program still answers a while later", [&] {
    if (std::chrono::steady_clock::now() - added_at < 3s) return false;
    if (!later) later.emplace("settings", "never_recorded_apps");
    return later->answered(shell);
  });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_NE(names.find(e2e::desktop::kFixtureName), std::string::npos) << names;
  ASSERT_TRUE(later);
  EXPECT_NE(later->result().find("Idle Tool"), std::string::npos) << later->result();

  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config);
  std::string stored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(config)) {
    if (entry.path().filename() == "preferences.json") stored = file_text(entry.path());
  }
  auto tree = json::parse_tree(stored);
  ASSERT_TRUE(tree.ok()) << stored;
  int chosen = 0;
  for (const auto& entry : (*tree)["neverRecord"]) {
    const std::string bundle = entry.value("bundle", "");
    if ((bundle == e2e::desktop::kFixtureEntry || bundle == kIdleEntry) && entry.value("chosen", false)) ++chosen;
  }
  EXPECT_EQ(chosen, 2) << stored;
  if (fixture) {
    EXPECT_TRUE(fixture->quit());
  }
}

TEST(NeverRecordedEndToEnd, ARunningAppAndAnotherAreAddedAndTheProgramLivesOn) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("NeverRecordedEndToEnd.OneRun", kStep, "never-recorded"), 0);
}

}  // namespace never_recorded_e2e_test

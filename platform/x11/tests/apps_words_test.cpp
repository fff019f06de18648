#include <gtest/gtest.h>

#include "apps.hpp"
#include "testkit/case_name.hpp"
#include "x11_desktop.hpp"

namespace apps_words_test {

using namespace platform::desktop::x11;

TEST(ExecLine, DropsFieldCodesAndKeepsQuotedWords) {
  auto words = exec_words(R"(/opt/Fix App/fixture --name "two words" %U --rate=100%% -x%f)");
  ASSERT_TRUE(words);
  EXPECT_EQ(*words, (std::vector<std::string>{"/opt/Fix", "App/fixture", "--name", "two words", "--rate=100%", "-x"}));
  auto quoted = exec_words(R"("/opt/Fix App/fixture" %F)");
  ASSERT_TRUE(quoted);
  EXPECT_EQ(*quoted, std::vector<std::string>{"/opt/Fix App/fixture"});
  EXPECT_EQ(arguments_text({"prog", "--name", "two words", "say \"hi\""}), R"(--name "two words" "say \"hi\"")");
  EXPECT_FALSE(exec_words(R"(prog "unclosed)"));
}

TEST(EntryFile, HasAnIdOnlyInsideAnApplicationsFolder) {
  const std::vector<std::string> folders{"/home/u/.local/share/applications", "/usr/share/applications"};
  EXPECT_EQ(entry_id_for_file("/usr/share/applications/org.gnome.Maps.desktop", folders), "org.gnome.Maps.desktop");
  EXPECT_EQ(entry_id_for_file("/home/u/.local/share/applications/kde/kate.desktop", folders), "kde-kate.desktop");
  EXPECT_EQ(entry_id_for_file("/usr/share/applications-old/a.desktop", folders), std::nullopt);
  EXPECT_EQ(entry_id_for_file("/home/u/Desktop/a.desktop", folders), std::nullopt);
}

// Programs with twin entries: a settings launcher of the same program, a
// hidden handler, a web app of a browser told apart by its window class.
struct LauncherCase {
  std::string what;
  std::string path;
  ProgramContext context;
  std::optional<std::string> id;
};

EntryFacts entry(std::string id, std::string program, std::vector<std::string> arguments, bool shown = true,
                 std::string wm_class = "") {
  EntryFacts f;
  f.id = std::move(id);
  f.program = program;
  f.exec_program = std::move(program);
  f.exec_arguments = std::move(arguments);
  f.shown = shown;
  f.startup_wm_class = std::move(wm_class);
  return f;
}

class Launcher : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(Launcher, IsTheEntryAUserStartsTheProgramBy) {
  // The settings twin is listed first, as GIO may list it.
  const std::vector<EntryFacts> entries{
      entry("org.xfce.mousepad-settings.desktop", "/usr/bin/mousepad", {"--preferences"}),
      entry("org.xfce.mousepad.desktop", "/usr/bin/mousepad", {}),
      entry("viewer-handler.desktop", "/usr/bin/viewer", {}, false),
      entry("viewer.desktop", "/usr/bin/viewer", {}),
      entry("gtk3-demo.desktop", "/usr/bin/gtk3-demo", {}, false),
      entry("browser-mail.desktop", "/opt/browser/browser", {"--app-id=mail"}, true, "crx_mail"),
      entry("browser.desktop", "/opt/browser/browser", {}, true, "Browser"),
  };
  const auto& c = GetParam();
  const auto found = entry_running_among(entries, c.path, c.context);
  EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id);
}

INSTANTIATE_TEST_SUITE_P(
    TwinEntries, Launcher,
    ::testing::Values(
        LauncherCase{"the editor started with nothing", "/usr/bin/mousepad", {}, "org.xfce.mousepad.desktop"},
        LauncherCase{"the editor opening a file", "/usr/bin/mousepad", {std::nullopt, std::vector<std::string>{"/tmp/a.txt"}},
                     "org.xfce.mousepad.desktop"},
        LauncherCase{"the editor started as its settings", "/usr/bin/mousepad",
                     {std::nullopt, std::vector<std::string>{"--preferences"}}, "org.xfce.mousepad-settings.desktop"},
        LauncherCase{"a shown entry before a hidden twin", "/usr/bin/viewer", {}, "viewer.desktop"},
        LauncherCase{"a hidden entry when it is the only one", "/usr/bin/gtk3-demo", {}, "gtk3-demo.desktop"},
        LauncherCase{"a web app by its window class", "/opt/browser/browser", {"crx_mail", std::nullopt},
                     "browser-mail.desktop"},
        LauncherCase{"a web app by its arguments", "/opt/browser/browser",
                     {std::nullopt, std::vector<std::string>{"--app-id=mail"}}, "browser-mail.desktop"},
        LauncherCase{"the browser itself", "/opt/browser/browser", {"Browser", std::nullopt}, "browser.desktop"},
        LauncherCase{"a program no entry runs", "/usr/bin/other", {}, std::nullopt}),
    testkit::named_by_what);

TEST(Launcher, ByWindowClassPrefersTheShownEntryWithoutArguments) {
  const std::vector<EntryFacts> entries{entry("tool-settings.desktop", "/usr/bin/tool", {"--settings"}, true, "Tool"),
                                        entry("tool-hidden.desktop", "/usr/bin/tool", {}, false, "Tool"),
                                        entry("tool.desktop", "/usr/bin/tool", {}, true, "Tool")};
  EXPECT_EQ(entry_of_class_among(entries, "Tool").value().id, "tool.desktop");
  EXPECT_FALSE(entry_of_class_among(entries, "Other"));
  EXPECT_FALSE(entry_of_class_among(entries, ""));
}

struct SnapCase {
  std::string what;
  std::string line;
  std::optional<std::string> id;
};

class SnapScope : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapScope, NamesTheApp) { EXPECT_EQ(snap_app_id(GetParam().line), GetParam().id); }

INSTANTIATE_TEST_SUITE_P(
    Cgroups, SnapScope,
    ::testing::Values(
        SnapCase{"scope with a uuid after a dash",
                 "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                 "snap.firefox.firefox-2f8c6a8e-3b0d-4a57-9a4c-5d7e1c0b9f11.scope",
                 "firefox_firefox.desktop"},
        SnapCase{"older scope with a uuid after a dot",
                 "0::/user.slice/snap.gimp.gimp.0a1b2c3d-0000-4000-8000-123456789abc.scope", "gimp_gimp.desktop"},
        SnapCase{"app with a dash in its name", "0::/app.slice/snap.code.url-handler.scope", "code_url-handler.desktop"},
        SnapCase{"a hook names no app", "0::/app.slice/snap.lxd.hook.configure-11111111-2222-3333-4444-555555555555.scope",
                 std::nullopt},
        SnapCase{"not a snap", "0::/user.slice/user-1000.slice/session-2.scope", std::nullopt}),
    testkit::named_by_what);

}  // namespace apps_words_test

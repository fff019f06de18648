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

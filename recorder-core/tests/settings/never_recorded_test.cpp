// Recognising never-recorded apps by app key, window app id and the window
// under a click.

#include <gtest/gtest.h>

#include "fake_windows.hpp"
#include "recorder/settings/never_recorded.hpp"
#include "settings_fixture.hpp"
#include "testkit/case_name.hpp"

namespace recorder::settings {
namespace never_recorded_test {

using testing_support::FakeWindows;
using testing_support::kId;
using testing_support::SettingsTest;

struct MatchCase {
  const char* what;
  const char* bundle;
  const char* text;
  bool matches;
};

class NeverRecordedMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(NeverRecordedMatch, ComparesTheKeyByItsForm) {
  const MatchCase& c = GetParam();
  std::vector<NeverApp> list{{c.bundle, "n", false}};
  EXPECT_EQ(matches_never_recorded_entry(list, c.text), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NeverRecordedMatch,
    ::testing::Values(
        MatchCase{"default names the linux program", "KeePassXC.exe", "/usr/bin/keepassxc", true},
        MatchCase{"default names a program in opt", "1Password.exe", "/opt/1Password/1password", true},
        MatchCase{"default names a windows program", "KeePass.exe", "C:\\Program Files\\KeePass\\KEEPASS.EXE", true},
        MatchCase{"default does not name a longer file", "KeePass.exe", "C:\\x\\KeePass.exe.bak", false},
        MatchCase{"default does not name another program", "KeePass.exe", "/usr/bin/keepassxc", false},
        MatchCase{"bare name without exe names the program", "keepassxc", "/usr/local/bin/KeePassXC", true},
        MatchCase{"bare name with exe alone", ".exe", "C:\\x\\.exe", true},
        MatchCase{"bare exe alone is no other program", ".exe", "C:\\x\\a.exe", false},
        MatchCase{"windows path kept as written", "C:\\Tools\\Vault.exe", "c:\\tools\\vault.exe", true},
        MatchCase{"windows path on another drive", "C:\\Tools\\Vault.exe", "D:\\Tools\\Vault.exe", false},
        MatchCase{"windows path is not its file name", "C:\\Tools\\Vault.exe", "Vault.exe", false},
        MatchCase{"letters outside ascii keep their case", "C:\\Tools\\\xc3\x84rger.exe", "C:\\Tools\\\xc3\xa4rger.exe", false},
        MatchCase{"linux path in another letter case", "/opt/Vault/vault", "/OPT/vault/VAULT", true},
        MatchCase{"packaged id in another letter case", "Family.App_abc!App", "family.app_ABC!app", true},
        MatchCase{"desktop id against a window app id", "org.example.Vault.desktop", "org.example.vault.desktop", true},
        MatchCase{"desktop id is no program name", "vault.desktop", "/usr/bin/vault.desktop", false},
        MatchCase{"dotted name is an app id", "python3.11", "/usr/bin/python3.11", false},
        MatchCase{"dotted name against its app id", "python3.11", "Python3.11", true}),
    testkit::named_by_what);

TEST(NeverRecordedKeys, TellTheFormsApart) {
  EXPECT_TRUE(is_bare_program_name(".EXE"));
  EXPECT_TRUE(is_bare_program_name("keepassxc"));
  EXPECT_FALSE(is_bare_program_name(""));
  EXPECT_FALSE(is_bare_program_name("a/b.exe"));
  EXPECT_FALSE(is_bare_program_name("python3.11"));
  EXPECT_FALSE(is_bare_program_name("vault.desktop"));
  EXPECT_FALSE(is_app_id_entry("Family.App_abc!App"));
  EXPECT_FALSE(is_app_id_entry("keepassxc"));
  EXPECT_TRUE(is_app_id_entry("vault.desktop"));
  EXPECT_TRUE(is_app_id_entry("python3.11"));
}

TEST(NeverRecordedKeys, MergeAndRemovalCompareProgramNames) {
  std::vector<NeverApp> list = default_never_recorded_apps();
  // Picking /usr/bin/keepassxc gives its file name, which is the default's program.
  add_never_recorded_app(list, {"keepassxc", "KeePassXC picked", true});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3], (NeverApp{"org.keepassxc.KeePassXC.desktop", "KeePassXC", true}));
  add_never_recorded_app(list, {"vault.desktop", "Vault", true});
  add_never_recorded_app(list, {"VAULT.desktop", "Vault again", true});
  EXPECT_EQ(list.size(), 5u);
  remove_never_recorded_app(list, "KEEPASSXC");
  remove_never_recorded_app(list, "1Password.exe");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].bundle, "bitwarden.desktop");
  EXPECT_EQ(list[2].bundle, "vault.desktop");
  EXPECT_TRUE(same_never_recorded_key("Bitwarden.exe", "bitwarden"));
  EXPECT_TRUE(same_never_recorded_key("bitwarden.desktop", "bitwarden"));
  EXPECT_FALSE(same_never_recorded_key("vault.desktop", "vault"));
}

// The built-in password managers, as this system knows them: the desktop
// entry that names and pictures them, the program files and the packaged
// ids they run under.
TEST(NeverRecordedKeys, TheDefaultsMatchThePasswordManagersAsThisSystemRunsThem) {
  const std::vector<NeverApp> list = default_never_recorded_apps();
  for (const NeverApp& entry : list) {
    EXPECT_TRUE(entry.bundle.ends_with(".desktop")) << entry.bundle;
    EXPECT_TRUE(is_app_id_entry(entry.bundle)) << entry.bundle;
    EXPECT_FALSE(entry.chosen) << entry.bundle;
  }
  for (const char* running : {"org.keepassxc.KeePassXC.desktop", "/usr/bin/keepassxc", "/opt/Bitwarden/bitwarden",
                              "com.bitwarden.desktop.desktop", "/opt/1Password/1password", "keepass2.desktop",
                              "bitwarden_bitwarden.desktop"}) {
    EXPECT_TRUE(matches_never_recorded_entry(list, running)) << running;
  }
  for (const char* other : {"/usr/bin/mousepad", "org.gtk.Demo.desktop", "/usr/bin/keepassxc-cli", "keepass2"}) {
    EXPECT_EQ(matches_never_recorded_entry(list, other), std::string_view(other) == "keepass2") << other;
  }
}

TEST_F(SettingsTest, AClickFindsTheFrontmostWindowUnderIt) {
  FakeWindows desk;
  desk.windows = {{1, 10, 100, 100, 50, 50}, {2, 20, 0, 0, 500, 500}};
  desk.keys = {{10, "C:\\Apps\\Editor.exe"}, {20, "C:\\Apps\\KeePass.exe"}, {30, "C:\\x\\Bitwarden.exe"}};
  desk.ids = {{1, "vault.desktop"}};
  // Under the editor in front: the password manager behind does not count.
  EXPECT_FALSE(click_hits_never_recorded_window(desk, 120, 120, std::nullopt));
  EXPECT_TRUE(click_hits_never_recorded_window(desk, 10, 10, std::nullopt));
  // The given process comes first.
  EXPECT_TRUE(click_hits_never_recorded_window(desk, 120, 120, 30u));
  // The right and bottom edges are outside.
  EXPECT_FALSE(click_hits_never_recorded_window(desk, 600, 10, std::nullopt));
  // Window app ids are asked only when some entry is an app id.
  EXPECT_FALSE(foreground_app_never_recorded(desk));
  ASSERT_TRUE(set_never_recorded_preference(kId, std::vector<NeverApp>{{"Vault.desktop", "Vault", true}}).ok());
  EXPECT_TRUE(click_hits_never_recorded_window(desk, 120, 120, std::nullopt));
  desk.foreground = 1;
  EXPECT_TRUE(foreground_app_never_recorded(desk));
}

TEST_F(SettingsTest, AnEmptyListNeverLooksAtWindows) {
  for (const NeverApp& entry : default_never_recorded_apps()) record_app_again_preference(kId, entry.bundle);
  ASSERT_TRUE(never_recorded_list_empty());
  FakeWindows desk;
  desk.windows = {{1, 10, 0, 0, 10, 10}};
  desk.keys = {{10, "KeePass.exe"}};
  EXPECT_FALSE(click_hits_never_recorded_window(desk, 1, 1, 10u));
  EXPECT_EQ(desk.listed, 0);
  EXPECT_FALSE(is_never_recorded_program("KeePass.exe"));
}

TEST_F(SettingsTest, APackagedIdMatchesProcessKeysButNotWindowIds) {
  // Alone on the list: the built-in entries are app ids, asked of windows.
  for (const NeverApp& entry : default_never_recorded_apps()) record_app_again_preference(kId, entry.bundle);
  set_never_recorded_preference(kId, std::vector<NeverApp>{{"Family.App_abc!App", "Packaged", true}});
  EXPECT_FALSE(never_recorded_has_app_names());
  FakeWindows desk;
  desk.windows = {{1, std::nullopt, 0, 0, 10, 10}};
  desk.ids = {{1, "Family.App_abc!App"}};
  EXPECT_FALSE(click_hits_never_recorded_window(desk, 1, 1, std::nullopt));
  desk.keys = {{7, "Family.App_abc!App"}};
  EXPECT_TRUE(click_hits_never_recorded_window(desk, 1, 1, 7u));
}

}  // namespace never_recorded_test
}  // namespace recorder::settings

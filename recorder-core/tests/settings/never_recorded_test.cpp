// Recognising never-recorded apps by app key, window app id and the window
// under a click.

#include <gtest/gtest.h>

#include "fake_windows.hpp"
#include "recorder/settings/never_recorded.hpp"
#include "settings_fixture.hpp"

namespace recorder::settings {
namespace {

using testing_support::FakeWindows;
using testing_support::kId;
using testing_support::SettingsTest;

TEST(NeverRecordedMatch, ComparesAsciiCaseOnEqualLengths) {
  struct Row {
    const char* bundle;
    const char* text;
    bool matches;
  };
  const Row rows[] = {
      {"KeePass.exe", "C:\\Program Files\\KeePass\\KEEPASS.EXE", true},
      {"KeePass.exe", "/opt/keepass/keepass.exe", true},
      {"KeePass.exe", "keepass.exe", true},
      {"KeePass.exe", "C:\\x\\KeePass.exe.bak", false},
      {"C:\\Tools\\Vault.exe", "c:\\tools\\vault.exe", true},
      {"C:\\Tools\\Vault.exe", "D:\\Tools\\Vault.exe", false},
      {"C:\\Tools\\Vault.exe", "Vault.exe", false},
      {"C:\\Tools\\Ärger.exe", "C:\\Tools\\ärger.exe", false},
      {"Family.App_abc!App", "family.app_ABC!app", true},
      {".exe", "C:\\x\\.exe", true},
      {".exe", "C:\\x\\a.exe", false},
      {"vaultapp", "VaultApp", true},
      {"vaultapp", "C:\\x\\vaultapp", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.bundle) + " / " + row.text);
    std::vector<NeverApp> list{{row.bundle, "n", false}};
    EXPECT_EQ(matches_never_recorded_entry(list, row.text), row.matches);
  }
  EXPECT_TRUE(is_bare_program_name(".EXE"));
  EXPECT_FALSE(is_bare_program_name("a/b.exe"));
  EXPECT_FALSE(is_app_id_entry("Family.App_abc!App"));
  EXPECT_TRUE(is_app_id_entry("vaultapp"));
}

TEST_F(SettingsTest, AClickFindsTheFrontmostWindowUnderIt) {
  FakeWindows desk;
  desk.windows = {{1, 10, 100, 100, 50, 50}, {2, 20, 0, 0, 500, 500}};
  desk.keys = {{10, "C:\\Apps\\Editor.exe"}, {20, "C:\\Apps\\KeePass.exe"}, {30, "C:\\x\\Bitwarden.exe"}};
  desk.ids = {{1, "vaultapp"}};
  // Under the editor in front: the password manager behind does not count.
  EXPECT_FALSE(click_hits_never_recorded_window(desk, 120, 120, std::nullopt));
  EXPECT_TRUE(click_hits_never_recorded_window(desk, 10, 10, std::nullopt));
  // The given process comes first.
  EXPECT_TRUE(click_hits_never_recorded_window(desk, 120, 120, 30u));
  // The right and bottom edges are outside.
  EXPECT_FALSE(click_hits_never_recorded_window(desk, 600, 10, std::nullopt));
  // Window app ids are asked only when some entry is an app id.
  EXPECT_FALSE(foreground_app_never_recorded(desk));
  set_never_recorded_preference(kId, std::vector<NeverApp>{{"VaultApp", "Vault", true}});
  EXPECT_TRUE(click_hits_never_recorded_window(desk, 120, 120, std::nullopt));
  desk.foreground = 1;
  EXPECT_TRUE(foreground_app_never_recorded(desk));
}

TEST_F(SettingsTest, AnEmptyListNeverLooksAtWindows) {
  for (const char* bundle : {"1Password.exe", "Bitwarden.exe", "KeePass.exe", "KeePassXC.exe"}) {
    record_app_again_preference(kId, bundle);
  }
  ASSERT_TRUE(never_recorded_list_empty());
  FakeWindows desk;
  desk.windows = {{1, 10, 0, 0, 10, 10}};
  desk.keys = {{10, "KeePass.exe"}};
  EXPECT_FALSE(click_hits_never_recorded_window(desk, 1, 1, 10u));
  EXPECT_EQ(desk.listed, 0);
  EXPECT_FALSE(is_never_recorded_program("KeePass.exe"));
}

TEST_F(SettingsTest, APackagedIdMatchesProcessKeysButNotWindowIds) {
  set_never_recorded_preference(kId, std::vector<NeverApp>{{"Family.App_abc!App", "Packaged", true}});
  EXPECT_FALSE(never_recorded_has_app_names());
  FakeWindows desk;
  desk.windows = {{1, std::nullopt, 0, 0, 10, 10}};
  desk.ids = {{1, "Family.App_abc!App"}};
  EXPECT_FALSE(click_hits_never_recorded_window(desk, 1, 1, std::nullopt));
  desk.keys = {{7, "Family.App_abc!App"}};
  EXPECT_TRUE(click_hits_never_recorded_window(desk, 1, 1, 7u));
}

}  // namespace
}  // namespace recorder::settings

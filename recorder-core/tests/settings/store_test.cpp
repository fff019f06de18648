// The preference store: getters from memory, the two families of setters,
// and the copy kept of a file that did not read.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "recorder/settings/never_recorded.hpp"
#include "settings_fixture.hpp"

namespace recorder::settings {
namespace store_test {

using records::MarkKind;
using testing_support::kId;
using testing_support::SettingsTest;

// Makes every write of the file fail while it lives: a folder stands where
// the temporary goes, which refuses even a user whom file modes do not stop.
class WritesFail {
 public:
  explicit WritesFail(const std::filesystem::path& file) : blocker_(file.string() + ".partial") {
    std::filesystem::create_directories(blocker_);
  }
  ~WritesFail() { std::filesystem::remove_all(blocker_); }

 private:
  std::filesystem::path blocker_;
};

TEST_F(SettingsTest, GettersBeforeSetUpAnswerTheDefaults) {
  EXPECT_TRUE(crash_reports_on());
  EXPECT_TRUE(automatic_updates_on());
  EXPECT_TRUE(rail_shown_setting());
  EXPECT_FALSE(never_recorded_list_empty());
  EXPECT_EQ(preferences_or_default().neverRecord.size(), 4u);
  EXPECT_EQ(shortcut_keys_setting(ShortcutWhich::pause),
            std::make_pair(std::string("Ctrl+Alt+Shift+P"), std::string("Ctrl+Alt+Shift+P")));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsTest, ReportingSettersWriteTheWholeRecord) {
  ASSERT_TRUE(set_reports_off_preference(kId, false).ok());
  EXPECT_NE(contents(file()).find("\"reportsOff\": true"), std::string::npos);
  EXPECT_FALSE(crash_reports_on());
  ASSERT_TRUE(set_reports_off_preference(kId, true).ok());
  EXPECT_EQ(contents(file()).find("reportsOff"), std::string::npos);
  // A kind without a switch still writes, with the set unchanged.
  auto answer = set_unblurred_preference(kId, MarkKind::password, false);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->unblurred, 0);
  ASSERT_TRUE(set_unblurred_preference(kId, MarkKind::card, false).ok());
  EXPECT_EQ(unblurred_kinds_setting(), 4);
  EXPECT_EQ(read_preferences_at(file()), preferences_or_default());
}

TEST_F(SettingsTest, NoDataFolderFailsReportingSettersOnly) {
  system_->roaming_home.reset();
  auto answer = set_language_preference(kId, AppLanguage::it);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "no data directory");
  EXPECT_EQ(language_setting(), AppLanguage::system);
  EXPECT_FALSE(set_rail_shown_preference(kId, false).railShown);
  EXPECT_FALSE(rail_shown_setting());
}

TEST_F(SettingsTest, AFailedWriteKeepsQuietChangesForTheNextWrite) {
  ASSERT_TRUE(set_data_masking_preference(kId, true).ok());
  std::string before = contents(file());
  {
    WritesFail blocked(file());
    EXPECT_FALSE(set_full_resolution_preference(kId, true).ok());
    EXPECT_FALSE(full_resolution_setting());
    set_shortcut_steps_preference(kId, true);
    EXPECT_TRUE(shortcut_steps_setting());
    EXPECT_EQ(contents(file()), before);
  }
  ASSERT_TRUE(set_full_resolution_preference(kId, true).ok());
  Preferences on_disk = read_preferences_at(file());
  EXPECT_TRUE(on_disk.fullResolution);
  EXPECT_TRUE(on_disk.shortcutSteps);
  EXPECT_TRUE(on_disk.dataMasking);
}

TEST_F(SettingsTest, SettersFromManyThreadsAllLand) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      set_never_recorded_preference(kId, std::vector<NeverApp>{{"app" + std::to_string(i) + ".exe", "App", true}});
      if (i % 2 == 0) (void)set_data_masking_preference(kId, true);
    });
  }
  for (auto& t : threads) t.join();
  Preferences cached = preferences_or_default();
  EXPECT_EQ(cached.neverRecord.size(), 12u);
  EXPECT_TRUE(cached.dataMasking);
  EXPECT_EQ(read_preferences_at(file()), cached);
}

TEST_F(SettingsTest, GettersAnswerWithTheFolderGone) {
  put(R"({"language":"fr","railShown":false})");
  read_preferences_file(kId);
  std::filesystem::remove_all(folder_.path() / kId);
  EXPECT_EQ(language_setting(), AppLanguage::fr);
  EXPECT_FALSE(rail_shown_setting());
}

TEST_F(SettingsTest, AFileThatDoesNotReadIsCopiedAtStartAndSaidSo) {
  const std::string damaged = R"({"neverRecord":[{"bundle":"Vault.exe","name":"Vault","chosen":true}],})";
  put(damaged);
  EXPECT_FALSE(settings_unreadable_at_start());
  read_preferences_file(kId);
  EXPECT_EQ(preferences_or_default(), default_preferences());
  // Before any change: a copy readable by the user only, the file as it was.
  EXPECT_TRUE(settings_unreadable_at_start());
  EXPECT_EQ(contents(file().string() + ".unreadable"), damaged);
  EXPECT_EQ(contents(file().string()), damaged);
  EXPECT_EQ(std::filesystem::status(file().string() + ".unreadable").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(set_appearance_preference(kId, Appearance::dark).ok());
  Preferences expected = default_preferences();
  expected.appearance = Appearance::dark;
  EXPECT_EQ(read_preferences_at(file()), expected);
  EXPECT_EQ(contents(file().string() + ".unreadable"), damaged);
  // Only the first write moves it; later writes leave the copy alone.
  ASSERT_TRUE(set_appearance_preference(kId, Appearance::light).ok());
  EXPECT_EQ(contents(file().string() + ".unreadable"), damaged);
}

TEST_F(SettingsTest, ReadableMissingOrEmptyFilesMakeNoCopy) {
  for (const char* text : {"", "  ", R"({"railShown":false})"}) {
    put(text);
    read_preferences_file(kId);
    EXPECT_FALSE(settings_unreadable_at_start()) << text;
    set_shortcut_steps_preference(kId, true);
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".unreadable")) << text;
  }
}

TEST_F(SettingsTest, RecordAppAgainMatchesInAnyLetterCase) {
  set_never_recorded_preference(kId, std::vector<NeverApp>{{"keepass.EXE", "Other name", true}});
  Preferences p = preferences_or_default();
  ASSERT_EQ(p.neverRecord.size(), 4u);
  EXPECT_EQ(p.neverRecord[2], (NeverApp{"keepass2.desktop", "KeePass", true}));
  p = record_app_again_preference(kId, "KEEPASS.exe").value();
  EXPECT_EQ(p.neverRecord.size(), 3u);
  p = record_app_again_preference(kId, "nothing.exe").value();
  EXPECT_EQ(p.neverRecord.size(), 3u);
  EXPECT_EQ(read_preferences_at(file()).neverRecord, p.neverRecord);
}

TEST_F(SettingsTest, NeverRecordedChangesTheFileRefusesLeaveEverythingAsItWas) {
  ASSERT_TRUE(set_never_recorded_preference(kId, std::vector<NeverApp>{{"vault.desktop", "Vault", true}}).ok());
  const Preferences before = preferences_or_default();
  const std::string on_disk = contents(file());
  // A file where the settings folder should be: no write can land.
  const std::filesystem::path blocked = folder_.path() / "blocked";
  std::ofstream(blocked) << "x";
  system_->roaming_home = blocked.string();
  EXPECT_FALSE(set_never_recorded_preference(kId, std::vector<NeverApp>{{"other.desktop", "Other", true}}).ok());
  EXPECT_FALSE(record_app_again_preference(kId, "vault.desktop").ok());
  EXPECT_EQ(preferences_or_default(), before);
  EXPECT_EQ(contents(file()), on_disk);
}

}  // namespace store_test
}  // namespace recorder::settings

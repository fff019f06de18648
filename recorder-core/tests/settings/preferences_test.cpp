// preferences.json: the lenient reading, the exact written form and the
// reads that start-up makes directly.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recorder/settings/preferences.hpp"
#include "settings_fixture.hpp"

namespace recorder::settings {
namespace preferences_test {

using records::MarkKind;
using testing_support::kId;
using testing_support::SettingsTest;

// What the text should read as, starting from the defaults.
struct Case {
  const char* what;
  std::string text;
  void (*change)(Preferences&);  // null: exactly the defaults
};

std::string nested(std::size_t levels) {
  return R"({"x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(PreferencesRead, ReadsLenientlyAndFallsBackWhole) {
  const Case cases[] = {
      {"empty", "", nullptr},
      {"white space", " \n\t ", nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{}", nullptr},
      {"null", "null", nullptr},
      {"a string", R"("x")", nullptr},
      {"a number", "5", nullptr},
      {"empty object", "{}", nullptr},
      {"empty array", "[]", nullptr},
      {"no never-recorded apps", R"({"neverRecord":[]})", [](Preferences& p) { p.neverRecord.clear(); }},
      {"only the bar hidden", R"({"railShown":false})", [](Preferences& p) { p.railShown = false; }},
      {"reportsOff null", R"({"reportsOff":null})", [](Preferences& p) { p.reportsOff = true; }},
      {"reportsOff 0", R"({"reportsOff":0})", [](Preferences& p) { p.reportsOff = true; }},
      {"reportsOff false", R"({"reportsOff":false})", nullptr},
      {"dataMasking a string", R"({"dataMasking":"true"})", nullptr},
      {"dataMasking true", R"({"dataMasking":true})", [](Preferences& p) { p.dataMasking = true; }},
      {"fullResolution 1", R"({"fullResolution":1})", nullptr},
      {"updatesOff true", R"({"updatesOff":true})", [](Preferences& p) { p.updatesOff = true; }},
      {"updatesOff an object", R"({"updatesOff":{}})", [](Preferences& p) { p.updatesOff = true; }},
      {"unknown language", R"({"language":"en-GB"})", nullptr},
      {"language it", R"({"language":"it"})", [](Preferences& p) { p.language = AppLanguage::it; }},
      {"appearance as a one-key object", R"({"appearance":{"dark":null}})",
       [](Preferences& p) { p.appearance = Appearance::dark; }},
      {"appearance Dark", R"({"appearance":"Dark"})", nullptr},
      {"railShown 1", R"({"railShown":1})", nullptr},
      {"recordKeys null", R"({"recordKeys":null})", nullptr},
      {"a key given twice", R"({"railShown":false,"railShown":false})", nullptr},
      {"a trailing comma", R"({"railShown":false,})", nullptr},
      {"a second value", R"({"railShown":false} {})", nullptr},
      {"unblurred a string", R"({"unblurred":"email","railShown":false})",
       [](Preferences& p) { p.railShown = false; }},
      {"unblurred with no-switch kinds", R"({"unblurred":["email","password","nothing"]})",
       [](Preferences& p) { p.unblurred = 1; }},
      {"unblurred with a number", R"({"unblurred":["email",3],"railShown":false})",
       [](Preferences& p) { p.railShown = false; }},
      {"unblurred malformed", R"({"unblurred":[email]})", nullptr},
      {"address and Email", R"({"unblurred":["address","Email"]})", [](Preferences& p) { p.unblurred = 16; }},
      {"unknown key with nested value", R"({"later":{"a":[1,{"b":null}]},"shortcutSteps":true})",
       [](Preferences& p) { p.shortcutSteps = true; }},
      {"unknown key given twice", R"({"later":1,"later":2,"shortcutSteps":true})",
       [](Preferences& p) { p.shortcutSteps = true; }},
      {"unknown key with broken value", R"({"later":[1,,2]})", nullptr},
      {"array form", R"([[],"Ctrl+K"])",
       [](Preferences& p) {
         p.neverRecord.clear();
         p.recordKeys = "Ctrl+K";
       }},
      {"array form of twelve", R"([[],"a","b",true,false,[],false,false,false,false,"system","system"])",
       [](Preferences& p) {
         p.neverRecord.clear();
         p.recordKeys = "a";
         p.pauseKeys = "b";
       }},
      {"array form of thirteen", R"([[],"a","b",true,false,[],false,false,false,false,"system","system",1])",
       nullptr},
      {"127 levels", nested(127), [](Preferences&) {}},
      {"128 levels", nested(128), nullptr},
      {"never-recorded entry without name", R"({"neverRecord":[{"bundle":"a.exe"}]})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Preferences expected = default_preferences();
    if (c.change) c.change(expected);
    auto read = parse_preferences(c.text);
    EXPECT_EQ(read.value_or(default_preferences()), expected);
  }
}

TEST(PreferencesWrite, TheDefaultsAreSixMembers) {
  EXPECT_EQ(preferences_text(default_preferences()),
            "{\n"
            "  \"neverRecord\": [\n"
            "    {\n      \"bundle\": \"1password.desktop\",\n      \"name\": \"1Password\"\n    },\n"
            "    {\n      \"bundle\": \"bitwarden.desktop\",\n      \"name\": \"Bitwarden\"\n    },\n"
            "    {\n      \"bundle\": \"keepass2.desktop\",\n      \"name\": \"KeePass\"\n    },\n"
            "    {\n      \"bundle\": \"org.keepassxc.KeePassXC.desktop\",\n      \"name\": \"KeePassXC\"\n    }\n"
            "  ],\n"
            "  \"recordKeys\": \"Ctrl+Alt+Shift+R\",\n"
            "  \"pauseKeys\": \"Ctrl+Alt+Shift+P\",\n"
            "  \"railShown\": true,\n"
            "  \"shortcutSteps\": false,\n"
            "  \"unblurred\": []\n"
            "}");
}

TEST(PreferencesWrite, EveryFieldReadsBack) {
  Preferences p = default_preferences();
  p.neverRecord.push_back({"C:\\Tools\\Vault.exe", "Vault", true});
  p.unblurred = 0b10101;
  p.dataMasking = p.fullResolution = p.reportsOff = p.updatesOff = true;
  p.language = AppLanguage::fr;
  p.appearance = Appearance::light;
  std::string text = preferences_text(p);
  EXPECT_NE(text.find(R"("unblurred": [
    "email",
    "card",
    "address"
  ])"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("chosen": true)"), std::string::npos);
  EXPECT_EQ(parse_preferences(text), p);
}

TEST_F(SettingsTest, WritesThroughThePartialNameAndReadsBack) {
  Preferences p = default_preferences();
  p.language = AppLanguage::de;
  ASSERT_TRUE(write_preferences(file(), p).ok());
  EXPECT_EQ(contents(file()), preferences_text(p));
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".partial"));
  EXPECT_EQ(read_preferences_at(file()), p);
  EXPECT_EQ(read_language_preference(kId), AppLanguage::de);
}

// At start-up, before anything else reads the file: a file that is there
// but does not read may hold `reportsOff`, so reports stay off.
TEST_F(SettingsTest, CrashReportsAtStartFollowWhatTheFileCanSay) {
  struct Row {
    const char* what;
    std::optional<std::string> text;  // none: no file
    bool allowed;
  };
  for (const Row& row : {Row{"no file", std::nullopt, true}, Row{"only white space", " \n", true},
                         Row{"reports allowed", R"({"railShown": false})", true},
                         Row{"reports off", R"({"reportsOff": true})", false},
                         Row{"a damaged file", R"({"reportsOff": tr)", false},
                         Row{"not an object", "[1]", false}}) {
    std::filesystem::remove_all(file());
    if (row.text) put(*row.text);
    EXPECT_EQ(load_preferences(kId), row.allowed) << row.what;
  }
  std::filesystem::remove_all(file());
  std::filesystem::create_directories(file());
  EXPECT_FALSE(load_preferences(kId)) << "a file that cannot be read";
}

TEST_F(SettingsTest, StartUpReadsGoToTheFileDirectly) {
  EXPECT_EQ(read_language_preference(kId), AppLanguage::system);
  EXPECT_TRUE(load_preferences(kId));
  put(R"({"reportsOff":true,"language":"es"})");
  EXPECT_FALSE(load_preferences(kId));
  EXPECT_EQ(read_language_preference(kId), AppLanguage::es);
  // Neither read fills the cache.
  EXPECT_EQ(language_setting(), AppLanguage::system);
  EXPECT_TRUE(crash_reports_on());
  system_->roaming_home.reset();
  EXPECT_EQ(read_language_preference(kId), AppLanguage::system);
  EXPECT_FALSE(preferences_path(kId).has_value());
}

TEST_F(SettingsTest, AFolderInPlaceOfTheFileReadsAsTheDefaults) {
  std::filesystem::create_directories(file());
  EXPECT_EQ(read_preferences_found(file()).record, default_preferences());
  EXPECT_FALSE(read_preferences_found(file()).unreadable);
}

}  // namespace preferences_test
}  // namespace recorder::settings

// The language view over the stored preference, and its change.

#include <gtest/gtest.h>

#include "../settings/settings_fixture.hpp"
#include "json/parse.hpp"
#include "json/print.hpp"
#include "json/read.hpp"
#include "recorder/settings/app_language.hpp"

namespace recorder::words {
namespace app_language_test {

using settings::testing_support::kId;
using settings::testing_support::SettingsTest;

class AppLanguageTest : public SettingsTest {
 protected:
  void german_locale() {
    system_->values[std::make_tuple(platform::system::Hive::current_user,
                                    std::string("Control Panel\\International"), std::string("LocaleName"))] =
        platform::system::text_value("de_DE");
  }
};

TEST_F(AppLanguageTest, TheViewShowsTheChoiceTheLocaleAndTheNextStart) {
  german_locale();
  EXPECT_EQ(json::message_text(write_language_view(effective_app_language())).substr(0, 18),
            R"({"chosen":"system")");
  put(R"({"language":"fr"})");
  settings::read_preferences_file(kId);
  LanguageView view = effective_app_language();
  EXPECT_EQ(view.chosen, AppLanguage::fr);
  EXPECT_EQ(view.system, UiLanguage::de);
  EXPECT_EQ(view.next, UiLanguage::fr);
  EXPECT_EQ(view.in_use, process_language());
}

TEST_F(AppLanguageTest, SettingTheLanguageStoresItForTheNextStart) {
  german_locale();
  UiLanguage before = process_language();
  auto view = set_app_language(kId, AppLanguage::it);
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->next, UiLanguage::it);
  EXPECT_EQ(view->in_use, before);
  EXPECT_EQ(process_language(), before);
  EXPECT_EQ(settings::read_language_preference(kId), AppLanguage::it);
  EXPECT_NE(contents(file()).find(R"("language": "it")"), std::string::npos);
}

TEST_F(AppLanguageTest, AnUnwritableFileIsNotWritten) {
  std::filesystem::create_directories(file().string() + ".partial");
  EXPECT_FALSE(set_app_language(kId, AppLanguage::it).ok());
  EXPECT_EQ(settings::language_setting(), AppLanguage::system);
}

TEST(AppLanguageName, AnUnknownNameIsRefusedWithTheSixNames) {
  auto read = json::read_tree(json::Value("en-GB"), settings::read_app_language);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "unknown variant `en-GB`, expected one of `system`, `en`, `de`, `fr`, `es`, `it`");
}

}  // namespace app_language_test
}  // namespace recorder::words

// The locale, the language of the process, the page-language plug-in and
// the words kept from their first use.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "contracts/os_words.hpp"
#include "json/print.hpp"
#include "platform/shell/headless.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/words/kept.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::words {
namespace language_test {

using platform::system::Hive;
using platform::system::MemorySystem;
using platform::system::StoredValue;
using platform::system::ValueType;

// Installs a memory system whose LocaleName a test sets.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<MemorySystem>();
    system_ = owned.get();
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
  }
  void TearDown() override { platform::system::uninstall_for_tests(); }

  void set_locale(std::optional<StoredValue> value) {
    auto key = std::make_tuple(Hive::current_user, std::string("Control Panel\\International"),
                               std::string("LocaleName"));
    if (value) {
      system_->values[key] = *value;
    } else {
      system_->values.erase(key);
    }
  }

  MemorySystem* system_ = nullptr;
};

TEST_F(LocaleTest, LocaleNamesGiveATagAndALanguage) {
  struct Row {
    std::optional<StoredValue> value;
    std::vector<std::string> tags;
    UiLanguage language;
  };
  using enum UiLanguage;
  auto sz = [](std::string text) { return platform::system::text_value(text); };
  const Row rows[] = {
      {sz("de_AT"), {"de-AT"}, de},
      {sz("EN-us"), {"en-US"}, en},
      {sz("pt-BR"), {"pt-BR"}, en},
      {sz("  it-IT \t"), {"it-IT"}, it},
      {sz("   "), {}, en},
      {sz(""), {}, en},
      {sz("x-private"), {}, en},
      {sz("de--DE"), {}, en},
      {sz("de-"), {}, en},
      {sz("de-abcdefghi"), {}, en},
      {sz("de-abcdefgh"), {"de-abcdefgh"}, de},
      {sz("fr-" + std::string(32, 'a')), {}, en},  // 35 units, but a subtag of 32
      {sz("fr-abcdefgh-abcdefgh-abcdefgh-abcde"), {"fr-abcdefgh-abcdefgh-abcdefgh-abcde"}, fr},  // 35
      {sz("fr-abcdefgh-abcdefgh-abcdefgh-abcdef"), {}, en},                                    // 36
      {sz("fil-PH"), {"fil-PH"}, en},
      {sz("zh-hant-tw"), {"zh-hant-TW"}, en},
      {sz("es-419"), {"es-419"}, es},
      {sz(std::string("fr-FR\0de-DE", 11)), {"fr-FR"}, fr},
      {platform::system::text_value("de-DE", ValueType::expand_sz), {}, en},
      {std::nullopt, {}, en},
  };
  for (const Row& row : rows) {
    set_locale(row.value);
    std::string shown = row.value ? platform::system::text_of_utf16(row.value->bytes) : "<none>";
    EXPECT_EQ(user_locale_name(), row.tags) << shown;
    EXPECT_EQ(system_ui_language(), row.language) << shown;
  }
}

TEST(NormalizeLocaleTag, ChecksLengthBeforeShapeAndCasesSubtags) {
  EXPECT_EQ(normalize_locale_tag("de_de"), "de-DE");
  EXPECT_EQ(normalize_locale_tag("DE"), "de");
  EXPECT_EQ(normalize_locale_tag("en_GB"), "en-GB");
  EXPECT_EQ(normalize_locale_tag("\u00a0de-CH\u3000"), "de-CH");
  EXPECT_EQ(normalize_locale_tag("dé-DE"), std::nullopt);
  EXPECT_EQ(normalize_locale_tag("d1"), std::nullopt);
  EXPECT_EQ(normalize_locale_tag("deutsch"), std::nullopt);
  EXPECT_EQ(language_of_tag("DE_at"), UiLanguage::de);
  EXPECT_EQ(language_of_tag("fil-PH"), std::nullopt);
  EXPECT_EQ(language_of_tag("e"), std::nullopt);
}

TEST(NormalizeLocaleTag, UpperCasesTwoByteSubtagsOnly) {
  EXPECT_EQ(uppercase_region_subtags({"us", "419", "1a", "latn", "Ab"}),
            (std::vector<std::string>{"US", "419", "1A", "latn", "AB"}));
  EXPECT_EQ(normalize_locale_tag("sr_latn_rs"), "sr-latn-RS");
  EXPECT_EQ(normalize_locale_tag("es-419"), "es-419");
}

// The real backend reads the locale from the environment.
TEST(LinuxLocaleName, ComesFromTheFirstSetVariableWithoutCodesetOrModifier) {
  struct Row {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"fr_FR.UTF-8", nullptr, "de_DE.UTF-8", "fr_FR"},
      {nullptr, nullptr, "de_AT.UTF-8@euro", "de_AT"},
      {"", "it_IT", "de_DE", "it_IT"},
      {nullptr, nullptr, "C", std::nullopt},
      {"POSIX", nullptr, "de_DE", std::nullopt},
      {nullptr, nullptr, "C.UTF-8", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  }
  platform::system::LinuxSystem linux_system;
  for (const Row& row : rows) {
    const char* values[] = {row.lc_all, row.lc_messages, row.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) {
        setenv(names[i], values[i], 1);
      } else {
        unsetenv(names[i]);
      }
    }
    auto value = linux_system.read_value(Hive::current_user, "Control Panel\\International", "LocaleName");
    EXPECT_EQ(value ? std::optional<std::string>(platform::system::text_of_utf16(value->bytes)) : std::nullopt,
              row.expected)
        << (row.lang ? row.lang : "-");
    if (value) {
      EXPECT_EQ(value->type, ValueType::sz);
    }
  }
  EXPECT_FALSE(linux_system.read_value(Hive::local_machine, "Control Panel\\International", "LocaleName"));
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

TEST_F(LocaleTest, TheViewShowsTheChoiceTheLocaleAndTheNextStart) {
  set_locale(platform::system::text_value("de_DE"));
  LanguageView view = language_view_of(AppLanguage::fr);
  EXPECT_EQ(json::message_text(write_language_view(view)),
            std::string(R"({"chosen":"fr","inUse":")") + std::string(contracts::code_of(process_language())) +
                R"(","system":"de","next":"fr"})");
  EXPECT_EQ(language_view_of(AppLanguage::system).next, UiLanguage::de);
}

TEST(LanguagePlugin, SetsThePageLanguageBeforeAnyPageScript) {
  ShellPlugin plugin = make_language_plugin(UiLanguage::de, contracts::OsRow::windows);
  EXPECT_EQ(plugin.name, "language");
  platform::shell::HeadlessShell shell;
  register_plugin(shell, plugin);
  EXPECT_EQ(shell.init_scripts(),
            std::vector<std::string>{"globalThis.__QUELLMARK_LANGUAGE__ = 'de';globalThis.__QUELLMARK_SYSTEM__ = "
                                     "'windows';if (document.documentElement) document.documentElement.lang = 'de';"});
  EXPECT_NE(make_language_plugin(UiLanguage::it, contracts::OsRow::linux)
                .init_scripts.at(0)
                .find("globalThis.__QUELLMARK_SYSTEM__ = 'linux';"),
            std::string::npos);
}

TEST(RestartArguments, DropEveryAtLoginAfterTheProgram) {
  EXPECT_EQ(restart_arguments({"/opt/vorsel", "--at-login", "guide.qmf", "--at-login"}),
            (std::vector<std::string>{"/opt/vorsel", "guide.qmf"}));
  EXPECT_EQ(restart_arguments({"--at-login", "--at-login", "x --at-login"}),
            (std::vector<std::string>{"--at-login", "x --at-login"}));
  EXPECT_EQ(restart_arguments({}), std::vector<std::string>{});
}

// The language cell and the kept words live for the process: each case
// runs in a fresh one.
[[noreturn]] void settle_then_keep() {
  bool ok = process_language() == UiLanguage::en && !process_language_settled();
  ok = ok && settle_process_language(AppLanguage::de) == UiLanguage::de;
  ok = ok && settle_process_language(AppLanguage::fr) == UiLanguage::de;
  ok = ok && process_language() == UiLanguage::de;
  ok = ok && steps_window_title() == look_up_word("native.stepsWindow", UiLanguage::de);
  ok = ok && worker_failed_text() == look_up_word("capture.workerFailed", UiLanguage::de);
  ok = ok && &steps_window_title() == &steps_window_title();
  std::exit(ok ? 0 : 1);
}

[[noreturn]] void keep_then_settle() {
  bool ok = settings_item_text() == "Settings…";
  ok = ok && look_up_word("tray.notReady", UiLanguage::en, {{"settings", settings_item_text()}}) ==
                 "Choose \"Settings…\" to fix its permissions.";
  settle_process_language(AppLanguage::it);
  ok = ok && settings_item_text() == "Settings…";
  ok = ok && recording_window_title() == "Registrazione di Quellmark";
  ok = ok && stopped_in_the_way_text() == "Scegli prima “Scarta registrazione”.";
  ok = ok && nothing_to_recapture_text() == look_up_word("capture.nothingToRecapture", UiLanguage::it);
  std::exit(ok ? 0 : 1);
}

[[noreturn]] void settle_from_the_locale() {
  auto system = std::make_unique<MemorySystem>();
  system->values[{Hive::current_user, "Control Panel\\International", "LocaleName"}] = platform::system::text_value("es-MX");
  (void)platform::system::install(std::move(system));
  std::exit(settle_process_language(AppLanguage::system) == UiLanguage::es ? 0 : 1);
}

TEST(ProcessLanguageDeathTest, SettlesOnceAndKeptWordsStayInTheirFirstLanguage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(settle_then_keep(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(keep_then_settle(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(settle_from_the_locale(), ::testing::ExitedWithCode(0), "");
}

}  // namespace language_test
}  // namespace recorder::words

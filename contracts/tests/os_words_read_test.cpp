// Reading the system-word records and the stops over broken embedded data.

#include <gtest/gtest.h>

#include "contracts/embedded.hpp"
#include "contracts/environment.hpp"
#include "contracts/os_words.hpp"
#include "json/parse.hpp"

namespace contracts {
namespace os_words_read_test {

const char* const kRow = R"({
  "recordShortcut": "R", "pauseShortcut": "P", "thisComputer": "this PC", "computer": "PC",
  "system": "Windows", "fileManager": "Files", "credentialStore": "Store", "trayPlace": "the tray",
  "trayItem": "tray icon", "launcher": "the bar", "launcherItem": "bar button",
  "clickKeys": ["c", "a", "s", "w"], "clickJoin": "+",
  "keys": {"Ctrl": "C", "Alt": "A", "Shift": "S", "Cmd": "W"}, "keysJoin": "-",
  "grants": [], "computers": "PCs", "settingsApp": "Settings"
})";

json::Value parsed(std::string_view text) {
  auto tree = json::parse_tree(text);
  EXPECT_TRUE(tree.ok()) << tree.error();
  return tree.ok() ? *tree : json::Value();
}

TEST(OsWordsReader, ReadsARowWithExtraMembersAndBothKeyForms) {
  auto words = json::read_tree(parsed(kRow), read_os_words_record);
  ASSERT_TRUE(words.ok()) << words.error();
  EXPECT_EQ(words->clickKeys, (ClickKeys{"c", "a", "s", "w"}));
  EXPECT_EQ(words->keys, (ClickKeys{"C", "A", "S", "W"}));
  EXPECT_EQ(words->keysJoin, "-");
}

TEST(OsWordsReader, AMemberWrittenTwiceReadsAsItsLast) {
  auto words = json::read_tree(parsed(R"({"Ctrl": "x", "Alt": "A", "Shift": "S", "Cmd": "W", "Ctrl": "C"})"),
                               read_click_keys);
  ASSERT_TRUE(words.ok()) << words.error();
  EXPECT_EQ(words->Ctrl, "C");
}

TEST(OsWordsReader, FailuresNameTheFieldOrTheRecord) {
  json::Value no_join = parsed(kRow);
  no_join.erase("keysJoin");
  auto missing = json::read_tree(no_join, read_os_words_record);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `keysJoin`");

  json::Value wrong = parsed(kRow);
  wrong["system"] = 7;
  wrong["computer"] = true;  // reported first: members are visited in name order
  auto typed = json::read_tree(wrong, read_os_words_record);
  ASSERT_FALSE(typed.ok());
  EXPECT_NE(typed.error().find("boolean `true`"), std::string::npos) << typed.error();

  auto short_keys = json::read_tree(parsed(R"(["a", "b"])"), read_click_keys);
  ASSERT_FALSE(short_keys.ok());
  EXPECT_EQ(short_keys.error(), "invalid length 2, expected struct ClickKeys with 4 elements");

  auto not_a_record = json::read_tree(parsed("\"words\""), read_os_words_record);
  ASSERT_FALSE(not_a_record.ok());
  EXPECT_NE(not_a_record.error().find("expected struct OsWords"), std::string::npos) << not_a_record.error();
}

TEST(OsWordsReader, TranslatedReadsTheSameFromTwoElementsAndFailsOnThree) {
  auto from_array = json::read_tree(parsed(R"(["de", "en"])"), read_translated);
  auto from_object = json::read_tree(parsed(R"({"from": "en", "language": "de"})"), read_translated);
  ASSERT_TRUE(from_array.ok() && from_object.ok());
  EXPECT_EQ(*from_array, *from_object);
  EXPECT_EQ(*from_array, (Translated{"de", "en"}));
  EXPECT_FALSE(json::read_tree(parsed(R"(["de", "en", "fr"])"), read_translated).ok());
}

TEST(OsWordsBuilders, EachBrokenTextGivesItsStop) {
  OsWordsBuild unparsable = build_os_words("{\"windows\": ");
  EXPECT_FALSE(unparsable.words);
  EXPECT_EQ(unparsable.stop, "the table of words reads");
  EXPECT_FALSE(unparsable.error.empty());

  json::Value text = json::Value::object();
  text["windows"] = parsed(kRow);
  text["windows"].erase("keysJoin");
  OsWordsBuild no_join = build_os_words(text.dump());
  EXPECT_FALSE(no_join.words);
  EXPECT_EQ(no_join.stop, "the table of words has a windows row");
  EXPECT_TRUE(no_join.error.empty());

  OsWordsBuild no_row = build_os_words(R"({"macos": {}})");
  EXPECT_EQ(no_row.stop, "the table of words has a windows row");

  text["windows"]["keysJoin"] = "+";
  EXPECT_TRUE(build_os_words(text.dump()).words);
  // Each system's row is read by its own name and stops by it.
  EXPECT_EQ(build_os_words(text.dump(), OsRow::linux).stop, "the table of words has a linux row");
  text["linux"] = text["windows"];
  text["linux"]["system"] = "Linux";
  OsWordsBuild linux = build_os_words(text.dump(), OsRow::linux);
  ASSERT_TRUE(linux.words);
  EXPECT_EQ(linux.words->system, "Linux");

  EXPECT_FALSE(build_os_word_translation("{\"windows\": [}").ok());
  EXPECT_EQ(kTranslationStop, "a language's system words read");
}

TEST(EnvironmentContractReader, FollowsTheRecordRules) {
  const char* const good =
      R"({"$comment": "x", "systems": ["windows"], "themes": [], "nameMax": 40, "versionMax": 1,
          "languageMax": 35, "sizeMax": 2})";
  auto read = read_environment_contract(good);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->languageMax, 35u);

  auto trailing = read_environment_contract(std::string(good) + " x");
  ASSERT_FALSE(trailing.ok());
  EXPECT_NE(trailing.error().find("trailing characters"), std::string::npos) << trailing.error();

  auto doubled = read_environment_contract(
      R"({"systems": [], "systems": [], "themes": [], "versionMax": 1, "languageMax": 1, "sizeMax": 1})");
  ASSERT_FALSE(doubled.ok());
  EXPECT_NE(doubled.error().find("duplicate field `systems`"), std::string::npos) << doubled.error();

  auto negative = read_environment_contract(
      R"({"systems": [], "themes": [], "versionMax": -1, "languageMax": 1, "sizeMax": 1})");
  EXPECT_FALSE(negative.ok());
  auto missing = read_environment_contract(R"({"systems": [], "themes": [], "versionMax": 1})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing field `languageMax`"), std::string::npos) << missing.error();
}

TEST(BrokenEmbeddedDataDeathTest, StopsWithTheMessageAndTheReadersError) {
  EXPECT_DEATH(stop_for_broken_data("capture-environment.json reads", "expected value at line 1 column 1"),
               "^capture-environment.json reads: expected value at line 1 column 1\n$");
  EXPECT_DEATH(stop_for_broken_data("the table of words has a windows row"),
               "^the table of words has a windows row\n$");
}

}  // namespace os_words_read_test
}  // namespace contracts

// The language check, the batches' texts and messages, and the reading and
// merging of translated batches.

#include "ai/translate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testkit/case_name.hpp"

namespace ai {
namespace translate_test {

struct LanguageCase {
  const char* what;
  std::string given;
  std::optional<std::string> tidy;  // none for badLanguage
};
void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.what; }

class TargetLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(TargetLanguage, IsTidiedOrRefused) {
  const auto& c = GetParam();
  const auto tidy = tidy_target_language(c.given);
  if (!c.tidy) {
    ASSERT_FALSE(tidy.ok()) << *tidy;
    EXPECT_EQ(tidy.error(), AiError::badLanguage);
    return;
  }
  ASSERT_TRUE(tidy.ok());
  EXPECT_EQ(*tidy, *c.tidy);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TargetLanguage,
    ::testing::Values(LanguageCase{"spaces around and between", "  Chinese \t  (Simplified) \n", "Chinese (Simplified)"},
                      LanguageCase{"a letter beyond ASCII", "Fran\xC3\xA7" "ais", "Fran\xC3\xA7" "ais"},
                      LanguageCase{"a region in brackets", "Portuguese (Brazil)", "Portuguese (Brazil)"},
                      LanguageCase{"a hyphen and CJK letters", "Serbo-Croatian \xE4\xB8\xAD\xE6\x96\x87",
                                   "Serbo-Croatian \xE4\xB8\xAD\xE6\x96\x87"},
                      LanguageCase{"forty letters", std::string(40, 'a'), std::string(40, 'a')},
                      LanguageCase{"a digit", "German 2", std::nullopt},
                      LanguageCase{"a final full stop", "German.", std::nullopt},
                      LanguageCase{"an apostrophe", "Ni'ihau", std::nullopt},
                      LanguageCase{"an underscore", "pt_BR", std::nullopt},
                      LanguageCase{"empty", "", std::nullopt},
                      LanguageCase{"white space only", " \t ", std::nullopt},
                      LanguageCase{"41 letters", std::string(41, 'a'), std::nullopt},
                      LanguageCase{"bytes that are no UTF-8", "Germ\xFF" "an", std::nullopt}),
    testkit::NamedByWhat());

TEST(TranslateTexts, BlankOnesStayHomeAndLongOnesAreCut) {
  const std::vector<GuideText> collected = {{"title", " \t"}, {"s1.title", "Click"}, {"s1.text", std::string(2100, 'x')}};
  const auto sent = texts_to_translate(collected);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (GuideText{"s1.title", "Click"}));
  EXPECT_EQ(sent[1].text, std::string(2000, 'x'));
}

TEST(TranslateInstruction, NamesTheLanguageTwiceAndWritesTheBatchInKeyOrder) {
  const std::vector<GuideText> batch = {{"title", "Pay"}, {"s2.title", "Open"}, {"s10.title", "Save \"it\""}};
  const auto keep = translate_instruction(batch, "German", true);
  EXPECT_EQ(keep.system,
            "You translate a step-by-step guide for a piece of software into German. You are given a JSON object "
            "whose values are the guide's texts. Answer with one JSON object with exactly the same keys, each value "
            "the text translated into German, and nothing else. Keep each text's meaning, tone and length, and keep "
            "its line breaks. Do not translate web addresses, email addresses, file names, keyboard shortcuts or "
            "numbers. Words that name a button, menu, tab, field or other control on the screen, such as the words "
            "after Click, Choose, Select, Open or Type into, stay exactly as written: the screenshots show them in "
            "the original language. Put such a name in quotation marks of the target language when the sentence "
            "needs it.");
  EXPECT_EQ(keep.user, "{\n  \"s10.title\": \"Save \\\"it\\\"\",\n  \"s2.title\": \"Open\",\n  \"title\": \"Pay\"\n}");
  const auto translate = translate_instruction(batch, "German", false);
  EXPECT_TRUE(translate.system.ends_with("numbers. Translate the names of buttons, menus and other controls too."));
  EXPECT_EQ(translate.user, keep.user);
}

TEST(TranslatedBatch, TakesUsableStringsOfAskedKeysOnly) {
  const std::vector<GuideText> batch = {
      {"title", "Pay"}, {"s1.title", "Open"}, {"s1.text", "Then"}, {"s1.note0", "Tip"}, {"s2.title", "\xC3\xA9t\xC3\xA9"}};
  const auto read = read_translated_batch(
      "Here you are:\n```json\n{\"title\":\"  Zahlen \",\"s1.title\":5,\"s1.text\":\"\",\"s1.note0\":\" \\n\","
      "\"s9.title\":\"extra\",\"s2.title\":\"" + std::string(300, 'y') + "\"}\n```",
      batch);
  ASSERT_TRUE(read.ok());
  // Three characters sent allow 2 * 3 + 200 back.
  EXPECT_EQ(*read, (TextsByKey{{"title", "Zahlen"}, {"s2.title", std::string(206, 'y')}}));

  EXPECT_TRUE(read_translated_batch("{}", batch).ok());
  for (const char* refused : {"Sorry, I cannot help.", "[\"Zahlen\"]", "{\"title\":"}) {
    ASSERT_FALSE(read_translated_batch(refused, batch).ok()) << refused;
    EXPECT_EQ(read_translated_batch(refused, batch).error(), AiError::badAnswer);
  }
}

TEST(TranslationMerge, EveryCollectedKeyGetsItsTranslationOrItsOwnText) {
  const std::vector<GuideText> collected = {{"title", ""}, {"s1.title", "Open"}, {"s1.text", "Then"}};
  EXPECT_EQ(merge_translations(collected, {{"s1.title", "\xC3\x96" "ffnen"}, {"s7.title", "stray"}}),
            (TextsByKey{{"title", ""}, {"s1.title", "\xC3\x96" "ffnen"}, {"s1.text", "Then"}}));
}

}  // namespace translate_test
}  // namespace ai

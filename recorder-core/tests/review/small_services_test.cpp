#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "recorder/records/manifest/links.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/review/native_words.hpp"

namespace small_services_test {

namespace words = recorder::words;

TEST(NativeWords, AnswerEnglishBeforeTheLanguageIsSettledAndAnUnknownKeyItself) {
  if (words::process_language_settled()) GTEST_SKIP() << "an earlier test of this process settled the language";
  EXPECT_EQ(recorder::review::native_word("native.pdfFile"), "PDF document");
  EXPECT_EQ(recorder::review::native_counted_word("native.guidesFile", 1), "1 guide");
  EXPECT_EQ(recorder::review::native_counted_word("native.guidesFile", 3), "3 guides");
  EXPECT_EQ(recorder::review::native_word("no.such.word"), "no.such.word");
}

TEST(CollectionName, IsAStringClippedTo64Characters) {
  auto name = [](const char* text) {
    auto tree = json::parse_tree(text);
    EXPECT_TRUE(tree.ok());
    return recorder::manifest::read_collection_name(*tree);
  };
  EXPECT_EQ(name(R"({"collection":"  Onboarding \n guides "})"), "Onboarding guides");
  EXPECT_EQ(name((R"({"collection":")" + std::string(70, 'c') + R"("})").c_str()),
            std::string(63, 'c') + "\u2026");
  EXPECT_EQ(name(R"({"collection":"   "})"), std::nullopt);
  EXPECT_EQ(name(R"({"collection":7})"), std::nullopt);
  EXPECT_EQ(name(R"({"collection":null})"), std::nullopt);
  EXPECT_EQ(name(R"({"v":1})"), std::nullopt);
  EXPECT_EQ(name(R"(["collection"])"), std::nullopt);
}

}  // namespace small_services_test

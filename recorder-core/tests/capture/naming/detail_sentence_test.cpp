#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recorder/wording/capture/naming/detail_sentence.hpp"
#include "testkit/case_name.hpp"

namespace detail_sentence_test {

struct SentenceCase {
  const char* what;
  std::string detail;
  std::size_t limit;
  std::optional<std::string> sentence;
};

class DetailSentences : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(DetailSentences, JoinLinesIntoOneSentence) {
  EXPECT_EQ(recorder::capture::naming::sentence_from_detail(GetParam().detail, 0, GetParam().limit),
            GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Naming, DetailSentences,
    ::testing::Values(
        SentenceCase{"one line stays as it is", "Opens the file", 160, "Opens the file"},
        SentenceCase{"lines get commas where they broke", "File\nSave as\r\nDone.", 160, "File, Save as, Done."},
        SentenceCase{"punctuation at a line end keeps its own mark", "Pick one:\nRed;\nBlue!\nMore\u2026\nEnd", 160,
                     "Pick one: Red; Blue! More\u2026 End"},
        SentenceCase{"blank lines are skipped", "\n  First  \n\n \t\nSecond", 160, "First, Second"},
        SentenceCase{"em dashes are set off by spaces", "Settings\u2014Privacy", 160, "Settings \u2014 Privacy"},
        SentenceCase{"long text is clipped", std::string(170, 'x'), 160, std::string(159, 'x') + "\u2026"},
        SentenceCase{"empty text gives none", "", 160, std::nullopt},
        SentenceCase{"blank lines only give none", " \n\t\n", 160, std::nullopt},
        SentenceCase{"personal text gives none", "Write to\nanna.berg@example.com", 160, std::nullopt}),
    testkit::named_by_what);

}  // namespace detail_sentence_test

// The polish prompt and the reading of the suggestions that come back.

#include "ai/prompt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/contract.hpp"
#include "testkit/case_name.hpp"

namespace ai {
namespace prompt_test {

TEST(PolishPrompt, TwoStepsGiveTheGoldenUserMessage) {
  const auto prompt =
      build_polish_prompt({{"Open the File menu", ""}, {"Click Save As", "Opens the save dialog \xC2\xA0\n"}});
  EXPECT_EQ(prompt.user,
            "Analyze the following guide, focusing on step numbers (1-based): 1, 2.\n"
            "\n"
            "# Screen recording\n"
            "Guide type: SLIDESHOW\n"
            "\n"
            "## Step 1: Open the File menu [STANDARD]\n"
            "## Step 2: Click Save As [STANDARD]\n"
            "Opens the save dialog");
  const Prompts& contract = prompts_contract();
  EXPECT_EQ(prompt.system, contract.improveStepsSystem + "\n\n" + contract.draftPolish.rules);
}

TEST(PolishPrompt, TrailingNextLineStaysInTheBlock) {
  // U+0085 is not web white space; a step text holding a placeholder is
  // never filled again.
  const auto prompt = build_polish_prompt({{"Type {number}", "x\xC2\x85"}});
  EXPECT_NE(prompt.user.find("## Step 1: Type {number} [STANDARD]\nx\xC2\x85"), std::string::npos);
  EXPECT_EQ(prompt.user.substr(prompt.user.size() - 3), "x\xC2\x85");
}

TEST(PolishSteps, SendsTheFirst500CutToTheirCaps) {
  std::vector<PolishStep> steps(600, PolishStep{"t", "d"});
  steps[0].title = std::string(119, 'a') + "\xF0\x9F\x98\x80";  // the emoji would make 121 units
  steps[1].description = std::string(2500, 'b');
  const auto sent = cap_polish_steps(steps);
  ASSERT_EQ(sent.size(), 500u);
  EXPECT_EQ(sent[0].title, std::string(119, 'a'));
  EXPECT_EQ(sent[1].description.size(), 2000u);
  const auto prompt = build_polish_prompt(sent);
  EXPECT_NE(prompt.user.find("498, 499, 500.\n"), std::string::npos);
  EXPECT_EQ(prompt.user.find("501"), std::string::npos);
}

std::string suggestion(const std::string& target, const std::string& title, const std::string& body = "Body",
                       const std::string& action = "update", const std::string& extra = "") {
  return R"({"action":")" + action + R"(","targetStepIndex":)" + target + R"(,"insertAfterIndex":null,)" +
         R"("preview":{"title":")" + title + R"(","body":")" + body + R"(","stepType":"STANDARD"},)" +
         R"("rationale":"r","confidence":"high")" + extra + "}";
}
std::string answer_of(const std::vector<std::string>& suggestions) {
  std::string list;
  for (const auto& one : suggestions) list += (list.empty() ? "" : ",") + one;
  return R"({"suggestions":[)" + list + "]}";
}

struct ReadCase {
  const char* what;
  std::string answer;
  // The kept suggestions as (step index, title, body); none for badAnswer.
  std::optional<std::vector<StepSuggestion>> kept;
};
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.what; }

const std::vector<PolishStep> kSent = {{"Step one", "First"}, {"Step two", "Second"}, {"Step three", "Third"},
                                       {"Step four", ""},     {"Step five", "Fifth"}};

class ReadSuggestions : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSuggestions, KeepsOrRefusesTheWholeAnswer) {
  const ReadCase& c = GetParam();
  const auto read = read_suggestions(c.answer, kSent);
  if (!c.kept) {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), AiError::badAnswer);
    return;
  }
  ASSERT_TRUE(read.ok()) << name_of(read.error());
  EXPECT_EQ(*read, *c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReadSuggestions,
    ::testing::Values(
        ReadCase{"an empty list", R"({"suggestions":[]})", std::vector<StepSuggestion>{}},
        ReadCase{"a fenced answer", "```json\n" + answer_of({suggestion("2", "**Open** it")}) + "\n```",
                 std::vector<StepSuggestion>{{1, "Open it", "Body"}}},
        ReadCase{"no suggestions member", R"({"hints":[]})", std::nullopt},
        ReadCase{"suggestions not an array", R"({"suggestions":{}})", std::nullopt},
        ReadCase{"an element that is no object", answer_of({suggestion("1", "A"), "3"}), std::nullopt},
        ReadCase{"one extra key beside good ones",
                 answer_of({suggestion("1", "A"), suggestion("2", "B", "Body", "update", R"(,"mood":"x")")}),
                 std::nullopt},
        ReadCase{"an update with a null step", answer_of({suggestion("null", "A")}), std::nullopt},
        ReadCase{"a step index of 0", answer_of({suggestion("0", "A")}), std::nullopt},
        ReadCase{"an insert is checked and dropped",
                 answer_of({R"({"action":"insert","targetStepIndex":null,"insertAfterIndex":1,)"
                            R"("preview":{"title":"New","body":"b","stepType":"TIP"},"rationale":"r","confidence":"low"})",
                            suggestion("1", "A")}),
                 std::vector<StepSuggestion>{{0, "A", "Body"}}},
        ReadCase{"an insert without its place", answer_of({suggestion("null", "A", "b", "insert")}), std::nullopt},
        ReadCase{"a step index of 2.0", answer_of({suggestion("2.0", "A")}),
                 std::vector<StepSuggestion>{{1, "A", "Body"}}},
        ReadCase{"a retype counts as an update", answer_of({suggestion("3", "A", "Body", "retype")}),
                 std::vector<StepSuggestion>{{2, "A", "Body"}}},
        ReadCase{"the first of two for one step wins", answer_of({suggestion("3", "A"), suggestion("3", "B")}),
                 std::vector<StepSuggestion>{{2, "A", "Body"}}},
        ReadCase{"steps 5 and 2 come back in step order", answer_of({suggestion("5", "E"), suggestion("2", "B")}),
                 std::vector<StepSuggestion>{{1, "B", "Body"}, {4, "E", "Body"}}},
        ReadCase{"a step that was not sent is dropped", answer_of({suggestion("6", "F"), suggestion("1", "A")}),
                 std::vector<StepSuggestion>{{0, "A", "Body"}}},
        ReadCase{"the unchanged texts are dropped", answer_of({suggestion("4", "Step four", "### ###")}),
                 std::vector<StepSuggestion>{}},
        ReadCase{"a body that renders empty stays", answer_of({suggestion("1", "Better one", "### ###")}),
                 std::vector<StepSuggestion>{{0, "Better one", ""}}}),
    testkit::NamedByWhat());

TEST(ReadSuggestionsEmptyTitle, ATitleOfMarkupAloneIsDroppedForTheNextOne) {
  // A heading of hashes alone renders as nothing at all.
  const auto read = read_suggestions(answer_of({suggestion("3", "### ###"), suggestion("3", "B")}), kSent);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (std::vector<StepSuggestion>{{2, "B", "Body"}}));
}

TEST(ReadSuggestionsCaps, ACutTitleReturnedUnchangedIsDropped) {
  const auto sent = cap_polish_steps({{std::string(130, 'a'), "d"}});
  const auto read =
      read_suggestions(answer_of({suggestion("1", std::string(130, 'a'), "d"), suggestion("1", "Other", "d")}), sent);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (std::vector<StepSuggestion>{{0, "Other", "d"}}));
}

TEST(ReadSuggestionsCaps, Step501OfASixHundredStepDraftIsDropped) {
  const auto sent = cap_polish_steps(std::vector<PolishStep>(600, PolishStep{"t", "d"}));
  const auto read = read_suggestions(answer_of({suggestion("501", "X"), suggestion("500", "Y")}), sent);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (std::vector<StepSuggestion>{{499, "Y", "Body"}}));
}

}  // namespace prompt_test
}  // namespace ai

// The prompts contract, the polish caps, template filling and answer shapes.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ai/contract.hpp"
#include "contract_load.hpp"
#include "contracts/measures.hpp"
#include "contracts/texts.hpp"
#include "json/parse.hpp"
#include "testkit/case_name.hpp"

namespace ai {
namespace contract_test {

struct DraftStep {
  std::string title;
  std::string description;
};

// The polish prompt's user message as the contract defines it: the first
// `maxItems` steps, each cut to the caps, every one of them asked about.
std::string polish_user_message(const std::vector<DraftStep>& steps) {
  const Prompts& prompts = prompts_contract();
  const PolishCaps& caps = polish_caps();
  const DraftContext& context = prompts.draftPolish.context;
  std::vector<std::string> lines;
  for (const auto& line : context.lines) lines.push_back(fill_prompt_template(line, {{"guideKind", context.guideKind}}));
  std::string numbers;
  const std::size_t n = std::min<std::size_t>(steps.size(), caps.maxItems);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string number = std::to_string(k + 1);
    const auto title = contracts::cut_to_utf16(steps[k].title, caps.title);
    const auto description = contracts::cut_to_utf16(steps[k].description, caps.description);
    const std::string block = fill_prompt_template(
        context.step,
        {{"number", number}, {"title", title}, {"stepType", context.stepType}, {"description", description}});
    // Each block starts with its heading, so trimming both ends cuts its end.
    lines.emplace_back(contracts::trim_web_whitespace(block));
    if (k > 0) numbers += prompts.builderUser.stepNumberSeparator;
    numbers += number;
  }
  std::string guide;
  for (std::size_t i = 0; i < lines.size(); ++i) guide += (i > 0 ? "\n" : "") + lines[i];
  return fill_prompt_template(prompts.builderUser.focused, {{"stepNumbers", numbers}, {"guideContext", guide}});
}

TEST(PromptsContract, TheShippedFileReads) {
  const std::string_view text = prompts_contract_text();
  auto read = read_prompts_contract(text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(text.ends_with("}\n"));

  // The top-level keys stand in the order a reader of the file expects.
  auto ordered = json::Ordered::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"$comment", "improveStepsSystem", "builderUser", "draftPolish",
                                            "jsonSuffix", "answer"}));

  const Prompts& prompts = prompts_contract();
  EXPECT_EQ(prompts.jsonSuffix, "\n\nRespond with valid JSON only. No markdown code fences.");
  EXPECT_EQ(prompts.builderUser.stepNumberSeparator, ", ");
  EXPECT_EQ(prompts.draftPolish.system, "{improveStepsSystem}\n\n{rules}");
  EXPECT_EQ(prompts.draftPolish.context.lines,
            (std::vector<std::string>{"# Screen recording", "Guide type: {guideKind}", ""}));
  EXPECT_EQ(prompts.draftPolish.context.step, "## Step {number}: {title} [{stepType}]\n{description}");
  EXPECT_EQ(prompts.draftPolish.context.guideKind, "SLIDESHOW");
  EXPECT_EQ(prompts.draftPolish.context.stepType, "STANDARD");
  EXPECT_TRUE(prompts.improveStepsSystem.starts_with("You are an expert technical writer"));
  EXPECT_TRUE(prompts.improveStepsSystem.ends_with("return {\"suggestions\": []}."));
  // The bullets, dashes and the two pictographs, and an escaped line break
  // inside the example body.
  EXPECT_NE(prompts.improveStepsSystem.find("  \xE2\x80\xA2 **bold**"), std::string::npos);
  EXPECT_NE(prompts.improveStepsSystem.find("::: infobox \xF0\x9F\x92\xA1 (or ::: tip \xF0\x9F\x92\xA1 / ::: "
                                            "warning \xE2\x9A\xA0\xEF\xB8\x8F)"),
            std::string::npos);
  EXPECT_NE(prompts.improveStepsSystem.find("JSON only \xE2\x80\x94 no prose"), std::string::npos);
  EXPECT_NE(prompts.improveStepsSystem.find("endpoints.\\n\\n| Endpoint |"), std::string::npos);
  EXPECT_TRUE(prompts.draftPolish.rules.ends_with("- Leave out a step that is already clear."));

  const AnswerShape& answer = prompts.answer;
  EXPECT_EQ(answer.suggestion.size(), 7u);
  EXPECT_EQ(answer.preview.size(), 4u);
  EXPECT_EQ(answer.decisionOption.size(), 3u);
  EXPECT_EQ(answer.targetedActions, (std::vector<std::string>{"update", "retype"}));
  const Field& action = answer.suggestion.at("action");
  EXPECT_TRUE(action.required);
  EXPECT_EQ(action.oneOf, (std::vector<std::string>{"insert", "update", "retype"}));
  const Field& target = answer.suggestion.at("targetStepIndex");
  EXPECT_EQ(target.type, FieldType::integer);
  EXPECT_TRUE(target.nullable);
  EXPECT_FALSE(target.required);
  EXPECT_EQ(target.minimum, 1);
  EXPECT_EQ(answer.preview.at("decisionOptions").items, "decisionOption");
  EXPECT_EQ(answer.decisionOption.at("position").minimum, 1);
  EXPECT_FALSE(answer.decisionOption.at("position").nullable);
}

TEST(PromptsContract, WorkedExampleGivesItsMessagesByteForByte) {
  const Prompts& prompts = prompts_contract();
  const std::string system = fill_prompt_template(
      prompts.draftPolish.system, {{"improveStepsSystem", prompts.improveStepsSystem}, {"rules", prompts.draftPolish.rules}});
  EXPECT_EQ(system, prompts.improveStepsSystem + "\n\n" + prompts.draftPolish.rules);

  EXPECT_EQ(polish_user_message({{"Open the File menu", ""}, {"Click Save As", "Opens the save dialog"}}),
            "Analyze the following guide, focusing on step numbers (1-based): 1, 2.\n"
            "\n"
            "# Screen recording\n"
            "Guide type: SLIDESHOW\n"
            "\n"
            "## Step 1: Open the File menu [STANDARD]\n"
            "## Step 2: Click Save As [STANDARD]\n"
            "Opens the save dialog");
}

TEST(PromptsContract, AtMostTheCapsGoIntoAPrompt) {
  const PolishCaps& caps = polish_caps();
  EXPECT_EQ(caps.maxItems, 500u);
  EXPECT_EQ(caps.title, 120u);
  EXPECT_EQ(caps.description, 2000u);

  std::vector<DraftStep> steps;
  for (int k = 1; k <= 501; ++k) steps.push_back({"Step title " + std::to_string(k), ""});
  steps[0].title = std::string(119, 'x') + "\xF0\x9F\x98\x80";  // the pictograph would pass 120 units
  const std::string message = polish_user_message(steps);
  EXPECT_NE(message.find("step numbers (1-based): 1, 2, 3, "), std::string::npos);
  EXPECT_NE(message.find(", 499, 500.\n"), std::string::npos);
  EXPECT_NE(message.find("## Step 500: Step title 500 [STANDARD]"), std::string::npos);
  EXPECT_EQ(message.find("501"), std::string::npos);
  EXPECT_NE(message.find("## Step 1: " + std::string(119, 'x') + " [STANDARD]"), std::string::npos);
}

struct FillCase {
  const char* what;
  std::string text;
  std::vector<std::pair<std::string, std::string>> values;
  std::string filled;
};

void PrintTo(const FillCase& c, std::ostream* out) { *out << c.what; }

class FillPromptTemplate : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillPromptTemplate, FillsInOnePass) {
  const FillCase& c = GetParam();
  std::vector<TemplateValue> values;
  for (const auto& [name, value] : c.values) values.push_back({name, value});
  EXPECT_EQ(fill_prompt_template(c.text, values), c.filled);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, FillPromptTemplate,
    ::testing::Values(
        FillCase{"a context line keeps a placeholder it is not filled with",
                 "Guide type: {guideKind} {stepType}",
                 {{"guideKind", "SLIDESHOW"}},
                 "Guide type: SLIDESHOW {stepType}"},
        FillCase{"an inserted title is not filled again",
                 "## Step {number}: {title}\n{description}",
                 {{"number", "1"}, {"title", "Type {description} here"}, {"description", "body"}},
                 "## Step 1: Type {description} here\nbody"},
        FillCase{"doubled braces leave one around the value", "{{number}}", {{"number", "7"}}, "{7}"},
        FillCase{"empty braces stay", "a {} b", {{"", "x"}}, "a {} b"},
        FillCase{"a brace and a space stay", "{ number}", {{"number", "7"}}, "{ number}"},
        FillCase{"a non ASCII name stays", "{na\xC3\xAFve}", {{"na\xC3\xAFve", "x"}}, "{na\xC3\xAFve}"},
        FillCase{"a placeholder without a value stays", "{other} {number}", {{"number", "7"}}, "{other} 7"},
        FillCase{"an unclosed placeholder stays", "{number", {{"number", "7"}}, "{number"},
        FillCase{"the first value of a name wins", "{a}{a}", {{"a", "1"}, {"a", "2"}}, "11"},
        FillCase{"a brace before a placeholder", "{{a}b}", {{"a", "1"}, {"b", "2"}}, "{1b}"},
        FillCase{"digits and underscores name a placeholder", "[{step_2}]", {{"step_2", "x"}}, "[x]"},
        FillCase{"values are not trimmed", "<{a}>", {{"a", " \n "}}, "< \n >"}),
    testkit::named_by_what);

struct ShapeCase {
  const char* what;
  // The JSON pointer set in the suggestion below, and its new value; no
  // value removes the key.
  std::string pointer;
  std::optional<std::string> value;
  bool fits;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.what; }

class FitsSuggestionShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FitsSuggestionShape, ChecksEveryKey) {
  const ShapeCase& c = GetParam();
  json::Value suggestion = json::Value::parse(R"({
    "action": "update", "targetStepIndex": 2, "insertAfterIndex": null,
    "preview": {"title": "T", "body": "B", "stepType": "STANDARD",
                "decisionOptions": [{"label": "Yes", "targetStepPosition": 3, "position": 1}]},
    "rationale": "R", "confidence": "high"})");
  const json::Value::json_pointer at(c.pointer);
  if (c.value) {
    suggestion[at] = json::Value::parse(*c.value);
  } else {
    suggestion[at.parent_pointer()].erase(at.back());
  }
  EXPECT_EQ(fits_shape(suggestion, prompts_contract().answer.suggestion), c.fits);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FitsSuggestionShape,
    ::testing::Values(
        ShapeCase{"the example fits", "/confidence", "\"high\"", true},
        ShapeCase{"target 2.0 fits", "/targetStepIndex", "2.0", true},
        ShapeCase{"target 2e0 fits", "/targetStepIndex", "2e0", true},
        ShapeCase{"target null fits", "/targetStepIndex", "null", true},
        ShapeCase{"target missing fits", "/targetStepIndex", std::nullopt, true},
        ShapeCase{"target 0 is below the minimum", "/targetStepIndex", "0", false},
        ShapeCase{"target 2.5 is no integer", "/targetStepIndex", "2.5", false},
        ShapeCase{"target as a string", "/targetStepIndex", "\"2\"", false},
        ShapeCase{"target 2 to the 53rd", "/targetStepIndex", "9007199254740992", false},
        ShapeCase{"target 2 to the 53rd less one", "/targetStepIndex", "9007199254740991", true},
        ShapeCase{"target 2 to the 53rd as a float", "/targetStepIndex", "9.007199254740992e15", false},
        ShapeCase{"insert after 0 fits", "/insertAfterIndex", "0", true},
        ShapeCase{"insert after minus 1", "/insertAfterIndex", "-1", false},
        ShapeCase{"insert action fits", "/action", "\"insert\"", true},
        ShapeCase{"unknown action", "/action", "\"delete\"", false},
        ShapeCase{"action missing", "/action", std::nullopt, false},
        ShapeCase{"confidence with a capital", "/confidence", "\"High\"", false},
        ShapeCase{"a rationale beyond the basic plane fits", "/rationale", "\"\xF0\x9F\x98\x80\"", true},
        ShapeCase{"an empty rationale", "/rationale", "\"\"", false},
        ShapeCase{"an empty id", "/id", "\"\"", false},
        ShapeCase{"an id fits", "/id", "\"s1\"", true},
        ShapeCase{"no decision options fit", "/preview/decisionOptions", "[]", true},
        ShapeCase{"a decision option that is no object", "/preview/decisionOptions", "[1]", false},
        ShapeCase{"a decision option without a label", "/preview/decisionOptions", "[{}]", false},
        ShapeCase{"decision options null", "/preview/decisionOptions", "null", false},
        ShapeCase{"a decision position null", "/preview/decisionOptions/0/position", "null", false},
        ShapeCase{"a decision target null", "/preview/decisionOptions/0/targetStepPosition", "null", true},
        ShapeCase{"preview missing", "/preview", std::nullopt, false},
        ShapeCase{"preview null", "/preview", "null", false},
        ShapeCase{"preview as a list", "/preview", "[]", false},
        ShapeCase{"any step type", "/preview/stepType", "\"CUSTOM\"", true},
        ShapeCase{"an empty step type", "/preview/stepType", "\"\"", false},
        ShapeCase{"an extra key", "/note", "\"x\"", false},
        ShapeCase{"an extra key in the preview", "/preview/extra", "1", false},
        ShapeCase{"an extra key that sorts first", "/aaa", "null", false}),
    testkit::named_by_what);

Field typed(FieldType type) {
  Field field;
  field.type = type;
  return field;
}

TEST(FitsShape, ShapesNamedNowhereFitNothing) {
  AnswerShape shapes;
  Field count = typed(FieldType::integer);
  count.minLength = 5;  // belongs to strings: never consulted
  count.oneOf = std::vector<std::string>{};
  shapes.decisionOption["count"] = count;
  shapes.preview["inner"] = typed(FieldType::object);
  shapes.preview["list"] = typed(FieldType::array);
  Field tagged = typed(FieldType::string);
  tagged.minimum = 100;
  tagged.oneOf = std::vector<std::string>{};
  shapes.suggestion["tag"] = tagged;

  const auto fits = [&](const Shape& shape, const char* text) {
    return fits_shape(json::Value::parse(text), shape, shapes);
  };
  EXPECT_TRUE(fits(shapes.decisionOption, R"({"count": 1})"));
  EXPECT_TRUE(fits(shapes.decisionOption, R"({})"));
  EXPECT_FALSE(fits(shapes.decisionOption, R"([])"));
  EXPECT_FALSE(fits(shapes.preview, R"({"inner": {}})"));
  EXPECT_FALSE(fits(shapes.preview, R"({"list": []})"));
  shapes.preview["inner"].shape = "somewhere";
  shapes.preview["list"].items = "decisionOption";
  EXPECT_FALSE(fits(shapes.preview, R"({"inner": {}})"));
  EXPECT_TRUE(fits(shapes.preview, R"({"list": []})"));
  EXPECT_TRUE(fits(shapes.preview, R"({"list": [{"count": 3}, {}]})"));
  EXPECT_FALSE(fits(shapes.preview, R"({"list": [{"count": 3.5}]})"));
  // An empty list of strings admits none.
  EXPECT_FALSE(fits(shapes.suggestion, R"({"tag": "a"})"));
}

// A contract text with one piece replaced, and the message it stops with.
struct EditCase {
  const char* what;
  std::string replaced;
  std::string by;
  std::string message;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.what; }

// The text with the first `replaced` from `from` on replaced; empty when the
// text holds none.
std::string edited(std::string_view text, const EditCase& c, std::string_view from = {}) {
  std::string out(text);
  const std::size_t at = out.find(c.replaced, from.empty() ? 0 : out.find(from));
  if (at == std::string::npos) return {};
  out.replace(at, c.replaced.size(), c.by);
  return out;
}

class BrokenPromptsContract : public ::testing::TestWithParam<EditCase> {};

TEST_P(BrokenPromptsContract, StopsWithTheReadersWords) {
  const std::string text = edited(prompts_contract_text(), GetParam());
  ASSERT_FALSE(text.empty());
  auto read = read_prompts_contract(text);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "ai-prompts.json reads as the contract: " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Contracts, BrokenPromptsContract,
    ::testing::Values(
        EditCase{"a comment in a shape", "\"suggestion\": {", "\"suggestion\": {\"$comment\": \"x\", ",
                   "invalid type: string \"x\", expected struct Field at line 23 column 34"},
        EditCase{"no json suffix", "\"jsonSuffix\":", "\"jsonSuffixes\":",
                   "missing field `jsonSuffix` at line 46 column 1"},
        EditCase{"a key given twice", "\"stepNumberSeparator\": \", \"",
                   "\"stepNumberSeparator\": \", \", \"stepNumberSeparator\": \"; \"",
                   "duplicate field `stepNumberSeparator` at line 7 column 55"},
        EditCase{"an unknown field type", "\"type\": \"array\"", "\"type\": \"list\"",
                   "unknown variant `list`, expected one of `string`, `integer`, `object`, `array` at line 36 column 40"},
        EditCase{"a fractional minimum", "\"minimum\": 0", "\"minimum\": 0.5",
                   "invalid type: floating point `0.5`, expected i64 at line 27 column 78"},
        EditCase{"text after the object", "]\n  }\n}\n", "]\n  }\n}\n\f",
                   "trailing characters at line 47 column 1"}),
    testkit::named_by_what);

class BrokenPolishCaps : public ::testing::TestWithParam<EditCase> {};

TEST_P(BrokenPolishCaps, StopsTheLoad) {
  // Within the polish endpoint; other endpoints have caps of these names.
  const std::string text = edited(contracts::capture_api_text(), GetParam(), "\"polishSteps\"");
  ASSERT_FALSE(text.empty());
  auto read = read_polish_caps(text);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, BrokenPolishCaps,
    ::testing::Values(
        EditCase{"max items as 500.0", "\"maxItems\": 500", "\"maxItems\": 500.0", "capture-api.json names this cap"},
        EditCase{"max items as 5e2", "\"maxItems\": 500", "\"maxItems\": 5e2", "capture-api.json names this cap"},
        EditCase{"a negative title cap", "\"title\": 120", "\"title\": -120", "capture-api.json names this cap"},
        EditCase{"a title cap as text", "\"title\": 120", "\"title\": \"120\"", "capture-api.json names this cap"},
        EditCase{"no description cap", "\"description\": 2000", "\"summary\": 2000",
                 "capture-api.json names this cap"},
        EditCase{"text that is no JSON", "\"polishSteps\": {", "\"polishSteps\": [",
                 "capture-api.json reads as JSON: expected `,` or `]` at line 356 column 15"}),
    testkit::named_by_what);

TEST(PolishCaps, TakenFromTheCaptureApiAsWritten) {
  const std::string text = edited(contracts::capture_api_text(),
                                  {"", "\"maxItems\": 500", "\"maxItems\": 18446744073709551615", ""}, "\"polishSteps\"");
  auto read = read_polish_caps(text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->maxItems, 18446744073709551615u);
  EXPECT_EQ(read->title, 120u);
  EXPECT_EQ(read->description, 2000u);
}

TEST(PromptsContractDeathTest, BrokenTextsStopTheProgram) {
  EXPECT_DEATH(detail::load_prompts_contract("{}"),
               "ai-prompts\\.json reads as the contract: missing field `improveStepsSystem` at line 1 column 2");
  EXPECT_DEATH(detail::load_polish_caps("{}"), "capture-api\\.json names this cap");
}

TEST(PromptsContract, ThreadsShareOneValue) {
  const Prompts* prompts[6] = {};
  const PolishCaps* caps[6] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      prompts[i] = &prompts_contract();
      caps[i] = &polish_caps();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(prompts[i], &prompts_contract());
    EXPECT_EQ(caps[i], &polish_caps());
  }
}

}  // namespace contract_test
}  // namespace ai

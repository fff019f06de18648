#include "ai/prompt.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "ai/answer.hpp"
#include "ai/contract.hpp"
#include "ai/plain.hpp"
#include "contracts/measures.hpp"
#include "json_look.hpp"

namespace ai {
namespace {

// The text without web white space at its end.
std::string_view without_trailing_web_whitespace(std::string_view text) {
  std::size_t keep = 0;
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (at < length) {
    UChar32 c;
    U8_NEXT(text.data(), at, length, c);
    if (c < 0 || !contracts::is_web_whitespace(static_cast<char32_t>(c))) keep = static_cast<std::size_t>(at);
  }
  return text.substr(0, keep);
}

bool is_present(const json::Value* value) { return value && !value->is_null(); }

// The 1-based step number of a suggestion that fits the shape: a whole
// number, perhaps written as 2.0 or 2e0.
std::optional<std::uint64_t> step_number(const json::Value* value) {
  if (!is_present(value) || !value->is_number()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();
    return n < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
  }
  const double d = value->get<double>();
  if (!(d >= 0) || d != std::floor(d) || d > 9007199254740991.0) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

// Whether a suggestion names the step it rewrites or the place it goes.
bool keeps_action_rule(const json::Value& suggestion) {
  const auto* action = look::string_at(look::member(&suggestion, "action"));
  if (!action) return false;
  if (*action == "update" || *action == "retype") return is_present(look::member(&suggestion, "targetStepIndex"));
  if (*action == "insert") return is_present(look::member(&suggestion, "insertAfterIndex"));
  return true;
}

}  // namespace

std::vector<PolishStep> cap_polish_steps(std::vector<PolishStep> steps) {
  const PolishCaps& caps = polish_caps();
  if (steps.size() > caps.maxItems) steps.resize(caps.maxItems);
  for (PolishStep& step : steps) {
    step.title = take_utf16_prefix(step.title, caps.title);
    step.description = take_utf16_prefix(step.description, caps.description);
  }
  return steps;
}

AskPrompt build_polish_prompt(const std::vector<PolishStep>& sent) {
  const Prompts& prompts = prompts_contract();
  const DraftPolish& polish = prompts.draftPolish;
  AskPrompt prompt;
  prompt.system = fill_prompt_template(
      polish.system, {{"improveStepsSystem", prompts.improveStepsSystem}, {"rules", polish.rules}});

  std::string numbers;
  for (std::size_t k = 1; k <= sent.size(); ++k) {
    if (k > 1) numbers += prompts.builderUser.stepNumberSeparator;
    numbers += std::to_string(k);
  }

  std::string context;
  bool first = true;
  const auto add_line = [&](std::string_view line) {
    if (!first) context += '\n';
    first = false;
    context += line;
  };
  for (const std::string& line : polish.context.lines) {
    add_line(fill_prompt_template(line, {{"guideKind", polish.context.guideKind}}));
  }
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const std::string number = std::to_string(k + 1);
    const std::string block = fill_prompt_template(polish.context.step, {{"number", number},
                                                                         {"title", sent[k].title},
                                                                         {"stepType", polish.context.stepType},
                                                                         {"description", sent[k].description}});
    add_line(without_trailing_web_whitespace(block));
  }

  prompt.user =
      fill_prompt_template(prompts.builderUser.focused, {{"stepNumbers", numbers}, {"guideContext", context}});
  return prompt;
}

AiResult<std::vector<StepSuggestion>> read_suggestions(std::string_view answer, const std::vector<PolishStep>& sent) {
  const auto value = read_answer_json(answer);
  if (!value || !value->is_object()) return AiError::badAnswer;
  const json::Value* list = look::member(&*value, "suggestions");
  if (!list || !list->is_array()) return AiError::badAnswer;

  const AnswerShape& shapes = prompts_contract().answer;
  for (const json::Value& suggestion : *list) {
    if (!suggestion.is_object() || !fits_shape(suggestion, shapes.suggestion, shapes) ||
        !keeps_action_rule(suggestion)) {
      return AiError::badAnswer;
    }
  }

  const PolishCaps& caps = polish_caps();
  std::vector<StepSuggestion> kept;
  std::set<std::uint64_t> taken;
  for (const json::Value& suggestion : *list) {
    const std::string& action = *look::string_at(look::member(&suggestion, "action"));
    if (std::find(shapes.targetedActions.begin(), shapes.targetedActions.end(), action) ==
        shapes.targetedActions.end()) {
      continue;
    }
    const auto number = step_number(look::member(&suggestion, "targetStepIndex"));
    if (!number || *number == 0) continue;
    const std::uint64_t index = *number - 1;
    if (index >= sent.size() || taken.contains(index)) continue;

    const json::Value* preview = look::member(&suggestion, "preview");
    const std::string title = render_suggestion_text(*look::string_at(look::member(preview, "title")), caps.title);
    const std::string body =
        render_suggestion_text(*look::string_at(look::member(preview, "body")), caps.description);
    if (title.empty()) continue;
    if (title == sent[index].title && body == sent[index].description) continue;
    taken.insert(index);
    kept.push_back({index, title, body});
  }
  std::sort(kept.begin(), kept.end(),
            [](const StepSuggestion& a, const StepSuggestion& b) { return a.stepIndex < b.stepIndex; });
  return kept;
}

}  // namespace ai

#pragma once

// Polish with AI on the model's side: the step texts that go into the one
// polish prompt, the prompt itself, and the reading of the suggestions that
// come back. Pure: the command around it takes the draft and asks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/error.hpp"
#include "ai/wire.hpp"

namespace ai {

// The texts of one step as they are sent.
struct PolishStep {
  std::string title;
  std::string description;
  bool operator==(const PolishStep&) const = default;
};

// One kept suggestion: the step's position among the sent steps, from 0,
// and the plain texts cut to their caps (the title never empty).
struct StepSuggestion {
  std::uint64_t stepIndex = 0;
  std::string title;
  std::string body;
  bool operator==(const StepSuggestion&) const = default;
};

// The first `maxItems` steps, each text cut to its cap in UTF-16 code units.
std::vector<PolishStep> cap_polish_steps(std::vector<PolishStep> steps);

// The system and the user message that ask about every sent step.
AskPrompt build_polish_prompt(const std::vector<PolishStep>& sent);

// The suggestions of an answer in ascending step order, or badAnswer when
// the answer is not JSON, not an object with a `suggestions` array, or holds
// a suggestion that breaks the answer shape or the action rule.
AiResult<std::vector<StepSuggestion>> read_suggestions(std::string_view answer, const std::vector<PolishStep>& sent);

}  // namespace ai

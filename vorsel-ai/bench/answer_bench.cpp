// Reading a polish answer of 500 suggestions (about 400 KB) and checking
// each against the answer shape.

#include <benchmark/benchmark.h>

#include <string>

#include "ai/answer.hpp"
#include "ai/contract.hpp"

namespace {

std::string polish_answer() {
  std::string answer = "Here are the rewrites:\n```json\n{\"suggestions\": [";
  for (int k = 1; k <= 500; ++k) {
    if (k > 1) answer += ",";
    const std::string n = std::to_string(k);
    answer += "\n  {\"id\": \"s" + n + "\", \"action\": \"update\", \"targetStepIndex\": " + n +
              ", \"insertAfterIndex\": null, \"preview\": {\"title\": \"Click **Save As** in the File menu of step " + n +
              "\", \"body\": \"Open the **File** menu and choose `Save As`.\\nA dialog opens where you name the copy; "
              "pick the folder {name} and press Enter. The title bar then shows the new name." +
              std::string(140, ' ') +
              "\", \"stepType\": \"STANDARD\", \"decisionOptions\": [{\"label\": \"Keep\", \"targetStepPosition\": 2}]}, "
              "\"rationale\": \"The original step named no control and no outcome; the rewrite names the menu, the "
              "command and what the user sees afterwards, so a first-time user can follow it." +
              std::string(60, ' ') + "\", \"confidence\": \"high\"}";
  }
  answer += "\n]}\n```\nLet me know if you want more.";
  return answer;
}

void ReadAndCheckPolishAnswer(benchmark::State& state) {
  const std::string answer = polish_answer();
  const ai::Shape& shape = ai::prompts_contract().answer.suggestion;
  for (auto _ : state) {
    auto value = ai::read_answer_json(answer);
    if (!value) state.SkipWithError("the answer did not read");
    std::size_t fitting = 0;
    for (const auto& suggestion : (*value)["suggestions"]) fitting += ai::fits_shape(suggestion, shape) ? 1 : 0;
    if (fitting != 500) state.SkipWithError("a suggestion did not fit");
    benchmark::DoNotOptimize(fitting);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
  state.counters["bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(ReadAndCheckPolishAnswer)->Unit(benchmark::kMillisecond);

}  // namespace

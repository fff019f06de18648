// Building the polish prompt of a 600-step draft: the first 500 steps, cut
// to their caps, with a title and a description of a recording's length.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ai/prompt.hpp"

namespace {

void BuildPolishPromptOf500Steps(benchmark::State& state) {
  std::vector<ai::PolishStep> steps;
  for (int k = 1; k <= 600; ++k) {
    steps.push_back({"Click **Save As** in the File menu of step " + std::to_string(k),
                     "Opens the dialog where you name the copy, pick its folder and press Enter. "
                     "The title bar then shows the new name. \n"});
  }
  for (auto _ : state) {
    const auto sent = ai::cap_polish_steps(steps);
    auto prompt = ai::build_polish_prompt(sent);
    benchmark::DoNotOptimize(prompt);
  }
}
BENCHMARK(BuildPolishPromptOf500Steps)->Unit(benchmark::kMillisecond);

}  // namespace

#include <benchmark/benchmark.h>

#include "recorder/records/words/words.hpp"

namespace {

using recorder::words::look_up_counted_word;
using recorder::words::look_up_word;
using recorder::words::UiLanguage;

void BM_PlainWord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(look_up_word("tray.finish", UiLanguage::de));
}
BENCHMARK(BM_PlainWord);

void BM_SystemWordWithContraction(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(look_up_word("steps.openFromTray", UiLanguage::de, {{"label", "Notizen"}}));
  }
}
BENCHMARK(BM_SystemWordWithContraction);

void BM_CountedWord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(look_up_counted_word("tray.steps", 12, UiLanguage::fr));
}
BENCHMARK(BM_CountedWord);

}  // namespace

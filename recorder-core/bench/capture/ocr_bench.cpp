// Text recognition on the path of the one-second step: detection of a full
// HD frame, the lines of a drawn screen with a cold and a warm cache, and
// one line read by each recogniser.

#include <benchmark/benchmark.h>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/engine/tesseract.hpp"
#include "recorder/session/recording_epoch.hpp"

namespace recorder::capture::ocr {
namespace {

engine::OcrEngine* shared_engine() {
  static std::unique_ptr<engine::OcrEngine> engine = engine::ocr_engine_new();
  return engine.get();
}

// About 60 lines of interface text, in two columns.
const testing::DrawnFrame& drawn_screen() {
  static testing::DrawnFrame frame = [] {
    testing::DrawnFrame f(1920, 1080);
    const char* words[] = {"Settings", "Open the report folder", "Save changes", "Cancel", "Recent files",
                           "Share with the team", "Export as PDF", "Print preview"};
    for (int i = 0; i < 30; ++i) {
      testing::draw_text(f, words[i % 8], 80, 40 + i * 34, 18);
      testing::draw_text(f, words[(i + 3) % 8], 1000, 40 + i * 34, 18);
    }
    return f;
  }();
  return frame;
}

void BM_DetectFullHd(benchmark::State& state) {
  auto* engine = shared_engine();
  if (!engine) return state.SkipWithError("the recognition engine could not be built");
  const auto& f = drawn_screen();
  const auto tiles = plan_tiles(f.width, f.height);
  for (auto _ : state) benchmark::DoNotOptimize(engine->detect({f.pixels, f.width, f.height}, tiles));
}
BENCHMARK(BM_DetectFullHd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecognizeScreen(benchmark::State& state) {
  auto* engine = shared_engine();
  if (!engine) return state.SkipWithError("the recognition engine could not be built");
  const auto& f = drawn_screen();
  const auto tiles = plan_tiles(f.width, f.height);
  const bool warm = state.range(0) == 1;
  if (warm) (void)engine->recognize_regions({f.pixels, f.width, f.height}, tiles);
  for (auto _ : state) {
    // A new epoch empties the cache before the look-up.
    if (!warm) session::recording_epoch().fetch_add(1);
    benchmark::DoNotOptimize(engine->recognize_regions({f.pixels, f.width, f.height}, tiles));
  }
}
BENCHMARK(BM_RecognizeScreen)->Arg(0)->Arg(1)->ArgNames({"warm"})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadOneCrop(benchmark::State& state) {
  auto* engine = shared_engine();
  if (!engine) return state.SkipWithError("the recognition engine could not be built");
  testing::DrawnFrame f(400, 40);
  testing::draw_text(f, state.range(0) == 0 ? "Open the report folder" : "Открыть папку отчёта", 10, 27, 18);
  const std::vector<Box> crop{{4, 6, 260, 28}};
  const auto script = state.range(0) == 0 ? engine::Script::latin : engine::Script::cyrillic;
  for (auto _ : state) benchmark::DoNotOptimize(engine->recognize_batch(script, {f.pixels, f.width, f.height}, crop));
}
BENCHMARK(BM_ReadOneCrop)->Arg(0)->Arg(1)->ArgNames({"tesseract"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace recorder::capture::ocr

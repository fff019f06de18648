// Text recognition on the path of the one-second step: detection of a full
// HD frame, the lines of a drawn screen with a cold and a warm cache, one
// line read by each recogniser, and line crops of one width read on one
// core one to a run or several to a run.

#include <benchmark/benchmark.h>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/engine/onnx.hpp"
#include "capture/ocr/engine/tesseract.hpp"
#include "platform/embed.hpp"
#include "platform/program_end.hpp"
#include "recorder/program/recording_epoch.hpp"
#include "support/smoke.hpp"

VORSEL_DECLARE_EMBEDDED(ocr_latin);

namespace recorder::capture::ocr {
namespace {

// Ended with the program's end steps, ahead of the statics: its Tesseract
// handles end before the word lists Tesseract keeps in statics of its own.
engine::OcrEngine* shared_engine() {
  static engine::OcrEngine* engine = [] {
    engine::OcrEngine* made = engine::ocr_engine_new().release();
    platform::at_program_end("the benchmarks' engine", [made] { delete made; });
    return made;
  }();
  return engine;
}

// About 60 lines of interface text, in two columns; the short pass draws
// the top left corner alone (640 × 360, 18 lines).
const testing::DrawnFrame& drawn_screen() {
  static testing::DrawnFrame frame = [] {
    const std::uint32_t width = vorsel_bench::smoke_or(1920u, 640u), height = vorsel_bench::smoke_or(1080u, 360u);
    testing::DrawnFrame f(width, height);
    const char* words[] = {"Settings", "Open the report folder", "Save changes", "Cancel", "Recent files",
                           "Share with the team", "Export as PDF", "Print preview"};
    const int second_column = static_cast<int>(width) / 2 + 40;
    for (int i = 0; 40 + i * 34 < static_cast<int>(height) && i < 30; ++i) {
      testing::draw_text(f, words[i % 8], 80, 40 + i * 34, 18);
      testing::draw_text(f, words[(i + 3) % 8], second_column, 40 + i * 34, 18);
    }
    return f;
  }();
  return frame;
}

// A stage of the engine over the drawn screen. Argument 0: each frame is
// new (a new epoch empties what the engine kept of earlier frames);
// argument 1: the frame is the one the stage saw before.
template <class Stage>
void time_stage_over_screen(benchmark::State& state, Stage stage) {
  auto* engine = shared_engine();
  if (!engine) return state.SkipWithError("the recognition engine could not be built");
  const auto& f = drawn_screen();
  const auto tiles = plan_tiles(f.width, f.height);
  const FrameView frame{f.pixels, f.width, f.height};
  const bool seen = state.range(0) == 1;
  if (seen) (void)stage(*engine, frame, tiles);
  for (auto _ : state) {
    if (!seen) session::recording_epoch().fetch_add(1);
    benchmark::DoNotOptimize(stage(*engine, frame, tiles));
  }
}

// Unchanged, only the tiles' keys are worked out.
void BM_DetectFullHd(benchmark::State& state) {
  time_stage_over_screen(state, [](auto& engine, const FrameView& frame, const auto& tiles) {
    return engine.detect(frame, tiles);
  });
}
BENCHMARK(BM_DetectFullHd)->Arg(0)->Arg(1)->ArgNames({"unchanged"})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecognizeScreen(benchmark::State& state) {
  time_stage_over_screen(state, [](auto& engine, const FrameView& frame, const auto& tiles) {
    return engine.recognize_regions(frame, tiles);
  });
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

// Sixteen crops of one resized width (566 columns) read by the Latin model
// with one thread, `batch` crops to a run, as the GPU reads them. On the
// CPU a crop costs no less in a batch: larger runs came out slower, which
// is why the CPU reads each crop in a run of its own. The short pass reads
// one run of at most two crops.
void BM_ReadSixteenCropsInBatches(benchmark::State& state) {
  const auto batch = vorsel_bench::smoke() ? std::min<std::size_t>(static_cast<std::size_t>(state.range(0)), 2)
                                           : static_cast<std::size_t>(state.range(0));
  const std::string_view stored = VORSEL_EMBEDDED(ocr_latin);
  auto model = engine::onnx_model(engine::onnx_runtime(),
                                  {reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()}, 1);
  if (!model) return state.SkipWithError("the recogniser could not be loaded");
  testing::DrawnFrame f(400, 16 * 40);
  const char* texts[] = {"Open the report folder and choose", "Guardar los cambios antes de cerr",
                         "Quarterly planning meeting notes a", "Les paramètres du compte ont été e"};
  std::vector<Box> crops;
  for (int i = 0; i < 16; ++i) {
    testing::draw_text(f, texts[i % 4], 10, 30 + i * 40, 18);
    crops.push_back({6, 10.0 + i * 40, 330, 28});
  }
  const std::uint32_t t = engine::resized_width(crops[0].width, crops[0].height);
  const std::size_t slot = 3 * 48 * static_cast<std::size_t>(t);
  for (auto _ : state) {
    const std::size_t read = vorsel_bench::smoke() ? batch : crops.size();
    for (std::size_t first = 0; first < read; first += batch) {
      std::vector<float> input(batch * slot, 0.0f);
      for (std::size_t k = 0; k < batch; ++k) {
        engine::fill_rec_input({f.pixels, f.width, f.height}, crops[first + k], t,
                               std::span<float>(input).subspan(k * slot, slot));
      }
      const std::array<std::int64_t, 4> shape{static_cast<std::int64_t>(batch), 3, 48, t};
      benchmark::DoNotOptimize((*model)->run(shape, input));
    }
  }
}
BENCHMARK(BM_ReadSixteenCropsInBatches)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->ArgNames({"batch"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace recorder::capture::ocr

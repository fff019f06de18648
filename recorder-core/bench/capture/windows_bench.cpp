// The window list with its areas in points, which the capture pipeline
// takes at every click: 60 windows of 20 processes over three displays at
// different scales.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/desktop/sim.hpp"
#include "recorder/capture/windows/listing.hpp"

namespace {

std::string scenario() {
  std::string text = R"({"ownProcess": 100,
    "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "scale": 1},
                 {"id": "2", "bounds": [1920, 0, 2560, 1440], "scale": 1.5},
                 {"id": "3", "bounds": [-1280, 0, 1280, 1024], "scale": 1.25}],
    "windows": [)";
  for (int i = 0; i < 60; ++i) {
    const int x = -1200 + (i * 97) % 5400;
    const int y = (i * 53) % 900;
    if (i > 0) text += ',';
    text += R"({"id": )" + std::to_string(i + 1) + R"(, "process": )" + std::to_string(200 + i % 20) +
            R"(, "class": "App", "visible": true, "topmost": )" + (i % 7 == 0 ? "true" : "false") + R"(, "bounds": [)" +
            std::to_string(x) + ", " + std::to_string(y) + R"(, 640, 480]})";
  }
  return text + "]}";
}

void BM_ListWindowAreas60On3Displays(benchmark::State& state) {
  auto sim = platform::desktop::SimDesktop::from_scenario_text(scenario());
  if (!sim.ok()) {
    state.SkipWithError(sim.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto areas = recorder::capture::windows::list_window_areas(**sim);
    benchmark::DoNotOptimize(areas);
  }
}
BENCHMARK(BM_ListWindowAreas60On3Displays)->Unit(benchmark::kMicrosecond);

}  // namespace

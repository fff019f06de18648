#include <benchmark/benchmark.h>

#include "platform/desktop/sim.hpp"

using namespace platform::desktop;

// One grab of a full-HD display on the simulated desktop, with a few windows
// of fills, paint and drawn controls over it: the first stage of every frame
// the capture path takes of a display.
static void BM_SimDisplayGrab1080p(benchmark::State& state) {
  auto sim = SimDesktop::from_scenario_text(R"({"desktopFill": "#204060",
      "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
      "windows": [
        {"id": 1, "visible": true, "bounds": [300, 200, 800, 600], "fill": "#ffffff",
         "paint": [{"rect": [0, 0, 800, 32], "fill": "#e0e0e0"},
                   {"text": "Untitled - Notes", "at": [8, 8], "size": 16, "colour": "#000000"}],
         "elements": [{"ref": "save", "type": 50000, "name": "Save", "bounds": [320, 250, 90, 28], "draw": true},
                      {"ref": "edit", "type": 50004, "value": {"text": "Some typed text"},
                       "bounds": [320, 300, 400, 24], "draw": true},
                      {"ref": "keep", "type": 50002, "name": "Keep a copy", "toggle": "on",
                       "bounds": [320, 340, 200, 20], "draw": true}]},
        {"id": 2, "visible": true, "bounds": [900, 400, 900, 600], "fill": "#f4f4f4",
         "paint": [{"frame": [0, 0, 900, 600], "colour": "#808080", "width": 1},
                   {"text": "Another app's window", "at": [12, 12], "size": 14}]},
        {"id": 3, "visible": true, "bounds": [0, 0, 1920, 1080], "fill": "#3a6ea5"}]})");
  if (!sim.ok()) {
    state.SkipWithError(sim.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto frame = (*sim)->display_grab("1");
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(state.iterations() * 1920 * 1080 * 4);
}
BENCHMARK(BM_SimDisplayGrab1080p)->Unit(benchmark::kMillisecond);

// The Journeys tab's listing: every guide folder of a library read afresh
// (manifest probed, steps assembled, apps gathered), as the tab asks again
// each time the Home window gains the focus.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/desktop/sim.hpp"
#include "recorder/session/capture/records/install.hpp"
#include "recorder/storage/run_steps.hpp"
#include "support/guide_folders.hpp"
#include "support/smoke.hpp"
#include "testkit/testkit.hpp"

namespace journeys_bench {

using namespace recorder;

// The short pass lists ten.
const std::size_t kGuides = vorsel_bench::smoke_or<std::size_t>(1000, 10);
constexpr std::size_t kStepsEach = 20;

struct Library {
  testkit::TempFolder root;
  Library() {
    if (!platform::desktop::installed()) (void)platform::desktop::install(std::make_unique<platform::desktop::SimDesktop>());
    capture::step_records::install_step_records();
    for (std::size_t g = 0; g < kGuides; ++g) {
      bench_guides::GuideShape shape;
      shape.title = "Guide " + std::to_string(g);
      shape.started_at += g;
      shape.steps = kStepsEach;
      shape.app = [](std::size_t i) {
        return i % 2 ? records::StepApp{"Settings", "settings", "1.0"} : records::StepApp{"Printers", "printers", "1.0"};
      };
      bench_guides::write_guide_folder(root.path() / bench_guides::guide_id(g), shape);
    }
  }
};

const Library& library() {
  static Library made;
  return made;
}

void BM_ListFolderJourneys1000Guides(benchmark::State& state) {
  const auto& lib = library();
  for (auto _ : state) {
    auto journeys = storage::list_folder_journeys(lib.root.path());
    if (journeys.size() != kGuides) state.SkipWithError("not every guide was listed");
    benchmark::DoNotOptimize(journeys);
  }
}
BENCHMARK(BM_ListFolderJourneys1000Guides)->Unit(benchmark::kMillisecond);

}  // namespace journeys_bench

// The Journeys tab's listing: every guide folder of a library read afresh
// (manifest probed, steps assembled, apps gathered), as the tab asks again
// each time the Home window gains the focus.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/desktop/sim.hpp"
#include "recorder/capture/records/install.hpp"
#include "recorder/manifest/manifest.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "recorder/storage/run_steps.hpp"

namespace journeys_bench {

namespace fs = std::filesystem;
using namespace recorder;

constexpr int kGuides = 1000;
constexpr int kStepsEach = 20;

std::string guide_id(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), '0') + id;
}

struct Library {
  fs::path root;
  Library() {
    if (!platform::desktop::installed()) (void)platform::desktop::install(std::make_unique<platform::desktop::SimDesktop>());
    capture::step_records::install_step_records();
    root = fs::temp_directory_path() / ("vorsel-journeys-bench-" + std::to_string(::getpid()));
    for (int g = 0; g < kGuides; ++g) {
      const fs::path folder = root / guide_id(g);
      fs::create_directories(folder);
      manifest::Manifest m;
      m.v = 1;
      m.recording.appVersion = "1.5.1";
      m.recording.startedAt = 1'772'697'600'000 + g;
      m.recording.end = manifest::Finished{};
      m.recording.title = "Guide " + std::to_string(g);
      m.recording.displays.push_back({0, 0, 1920, 1080, 1});
      for (int i = 0; i < kStepsEach; ++i) {
        records::Step step;
        step.index = static_cast<std::uint64_t>(i);
        step.seq = static_cast<std::uint64_t>(i + 1);
        step.title = "Click Devices and printers";
        step.description = "Opens the list of what is attached.";
        step.redacted = true;
        step.frame.file = storage::plain_frame_name(step.seq);
        step.app = records::StepApp{i % 2 ? "Settings" : "Printers", i % 2 ? "settings" : "printers", "1.0"};
        std::ofstream(folder / step.frame.file, std::ios::binary) << "webp";
        m.steps.push_back(std::move(step));
      }
      m.recording.accounting.captured = kStepsEach;
      std::ofstream(folder / "manifest.json", std::ios::binary) << manifest::recording_manifest_json(m);
    }
  }
  ~Library() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const Library& library() {
  static Library made;
  return made;
}

void BM_ListFolderJourneys1000Guides(benchmark::State& state) {
  const auto& lib = library();
  for (auto _ : state) {
    auto journeys = storage::list_folder_journeys(lib.root);
    if (journeys.size() != kGuides) state.SkipWithError("not every guide was listed");
    benchmark::DoNotOptimize(journeys);
  }
}
BENCHMARK(BM_ListFolderJourneys1000Guides)->Unit(benchmark::kMillisecond);

}  // namespace journeys_bench

// The Library window's reads over a large library: 5,000 guides of 12 steps
// each, listed and searched warm (from the listing cache) and cold.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "recorder/manifest/manifest.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace recorder;

constexpr int kGuides = 5000;
constexpr int kSteps = 12;

manifest::Manifest guide(int n) {
  manifest::Manifest m;
  m.v = 1;
  m.recording.appVersion = "1.5.1";
  m.recording.startedAt = 1'772'697'600'000 + static_cast<std::uint64_t>(n) * 1000;
  m.recording.end = manifest::Finished{};
  m.recording.title = "Set up the printer " + std::to_string(n);
  m.recording.displays.push_back({0, 0, 1920, 1080, 1});
  for (int i = 0; i < kSteps; ++i) {
    records::Step step;
    step.index = static_cast<std::uint64_t>(i);
    step.seq = static_cast<std::uint64_t>(i + 1);
    step.title = i + 1 == kSteps ? "Confirm the quartz setting" : "Click Devices and printers";
    step.description = "Opens the list of what is attached.";
    step.redacted = true;
    step.frame.file = storage::plain_frame_name(step.seq);
    step.app = records::StepApp{"Settings", "settings", "1.0"};
    m.steps.push_back(std::move(step));
  }
  m.recording.accounting.captured = kSteps;
  return m;
}

// Made once for the whole run, removed at exit.
struct Library {
  fs::path root;
  fs::path store;
  Library() {
    root = fs::temp_directory_path() / ("vorsel-listing-bench-" + std::to_string(::getpid()));
    store = root / "library.noindex";
    for (int n = 0; n < kGuides; ++n) {
      char id[33];
      std::snprintf(id, sizeof id, "%032x", n + 1);
      const fs::path folder = store / id;
      fs::create_directories(folder);
      const auto m = guide(n);
      std::ofstream(folder / "manifest.json", std::ios::binary) << manifest::recording_manifest_json(m);
      // The cover's frame; the listing asks for no other.
      std::ofstream(folder / m.steps[0].frame.file, std::ios::binary) << "webp";
    }
    // The folders were just made; the guides of a library being browsed
    // have stood unchanged for longer than the listing's settling time.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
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

void BM_WarmListing(benchmark::State& state) {
  const auto& lib = library();
  benchmark::DoNotOptimize(storage::list_folder_guides({lib.store}));
  for (auto _ : state) benchmark::DoNotOptimize(storage::list_folder_guides({lib.store}));
}
BENCHMARK(BM_WarmListing)->Unit(benchmark::kMillisecond);

void BM_WarmSearchForALastStepWord(benchmark::State& state) {
  const auto& lib = library();
  benchmark::DoNotOptimize(storage::list_folder_guides({lib.store}));
  for (auto _ : state) benchmark::DoNotOptimize(storage::search_folder_guides(lib.store, "quartz"));
}
BENCHMARK(BM_WarmSearchForALastStepWord)->Unit(benchmark::kMillisecond);

void BM_ColdListing(benchmark::State& state) {
  const auto& lib = library();
  for (auto _ : state) {
    storage::forget_library_listing();
    benchmark::DoNotOptimize(storage::list_folder_guides({lib.store}));
  }
}
BENCHMARK(BM_ColdListing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The Viewer's guide built from a guide folder of 500 steps (the most a
// guide holds), its files in the file cache: every step converted, its
// frame given a token, and its app looked up once per key.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/desktop/sim.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/capture/records/install.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "support/smoke.hpp"
#include "vorsel/library/presented.hpp"

namespace {

namespace fs = std::filesystem;

constexpr char kId[] = "6f1c0d2e9a8b47c5b3d2e1f0a9b8c7d6";

fs::path make_guide(const fs::path& store, std::size_t steps) {
  const fs::path folder = store / kId;
  fs::create_directories(folder);
  recorder::manifest::Manifest m;
  m.v = 2;  // the first version with covered frames
  m.recording.appVersion = "1.5.1";
  m.recording.startedAt = 1'800'000'000'000;
  m.recording.end = recorder::manifest::Finished{};
  m.recording.title = "Month-end closing";
  m.recording.displays.push_back({0, 0, 1920, 1080, 1});
  for (std::size_t n = 0; n < steps; ++n) {
    recorder::records::Step step;
    step.index = n;
    step.seq = n + 1;
    step.title = "Click button " + std::to_string(n);
    step.redacted = true;
    step.redactions = {{recorder::records::MarkKind::byHand, 10, 10, 200, 40}};
    step.clickX = 40;
    step.clickY = 22;
    // Marks made by hand go with a covered frame.
    step.frame.file = *recorder::storage::covered_frame_name(recorder::storage::plain_frame_name(n + 1), 1);
    step.frame.pixelWidth = 1920;
    step.frame.pixelHeight = 1080;
    step.app = recorder::records::StepApp{"Books " + std::to_string(n % 4), "org.example.Books" + std::to_string(n % 4),
                                          std::nullopt};
    step.after.push_back({steps + n + 1, "Check the total", std::nullopt, std::nullopt, {}, std::nullopt});
    std::ofstream(folder / step.frame.file, std::ios::binary) << "RIFF";
    m.steps.push_back(step);
  }
  m.recording.accounting.captured = steps;
  std::ofstream(folder / "manifest.json", std::ios::binary) << recorder::manifest::recording_manifest_json(m);
  return folder;
}

void PresentedGuideOf500Steps(benchmark::State& state) {
  const std::size_t steps = vorsel_bench::smoke_or<std::size_t>(500, 5);
  recorder::capture::step_records::install_step_records();
  platform::desktop::uninstall_for_tests();
  (void)platform::desktop::install(std::make_unique<platform::desktop::SimDesktop>());
  const fs::path store = fs::temp_directory_path() / ("vorsel-presented-bench-" + std::to_string(::getpid()));
  make_guide(store, steps);
  // Warm: the first build reads every file once.
  if (!vorsel::library::presented_guide_view(store, kId)) state.SkipWithError("the guide did not read");
  for (auto _ : state) {
    auto guide = vorsel::library::presented_guide_view(store, kId);
    if (!guide || guide->steps.size() != steps) state.SkipWithError("not every step was presented");
    benchmark::DoNotOptimize(guide);
  }
  recorder::storage::forget_presented_pictures();
  std::error_code ignored;
  fs::remove_all(store, ignored);
}
BENCHMARK(PresentedGuideOf500Steps)->Unit(benchmark::kMillisecond);

}  // namespace

// Library guides into guide files: the file form and the in-memory file of
// a long guide of full-screen pictures, and the exportability check of a
// list of many guides.

#include <benchmark/benchmark.h>

#include "files/support/guide_fixture.hpp"
#include "merge/support/pictures.hpp"
#include "support/smoke.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/files/transfer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorsel::files_fixture;

// One guide of 200 steps, each a 1920×1080 picture of its own about
// 150 KB in size, in a folder kept for the whole run (the short pass: two
// steps of small pictures).
const fs::path& long_guide_store() {
  static testkit::TempFolder folder;
  static bool made = false;
  if (!made) {
    made = true;
    const std::size_t steps = vorsel_bench::smoke_or<std::size_t>(200, 2);
    const std::uint32_t width = vorsel_bench::smoke_or(1920u, 192u), height = vorsel_bench::smoke_or(1080u, 108u);
    auto m = guide_manifest("Month-end closing", steps);
    for (auto& step : m.steps) {
      step.frame.pixelWidth = width;
      step.frame.pixelHeight = height;
      step.description = "Opens the ledger of the month that is closing.";
    }
    put_guide(folder.path(), id_of('a'), m);
    for (std::size_t n = 0; n < steps; ++n) {
      auto picture = mergetest::screen_picture(width, height, static_cast<unsigned>(n));
      put(folder.path() / id_of('a') / m.steps[n].frame.file, mergetest::webp_lossy(picture, 100));
    }
  }
  return folder.path();
}

void FileFormAndBytesOfALongGuide(benchmark::State& state) {
  const auto& store = long_guide_store();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto guide = vorsel::files::build_file_guide(store, id_of('a'));
    if (!guide) {
      state.SkipWithError("the guide did not build");
      break;
    }
    auto file = vorsel::files::guide_to_qmf_bytes(std::move(guide.value()));
    if (!file) {
      state.SkipWithError("the guide file was not written");
      break;
    }
    bytes = file.value().size();
    benchmark::DoNotOptimize(file);
  }
  state.counters["fileBytes"] = static_cast<double>(bytes);
}
BENCHMARK(FileFormAndBytesOfALongGuide)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file form alone: the guide read, checked and its pictures read.
void FileFormOfALongGuide(benchmark::State& state) {
  const auto& store = long_guide_store();
  for (auto _ : state) {
    auto guide = vorsel::files::build_file_guide(store, id_of('a'));
    if (!guide) state.SkipWithError("the guide did not build");
    benchmark::DoNotOptimize(guide);
  }
}
BENCHMARK(FileFormOfALongGuide)->Unit(benchmark::kMillisecond)->UseRealTime();

void CheckFiveHundredGuides(benchmark::State& state) {
  static testkit::TempFolder folder;
  static std::vector<vorsel::files::GuideAt> list;
  if (list.empty()) {
    for (std::size_t n = 0; n < vorsel_bench::smoke_or<std::size_t>(500, 5); ++n) {
      char id[33];
      std::snprintf(id, sizeof id, "%032zx", n);
      put_guide(folder.path(), id, guide_manifest("Guide " + std::to_string(n), 5));
      list.push_back({folder.path(), id});
    }
  }
  for (auto _ : state) {
    auto refused = vorsel::files::check_export_guides(list);
    if (refused) state.SkipWithError("a guide was refused");
    benchmark::DoNotOptimize(refused);
  }
}
BENCHMARK(CheckFiveHundredGuides)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

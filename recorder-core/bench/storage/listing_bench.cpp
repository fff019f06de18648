// The Library window's reads over a large library: 5,000 guides of 12 steps
// each, listed and searched warm (from the listing cache) and cold.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "recorder/storage/library_listing.hpp"
#include "support/guide_folders.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace recorder;

// Made once for the whole run, removed at exit.
struct Library {
  testkit::TempFolder root;
  fs::path store = root.path() / "library.noindex";
  Library() {
    for (std::size_t n = 0; n < bench_guides::kLibraryGuides; ++n)
      bench_guides::write_guide_folder(store / bench_guides::guide_id(n + 1), bench_guides::library_guide(n));
    bench_guides::let_folders_settle();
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

// The Library window's reads over a large library: 5,000 guides of 12 steps
// each, listed and searched warm (from the listing cache) and cold.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "recorder/records/manifest/listed.hpp"

#include "recorder/storage/library_listing.hpp"
#include "support/guide_folders.hpp"
#include "support/smoke.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace recorder;

// Made once for the whole run, removed at exit.
struct Library {
  testkit::TempFolder root;
  fs::path store = root.path() / "library.noindex";
  Library() {
    for (std::size_t n = 0; n < bench_guides::library_guides(); ++n)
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
BENCHMARK(BM_ColdListing)->Unit(benchmark::kMillisecond)->Iterations(vorsel_bench::smoke_or(3, 1));

// Libraries of guides the size of saved ones (20 to 50 steps with their
// masks, controls, notes and screen words; manifests of 55 to 100 KB). The
// one of 500 guides is always made; the one of 5,000 (about 400 MB on disk)
// only when VORSEL_BENCH_LARGE_LIBRARY is set, as it takes minutes to write.
// With VORSEL_BENCH_LIBRARY_AT naming a folder, the 5,000 guides are
// written there (or taken from there) and kept, for the program's figures
// (apps/vorsel/bench/memory.sh --library).
fs::path kept_library_root() {
  const char* at = std::getenv("VORSEL_BENCH_LIBRARY_AT");
  return at ? fs::path(at) : fs::path();
}

struct RealLibrary {
  testkit::TempFolder temp;
  fs::path root;
  fs::path store;
  explicit RealLibrary(std::size_t guides)
      : root(guides == 5000 && !kept_library_root().empty() ? kept_library_root() : temp.path()),
        store(root / "library.noindex") {
    for (std::size_t n = 0; n < guides; ++n) {
      const fs::path folder = store / bench_guides::guide_id(n + 1);
      // A kept library written by an earlier run is taken as it is.
      if (root != temp.path() && fs::exists(folder / "manifest.json")) continue;
      bench_guides::write_guide_folder(folder, bench_guides::real_guide(n));
    }
    bench_guides::let_folders_settle();
  }
  fs::path manifest(std::size_t n) const { return store / bench_guides::guide_id(n + 1) / "manifest.json"; }
};

const RealLibrary* real_library(std::size_t guides) {
  if (guides > 500 && !std::getenv("VORSEL_BENCH_LARGE_LIBRARY")) return nullptr;
  static std::map<std::size_t, std::unique_ptr<RealLibrary>> made;
  auto& library = made[guides];
  if (!library) library = std::make_unique<RealLibrary>(guides);
  return library.get();
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const RealLibrary* real_or_skip(benchmark::State& state) {
  const auto* lib = real_library(static_cast<std::size_t>(state.range(0)));
  if (!lib) state.SkipWithError("set VORSEL_BENCH_LARGE_LIBRARY to make the library of 5,000 guides");
  return lib;
}

// The Library window's first read with no record of the listing on disk
// (the first start, or a start after the record was lost): every manifest
// is read.
void BM_RealColdListing(benchmark::State& state) {
  const auto* lib = real_or_skip(state);
  if (!lib) return;
  for (auto _ : state) {
    storage::forget_library_listing();
    auto lists = storage::list_folder_guides({lib->store});
    if (lists[0].size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("a guide is missing");
    benchmark::DoNotOptimize(lists);
  }
  state.counters["guides"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_RealColdListing)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(vorsel_bench::smoke_or(3, 1));

// A guide saved again: its manifest is a new file, as a save makes it.
void save_again(const fs::path& manifest) {
  const std::string bytes = file_text(manifest);
  const fs::path written = manifest.string() + ".new";
  std::ofstream(written, std::ios::binary) << bytes;
  fs::rename(written, manifest);
}

// The listing keeps its record in a folder of its own for the rest of the
// run, as the program keeps it in its data folder.
class Records {
 public:
  Records() { storage::keep_listing_records_in(folder_.path()); }
  ~Records() {
    storage::wait_for_listing_records();
    storage::keep_listing_records_in(std::nullopt);
  }

 private:
  testkit::TempFolder folder_;
};

// The first listing of a new start (or after the cache was dropped by a
// change), with the record the last one left: each repetition a few guides
// were saved meanwhile (another guide's each time, as from another
// computer sharing a folder library), so only their manifests are read.
void BM_RealStartWithRecord(benchmark::State& state) {
  const auto* lib = real_or_skip(state);
  if (!lib) return;
  const Records records;
  storage::set_folder_settling_time(std::chrono::milliseconds(50));
  benchmark::DoNotOptimize(storage::list_folder_guides({lib->store}));
  storage::wait_for_listing_records();
  const auto guides = static_cast<std::size_t>(state.range(0));
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 3; ++i) save_again(lib->manifest(next++ % guides));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    storage::forget_library_listing();
    state.ResumeTiming();
    auto lists = storage::list_folder_guides({lib->store});
    if (lists[0].size() != guides) state.SkipWithError("a guide is missing");
    benchmark::DoNotOptimize(lists);
    state.PauseTiming();
    storage::wait_for_listing_records();
    state.ResumeTiming();
  }
  storage::set_folder_settling_time(std::chrono::seconds(3));
  state.counters["guides"] = static_cast<double>(guides);
}
BENCHMARK(BM_RealStartWithRecord)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(vorsel_bench::smoke_or(5, 1));

// A refresh after one guide was saved: that guide's manifest is new, each
// repetition another guide's. The record is written again off the timed
// listing, as it is off the Library window's.
void BM_RealListingAfterASave(benchmark::State& state) {
  const auto* lib = real_or_skip(state);
  if (!lib) return;
  const Records records;
  benchmark::DoNotOptimize(storage::list_folder_guides({lib->store}));
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    storage::wait_for_listing_records();
    save_again(lib->manifest(next++ % static_cast<std::size_t>(state.range(0))));
    state.ResumeTiming();
    benchmark::DoNotOptimize(storage::list_folder_guides({lib->store}));
  }
}
BENCHMARK(BM_RealListingAfterASave)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// One search a key, each repetition a query of its own: the title of guide
// n, whose number no other title holds whole.
void BM_RealSearchByTitle(benchmark::State& state) {
  const auto* lib = real_or_skip(state);
  if (!lib) return;
  benchmark::DoNotOptimize(storage::list_folder_guides({lib->store}));
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string query = "office printer " + std::to_string(n++ % static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(storage::search_folder_guides(lib->store, query));
  }
}
BENCHMARK(BM_RealSearchByTitle)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same, each repetition after another program saved one guide again
// (its manifest a new file, another guide's each time): the search looks
// at the store again before it answers.
void BM_RealSearchAfterAnOutsideSave(benchmark::State& state) {
  const auto* lib = real_or_skip(state);
  if (!lib) return;
  const auto guides = static_cast<std::size_t>(state.range(0));
  benchmark::DoNotOptimize(storage::list_folder_guides({lib->store}));
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    save_again(lib->manifest((n * 7) % guides));
    state.ResumeTiming();
    const std::string query = "office printer " + std::to_string(n++ % guides);
    benchmark::DoNotOptimize(storage::search_folder_guides(lib->store, query));
  }
}
BENCHMARK(BM_RealSearchAfterAnOutsideSave)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// One manifest read, each repetition another guide's: in full, as a guide
// is opened (and as the listing read every guide before), against the
// listing's own read. Their ratio is the listing's gain per guide.
template <bool Listed>
void read_real_manifests(benchmark::State& state) {
  const auto* lib = real_library(500);
  std::vector<std::string> texts;
  for (std::size_t n = 0; n < 500; ++n) texts.push_back(file_text(lib->manifest(n)));
  std::size_t bytes = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string& text = texts[n++ % texts.size()];
    bytes += text.size();
    if constexpr (Listed) {
      auto read = manifest::read_listed_manifest(text);
      if (!std::holds_alternative<manifest::ListedManifest>(read)) state.SkipWithError("not read");
      benchmark::DoNotOptimize(read);
    } else {
      auto read = manifest::read_stored_manifest(text);
      if (!std::holds_alternative<manifest::StoredManifest>(read)) state.SkipWithError("not read");
      benchmark::DoNotOptimize(read);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  std::size_t all = 0;
  for (const auto& text : texts) all += text.size();
  state.counters["manifestKB"] = static_cast<double>(all) / texts.size() / 1000.0;
}
void BM_RealManifestFullRead(benchmark::State& state) { read_real_manifests<false>(state); }
void BM_RealManifestListingRead(benchmark::State& state) { read_real_manifests<true>(state); }
BENCHMARK(BM_RealManifestFullRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealManifestListingRead)->Unit(benchmark::kMicrosecond);

}  // namespace

// The view of each guide library that Settings and the Library window ask
// for (again every 2 s while the folder library is away), over a local
// library of 5,000 guides of 12 steps in eight collections, with the folder
// library and a paired server set up beside it. Warm: the guides are served
// from the listing's cache.

#include <benchmark/benchmark.h>

#include "library/library_support.hpp"
#include "platform/system/system.hpp"
#include "recorder/storage/place.hpp"
#include "support/guide_folders.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/library/program_library.hpp"

namespace library_bench {

namespace fs = std::filesystem;
namespace storage = recorder::storage;
namespace bench_guides = recorder::bench_guides;
using namespace vorsel::library;

// Made once for the whole run, removed at exit.
struct Libraries {
  testkit::TempFolder data;
  library_support::FakeServer server;
  std::unique_ptr<ProgramLibrary> library;
  Libraries() {
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    if (!platform::system::install(std::move(system)).ok()) std::abort();
    const fs::path local = *storage::library_dir();
    for (std::size_t n = 0; n < bench_guides::library_guides(); ++n) {
      auto shape = bench_guides::library_guide(n);
      shape.collection = "Team " + std::to_string(n % 8);
      bench_guides::write_guide_folder(local / bench_guides::guide_id(n + 1), shape);
    }
    const fs::path shared = data.path() / "Shared guides";
    fs::create_directories(shared);
    if (!storage::write_library_place(shared).ok()) std::abort();
    server.pairing = Pairing{"Team server", "https://guides.example.org:8443"};
    library = std::make_unique<ProgramLibrary>(ProgramLibrary::Options{&server, nullptr, {}});
    if (!library->make_library_collection({}, Library::local, "Onboarding")) std::abort();
    bench_guides::let_folders_settle();
  }
};

Libraries& libraries() {
  static Libraries made;
  return made;
}

void BM_WarmLibrariesView(benchmark::State& state) {
  auto& libs = libraries();
  // The first view reads the manifests into the cache.
  auto views = libs.library->list_library_views({});
  if (views.size() != 3 || views[0]["guides"] != bench_guides::library_guides())
    state.SkipWithError("the views do not count the guides");
  for (auto _ : state) benchmark::DoNotOptimize(libs.library->list_library_views({}));
}
BENCHMARK(BM_WarmLibrariesView)->Unit(benchmark::kMillisecond);

}  // namespace library_bench

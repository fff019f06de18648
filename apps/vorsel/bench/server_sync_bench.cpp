// The server library kept in step: one pass over 2,000 guides of 10 steps
// that are all in step with the stand-in server (the list is fetched and
// every guide compared, nothing travels), and the server view the pages
// read over the same folder. Run on one core, the stand-in's threads with
// it: `taskset -c 0 build/bench/vorsel-app_bench --benchmark_filter=ServerLibrary`.
// A pass must take under 500 ms and the view under 200 ms. Both run as the
// watcher's passes do after the first: the first listing of a process
// reads every manifest once, later ones only those that changed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "files/support/guide_fixture.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/lookups.hpp"
#include "stand_in.hpp"
#include "support/smoke.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/server/pairing.hpp"
#include "vorsel/server/sync.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorsel::files_fixture;

// The short pass keeps five in step.
const std::size_t kGuides = vorsel_bench::smoke_or<std::size_t>(2'000, 5);
constexpr std::size_t kSteps = 10;

// The application-data folder with its server-library folder, the stand-in
// holding one file per guide, and the records that say all are in step.
struct InStepLibrary {
  testkit::TempFolder data;
  standin::LibraryServer server;
  libclient::LibraryClient client;
  fs::path folder;
  vorsel::server::Paired paired;

  InStepLibrary() {
    platform::system::uninstall_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    (void)platform::system::install(std::move(system));
    client = standin::client_for(server, server.add_device("Desk 4"));
    folder = vorsel::server::server_library_folder().value();
    paired.address = "127.0.0.1:" + std::to_string(server.port());
    paired.device = "Desk 4";
    for (std::size_t n = 0; n < kGuides; ++n) {
      char id[33];
      std::snprintf(id, sizeof id, "%032zx", n);
      put_guide(folder, id, guide_manifest("Guide " + std::to_string(n), kSteps));
      const std::string etag = server.store_guide(id, "guide file " + std::to_string(n), "Guide", kSteps);
      paired.guides[id] = vorsel::server::InStep{etag, recorder::storage::manifest_modified_ms(folder, id), false,
                                                 false};
    }
    (void)vorsel::server::readable_guide_names(folder);
  }

  static InStepLibrary& shared() {
    static InStepLibrary library;
    return library;
  }
};

void ServerLibraryPassAllInStep(benchmark::State& state) {
  auto& library = InStepLibrary::shared();
  const fs::path recordings = recorder::storage::sessions_dir().value();
  const vorsel::server::EditingTest editing = [&](std::string_view id) {
    return vorsel::server::guide_open_for_editing(recordings, id);
  };
  for (auto _ : state) {
    vorsel::server::SyncMap map = library.paired.guides;
    auto outcome = vorsel::server::sync_server_library(library.folder, editing, "Desk 4", library.client, map);
    if (!outcome || outcome->changed || map != library.paired.guides) {
      state.SkipWithError("the pass did more than compare");
      break;
    }
  }
}
BENCHMARK(ServerLibraryPassAllInStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void ServerLibraryView(benchmark::State& state) {
  auto& library = InStepLibrary::shared();
  for (auto _ : state) {
    auto view = vorsel::server::library_server_view(library.paired);
    if (!view["waiting"].empty() || !view["keptHere"].empty()) {
      state.SkipWithError("a guide in step was listed");
      break;
    }
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(ServerLibraryView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The download of an update: a 256 MiB package streamed from the stand-in
// host over TLS on loopback into the private package file, hashed on the
// way, and its signature checked with the build's key.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/http.hpp"
#include "support/smoke.hpp"
#include "update/stand_in_update_host.hpp"
#include "vorsel/update/http_updater.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorsel::update;

// The short pass streams a package of 1 MiB.
const std::size_t kPackageBytes = vorsel_bench::smoke_or(std::size_t{256} << 20, std::size_t{1} << 20);
constexpr std::size_t kWriteBytes = std::size_t{1} << 20;

struct Stage {
  fs::path folder = fs::temp_directory_path() / ("vorsel-update-bench-" + std::to_string(::getpid()));
  testkit::tls::TestCa ca;
  stand_in::UpdateHost host{ca};
  std::unique_ptr<stand_in::SigningKey> key;
  std::string package;
  UpdaterSettings settings;
  std::optional<vorsel::update::FoundUpdate> found;

  Stage() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    ca.write_pem(folder / "ca.pem");
    platform::http::use_trust_file_for_tests((folder / "ca.pem").string());
    key = std::make_unique<stand_in::SigningKey>(folder);
    // Bytes that do not compress, as a packed program does not.
    package.resize(kPackageBytes);
    std::mt19937_64 random(7);
    for (std::size_t at = 0; at < package.size(); at += 8) {
      const std::uint64_t word = random();
      std::memcpy(package.data() + at, &word, 8);
    }
    {
      std::ofstream out(folder / "package.zip", std::ios::binary);
      out.write(package.data(), static_cast<std::streamsize>(package.size()));
    }
    const auto entry = key->entry(folder / "package.zip", "1.6.0", host.url("/package.zip"));
    fs::remove(folder / "package.zip");
    host.answer("/manifest.json", 200, entry.dump());
    host.answer("/package.zip", [this](testkit::tls::Connection& c) {
      c.write(testkit::tls::http_response(200, "OK", {{"Content-Length", std::to_string(package.size())}}));
      for (std::size_t at = 0; at < package.size(); at += kWriteBytes) {
        if (!c.write(std::string_view(package).substr(at, kWriteBytes))) return;
      }
      c.close();
    });
    settings.manifest_url = host.url("/manifest.json");
    settings.public_key = key->public_key();
    settings.current_version = "1.5.1";
    settings.work_folder = folder / "data" / "update";
    found = HttpUpdater(settings).check(vorsel::update::CheckOrigin::command).update;
  }
  ~Stage() {
    platform::http::use_trust_file_for_tests("");
    fs::remove_all(folder);
  }
};

Stage& stage() {
  static Stage s;
  return s;
}

void BM_StreamHashAndVerifyA256MiBPackage(benchmark::State& state) {
  auto& s = stage();
  if (!s.found) {
    state.SkipWithError("the stand-in host offered no update");
    return;
  }
  HttpUpdater updater(s.settings);
  for (auto _ : state) {
    auto downloaded = updater.download(*s.found, {});
    if (!downloaded.package || !updater.verify(*downloaded.package, *s.found)) {
      state.SkipWithError("the package did not download or verify");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_StreamHashAndVerifyA256MiBPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

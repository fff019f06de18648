// A capture routine on the path of every grab: painting never-recorded
// windows out of a display frame.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/system/system.hpp"
#include "recorder/capture/windows/cover.hpp"
#include "recorder/settings/store.hpp"

namespace {

using recorder::settings::WindowArea;

// A memory system over a fresh folder, and the store with its defaults.
struct Setup {
  Setup() {
    folder = std::filesystem::temp_directory_path() / ("vorsel-capture-bench-" + std::to_string(::getpid()));
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->roaming_home = folder.string();
    platform::system::uninstall_for_tests();
    (void)platform::system::install(std::move(system));
    recorder::settings::reset_preference_store_for_tests();
  }
  ~Setup() {
    recorder::settings::reset_preference_store_for_tests();
    platform::system::uninstall_for_tests();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
};

// Windows, one process each; every sixth runs a password manager of the
// default list.
class Desk final : public recorder::settings::WindowLookup {
 public:
  explicit Desk(std::uint32_t count) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, 1500), y(0, 800), w(200, 900), h(150, 600);
    for (std::uint32_t i = 0; i < count; ++i) {
      windows.push_back({100 + i, 1000 + i, double(x(random)), double(y(random)), double(w(random)),
                         double(h(random))});
      keys[1000 + i] = i % 6 == 5 ? "/opt/vault/KeePassXC.exe" : "/usr/bin/app" + std::to_string(i);
    }
  }
  std::vector<WindowArea> list_visible_windows() const override { return windows; }
  std::optional<std::string> app_identity_of_process(std::uint32_t process) const override {
    auto it = keys.find(process);
    return it == keys.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::string> window_app_id(std::uint64_t) const override { return std::nullopt; }
  std::optional<std::uint64_t> foreground_window() const override { return std::nullopt; }

  std::vector<WindowArea> windows;
  std::map<std::uint32_t, std::string> keys;
};

void BM_CoverNeverRecordedWindows(benchmark::State& state) {
  Setup setup;
  Desk desk(static_cast<std::uint32_t>(state.range(0)));
  std::vector<std::uint8_t> frame(1920u * 1080u * 4u, 200);
  for (auto _ : state) {
    recorder::capture::windows::cover_never_recorded_windows(frame, 1920, 1080, {1.0, 0, 0}, desk.windows, desk);
    benchmark::DoNotOptimize(frame.data());
  }
}
// 30 windows, and the 10 a frame's budget is reckoned with.
BENCHMARK(BM_CoverNeverRecordedWindows)->Arg(30)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

// The never-recorded checks that run on every click, and a getter while
// setters write.

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

#include "platform/system/system.hpp"
#include "recorder/settings/never_recorded.hpp"
#include "recorder/settings/store.hpp"

namespace {

using namespace recorder::settings;

constexpr std::string_view kId = "io.quellmark.vorsel";

// A memory system over a fresh folder, and an empty store.
struct Setup {
  explicit Setup(std::size_t entries) {
    folder = std::filesystem::temp_directory_path() / ("vorsel-bench-" + std::to_string(::getpid()));
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->roaming_home = folder.string();
    platform::system::uninstall_for_tests();
    (void)platform::system::install(std::move(system));
    reset_preference_store_for_tests();
    if (entries == 0) {
      for (const NeverApp& app : default_never_recorded_apps()) record_app_again_preference(kId, app.bundle);
    }
    std::vector<NeverApp> more;
    for (std::size_t i = 4; i < entries; ++i) more.push_back({"Vendor.App" + std::to_string(i), "App", true});
    set_never_recorded_preference(kId, more);
  }
  ~Setup() {
    reset_preference_store_for_tests();
    platform::system::uninstall_for_tests();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
};

class Desk final : public WindowLookup {
 public:
  std::vector<WindowArea> list_visible_windows() const override {
    return {{1, 10, 0, 0, 800, 600}, {2, 20, 0, 0, 1920, 1080}};
  }
  std::optional<std::string> app_identity_of_process(std::uint32_t process) const override {
    return process == 10 ? "C:\\Program Files\\Editor\\editor.exe" : "C:\\Windows\\explorer.exe";
  }
  std::optional<std::string> window_app_id(std::uint64_t) const override { return "Editor.App"; }
  std::optional<std::uint64_t> foreground_window() const override { return 1; }
};

// 0: an empty list; 4: the built-in apps; 200: with app ids among them.
void BM_ClickCheck(benchmark::State& state) {
  Setup setup(static_cast<std::size_t>(state.range(0)));
  Desk desk;
  for (auto _ : state) {
    benchmark::DoNotOptimize(click_hits_never_recorded_window(desk, 100, 100, 10u));
    benchmark::DoNotOptimize(foreground_app_never_recorded(desk));
  }
}
BENCHMARK(BM_ClickCheck)->Arg(0)->Arg(4)->Arg(200);

void BM_GetterWhileSettersWrite(benchmark::State& state) {
  Setup setup(4);
  std::atomic<bool> stop{false};
  std::thread setter([&stop] {
    bool on = false;
    while (!stop.load()) set_shortcut_steps_preference(kId, on = !on);
  });
  for (auto _ : state) benchmark::DoNotOptimize(rail_shown_setting());
  stop = true;
  setter.join();
}
BENCHMARK(BM_GetterWhileSettersWrite);

}  // namespace

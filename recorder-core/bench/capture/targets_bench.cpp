// What the capture pipeline asks of a window target at every click: its
// area and whether the click's point lies in it, among 60 windows of 20
// processes, the target's window behind 30 others. Then the chooser's
// window previews of 8 windows of 800 × 600: photographed, reduced to fit
// 256 × 160, encoded and published, one message each.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/desktop/sim.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/capture/targets/previews.hpp"
#include "recorder/program/capture_side.hpp"

namespace {

namespace targets = recorder::capture::targets;

std::string sixty_windows() {
  std::string text = R"({"ownProcess": 100,
    "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "scale": 1},
                 {"id": "2", "bounds": [1920, 0, 2560, 1440], "scale": 1.5}],
    "processes": [)";
  for (int p = 0; p < 20; ++p) {
    text += std::string(p ? "," : "") + R"({"pid": )" + std::to_string(200 + p) + R"(, "image": "/usr/bin/app)" +
            std::to_string(p) + "\"}";
  }
  text += R"(], "windows": [)";
  for (int i = 0; i < 60; ++i) {
    if (i > 0) text += ',';
    text += R"({"id": )" + std::to_string(i + 1) + R"(, "process": )" + std::to_string(200 + i % 20) +
            R"(, "class": "App", "visible": true, "title": "W", "bounds": [)" + std::to_string((i * 97) % 3600) + ", " +
            std::to_string((i * 53) % 900) + R"(, 640, 480]})";
  }
  return text + "]}";
}

void BM_WindowTargetAreaAndPointAmong60Windows(benchmark::State& state) {
  auto sim = platform::desktop::SimDesktop::from_scenario_text(sixty_windows());
  if (!sim.ok()) {
    state.SkipWithError(sim.error().message.c_str());
    return;
  }
  recorder::session::CaptureSide session;
  targets::Targets chosen{targets::Targets::Around{
      .desktop = [&]() -> platform::desktop::Desktop& { return **sim; },
      .file = [] { return std::optional<std::filesystem::path>(); },
      .emit_all = [](const std::string&, const json::Value&) {},
      .window_capture_allowed = [] { return true; },
      .session = [&]() -> recorder::session::CaptureSide& { return session; },
  }};
  // Window 31 of process 210; the click lands at its centre in points.
  chosen.set_live_target(targets::LiveTarget{targets::LiveTarget::Window{31, 210}});
  double x = 0, y = 0;
  if (auto area = chosen.live_target_area()) {
    for (const auto& w : area->windows) {
      if (w.window == 31) x = w.left + w.width / 2, y = w.top + w.height / 2;
    }
  }
  std::int64_t inside = 0;
  for (auto _ : state) {
    auto area = chosen.live_target_area();
    inside += targets::target_contains_point(area ? &*area : nullptr, x, y, true, 210);
    benchmark::DoNotOptimize(area);
  }
  if (inside != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("the point was not in the target");
}
BENCHMARK(BM_WindowTargetAreaAndPointAmong60Windows)->Unit(benchmark::kMicrosecond);

class Dropped final : public platform::shell::ChannelSender {
 public:
  bool send(const json::Value&) override {
    ++sent;
    return true;
  }
  std::uint32_t id() const override { return 1; }
  int sent = 0;
};

void BM_WindowPreviewsOf8Windows(benchmark::State& state) {
  std::string windows;
  for (int i = 1; i <= 8; ++i) {
    windows += std::string(i > 1 ? "," : "") + R"({"id": )" + std::to_string(i) +
               R"(, "process": 200, "visible": true, "title": "W", "bounds": [)" + std::to_string(i * 100) +
               R"(, 50, 800, 600], "fill": "#3366ccff"})";
  }
  auto sim = platform::desktop::SimDesktop::from_scenario_text(
      R"({"ownProcess": 100, "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "scale": 1}],
          "processes": [{"pid": 200, "image": "/usr/bin/editor"}], "windows": [)" +
      windows + "]}");
  if (!sim.ok() || !platform::desktop::install(std::move(*sim)).ok()) {
    state.SkipWithError("the desktop was refused");
    return;
  }
  const std::vector<std::uint32_t> ids{1, 2, 3, 4, 5, 6, 7, 8};
  recorder::capture::thumbnail::ThumbnailTable table;
  Dropped page;
  for (auto _ : state) targets::send_window_previews(ids, table, page);
  platform::desktop::uninstall_for_tests();
  if (page.sent != static_cast<int>(8 * state.iterations())) state.SkipWithError("a preview was not sent");
}
BENCHMARK(BM_WindowPreviewsOf8Windows)->Unit(benchmark::kMillisecond);

}  // namespace

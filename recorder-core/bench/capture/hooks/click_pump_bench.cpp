// The pump's share of one press before the intake: the monitor samples,
// the window under the point with its top-level and the app's process, on
// a desktop of 3 displays and 60 windows.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/desktop/sim.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"

namespace {

namespace desk = platform::desktop;
namespace hooks = recorder::capture::hooks;

std::string busy_scenario() {
  std::string s = R"({"displays": [{"id": "A", "bounds": [0, 0, 1920, 1080], "scale": 1},
                                    {"id": "B", "bounds": [1920, 0, 2560, 1440], "scale": 1.5},
                                    {"id": "C", "bounds": [4480, 0, 1920, 1080], "scale": 1.25}],
    "processes": [)";
  for (int p = 0; p < 20; ++p) s += (p ? "," : "") + std::string(R"({"pid": )") + std::to_string(100 + p) + "}";
  s += R"(], "windows": [)";
  for (int w = 0; w < 60; ++w) {
    const int x = (w * 97) % 5000;
    const int y = (w * 53) % 900;
    s += (w ? "," : "") + std::string(R"({"id": )") + std::to_string(w + 1) + R"(, "process": )" +
         std::to_string(100 + w % 20) + R"(, "visible": true, "bounds": [)" + std::to_string(x) + ", " +
         std::to_string(y) + R"(, 400, 300]})";
  }
  return s + "]}";
}

void ButtonDownOnABusyDesktop(benchmark::State& state) {
  auto made = desk::SimDesktop::from_scenario_text(busy_scenario());
  if (!made) {
    state.SkipWithError(made.error().message.c_str());
    return;
  }
  auto& desktop = **made;
  hooks::ClickInterpreter interpreter(desktop, {});
  hooks::HookEvent press;
  press.point = {2900, 700};
  std::uint32_t time = 0;
  for (auto _ : state) {
    // Far apart in time: every press is a first click.
    press.time = time += 10'000;
    benchmark::DoNotOptimize(interpreter.interpret(press));
  }
}
BENCHMARK(ButtonDownOnABusyDesktop);

}  // namespace

// The password-box scan every click of a recording asks for, on a
// simulated window of a sign-up form: 20 groups of 12 buttons and 2 text
// fields, one of each pair a password box, and a password field inside a
// combo box that only the password search finds. About 330 elements, well
// below the walk's 600; the scan must stay inside its 150 ms per window.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/desktop/sim.hpp"
#include "recorder/masking/secure_fields.hpp"

namespace {

namespace desk = platform::desktop;

std::string scenario() {
  std::string groups;
  for (int g = 0; g < 20; ++g) {
    if (g) groups += ",";
    const std::string y = std::to_string(10 + g * 28);
    std::string children = R"({"type": 50004, "name": "Name", "bounds": [10, )" + y + R"(, 120, 22]},)" +
                           R"({"type": 50004, "password": true, "bounds": [140, )" + y + R"(, 120, 22]})";
    for (int b = 0; b < 12; ++b) {
      children += R"(,{"type": 50000, "name": "Button )" + std::to_string(b) + R"(", "bounds": [)" +
                  std::to_string(270 + b * 40) + ", " + y + ", 36, 22]}";
    }
    groups += R"({"type": 50026, "bounds": [0, )" + y + R"(, 800, 28], "children": [)" + children + "]}";
  }
  groups += R"(,{"type": 50003, "value": {"text": ""}, "bounds": [10, 600, 100, 20], "children": [
      {"type": 50004, "password": true, "bounds": [12, 602, 50, 16]}]})";
  return R"({"ownProcess": 100, "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
    "processes": [{"pid": 4242, "image": "/opt/bench/bench"}], "foreground": 7,
    "windows": [{"id": 7, "process": 4242, "visible": true, "bounds": [0, 0, 800, 640], "title": "Sign up",
                 "elements": [)" +
         groups + "]}]}";
}

void scans(benchmark::State& state, const recorder::masking::SecureCheckRequest& request) {
  auto sim = desk::SimDesktop::from_scenario_text(scenario());
  if (!sim.ok()) {
    state.SkipWithError("the scenario was refused");
    return;
  }
  std::size_t boxes = 0;
  for (auto _ : state) {
    auto finding = recorder::masking::scan_secure_fields(**sim, request);
    if (!finding.complete) state.SkipWithError("the scan was incomplete");
    boxes = finding.boxes_to_blur.size();
    benchmark::DoNotOptimize(finding);
  }
  state.counters["boxes_to_blur"] = double(boxes);
}

// A click in the form, typed into by the same app: one root.
void BM_SecureFieldsAtAClick(benchmark::State& state) {
  scans(state, recorder::masking::SecureCheckAtPoint{4242, 4242, 400, 300});
}
BENCHMARK(BM_SecureFieldsAtAClick)->Unit(benchmark::kMillisecond);

// A key chord: the front app's main window.
void BM_SecureFieldsWithoutAPoint(benchmark::State& state) {
  scans(state, recorder::masking::SecureCheckWithoutPoint{4242});
}
BENCHMARK(BM_SecureFieldsWithoutAPoint)->Unit(benchmark::kMillisecond);

}  // namespace

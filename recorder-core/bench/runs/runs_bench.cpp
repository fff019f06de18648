// A guided run's costs: building a 500-step library guide into its journey
// (written as a document and read back), and one follow pass with the
// control found, which re-reads the watched element and compares the card.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/desktop/sim.hpp"
#include "recorder/session/capture/records/install.hpp"
#include "recorder/session/runs/follow.hpp"
#include "recorder/session/runs/journey.hpp"
#include "support/guide_folders.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace recorder;

constexpr int kSteps = 500;
const std::string kGuide = "0123456789abcdef0123456789abcdef";

struct Guide {
  testkit::TempFolder root;
  Guide() {
    if (!platform::desktop::installed()) (void)platform::desktop::install(std::make_unique<platform::desktop::SimDesktop>());
    capture::step_records::install_step_records();
    bench_guides::GuideShape shape;
    shape.title = "Set up the printer";
    shape.steps = kSteps;
    bench_guides::write_guide_folder(root.path() / kGuide, shape);
  }
};

const Guide& guide() {
  static Guide made;
  return made;
}

void BM_BuildRunPayload500Steps(benchmark::State& state) {
  const auto& g = guide();
  for (auto _ : state) {
    auto built = runs::build_run_payload(g.root.path(), kGuide, "windows");
    if (!built) state.SkipWithError("the guide did not build");
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_BuildRunPayload500Steps)->Unit(benchmark::kMillisecond);

void BM_PassWithAFoundControl(benchmark::State& state) {
  auto journey = runs::read_journey(
      R"({"data":{"guideId":"g","title":"T","steps":[{"action":"click","id":"1","title":"Click Save",)"
      R"("app":{"key":"w","name":"Writer"},"targetRole":"AXButton","targetLabel":"Save"}]}})",
      "g");
  auto now = runs::RunInstant{} + std::chrono::seconds(1000);
  const records::Rect save{400, 300, 80, 24};
  runs::FollowServices s;
  s.now = [&now] { return now; };
  s.current = [] { return true; };
  s.locate = [&](const runs::JourneyPayload&, runs::RunInstant, capture::element::LookProgress&) {
    runs::StepLocated a;
    a.kind = runs::kStepFound;
    a.rect = save;
    a.element = capture::element::ApplicationNode{40};
    a.owner = a.app_process = 40u;
    return std::optional<runs::StepLocated>(a);
  };
  s.read_frame = [&](const runs::ElementNode&) { return std::optional<records::Rect>(save); };
  s.foreground_process = [] { return std::optional<std::uint32_t>(40); };
  s.displays = [] { return std::vector<runs::RunDisplay>{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}}; };
  s.publish = [](const answers::RunCard& card) { benchmark::DoNotOptimize(card); };
  auto follower = runs::make_journey_follower(*journey, nullptr, std::move(s));
  follower->pass();
  for (auto _ : state) {
    now += std::chrono::milliseconds(16);
    follower->pass();
  }
}
BENCHMARK(BM_PassWithAFoundControl)->Unit(benchmark::kMicrosecond);

}  // namespace

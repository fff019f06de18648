// A guided run's costs: building a 500-step library guide into its journey
// (written as a document and read back), and one follow pass with the
// control found, which re-reads the watched element and compares the card.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/desktop/sim.hpp"
#include "recorder/capture/records/install.hpp"
#include "recorder/manifest/manifest.hpp"
#include "recorder/runs/follow.hpp"
#include "recorder/runs/journey.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace recorder;

constexpr int kSteps = 500;
const std::string kGuide = "0123456789abcdef0123456789abcdef";

struct Guide {
  fs::path root;
  Guide() {
    if (!platform::desktop::installed()) (void)platform::desktop::install(std::make_unique<platform::desktop::SimDesktop>());
    capture::step_records::install_step_records();
    root = fs::temp_directory_path() / ("vorsel-runs-bench-" + std::to_string(::getpid()));
    const fs::path folder = root / kGuide;
    fs::create_directories(folder);
    manifest::Manifest m;
    m.v = 1;
    m.recording.appVersion = "1.5.1";
    m.recording.startedAt = 1'772'697'600'000;
    m.recording.end = manifest::Finished{};
    m.recording.title = "Set up the printer";
    m.recording.displays.push_back({0, 0, 1920, 1080, 1});
    for (int i = 0; i < kSteps; ++i) {
      records::Step step;
      step.index = static_cast<std::uint64_t>(i);
      step.seq = static_cast<std::uint64_t>(i + 1);
      step.title = "Click Devices and printers";
      step.description = "Opens the list of what is attached.";
      step.redacted = true;
      step.frame.file = storage::plain_frame_name(step.seq);
      step.app = records::StepApp{"Settings", "settings", "1.0"};
      std::ofstream(folder / step.frame.file, std::ios::binary) << "webp";
      m.steps.push_back(std::move(step));
    }
    m.recording.accounting.captured = kSteps;
    std::ofstream(folder / "manifest.json", std::ios::binary) << manifest::recording_manifest_json(m);
  }
  ~Guide() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const Guide& guide() {
  static Guide made;
  return made;
}

void BM_BuildRunPayload500Steps(benchmark::State& state) {
  const auto& g = guide();
  for (auto _ : state) {
    auto built = runs::build_run_payload(g.root, kGuide, "windows");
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
  s.locate = [&](const runs::JourneyPayload&, runs::RunInstant) {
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

// The session's share of the one-second click path: handing one captured
// step with its picture to the recording, and writing the manifest of a
// full recording once.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/engine.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace recorder;

class BenchNeighbours : public session::SessionNeighbours {
 public:
  explicit BenchNeighbours(std::filesystem::path root) : root_(std::move(root)) {}
  storage::Stored<std::filesystem::path> recordings_root() override { return root_; }

 private:
  std::filesystem::path root_;
};

// Noise does not compress: about 300 KB of WebP.
std::string picture_of_about_300_kb() {
  const std::uint32_t width = 472;
  const std::uint32_t height = 328;
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
  std::mt19937 random(7);
  for (auto& byte : rgba) byte = static_cast<std::uint8_t>(random());
  return tables::encode_webp_at(rgba, width, height, 90).value();
}

storage::GuideStep capture() {
  storage::GuideStep c;
  c.wording.title = "Click Save changes";
  c.wording.verb = records::Verb::click;
  c.frame = "http://qmframe.localhost/0123456789abcdef0123456789abcdef";
  c.redactions = std::vector<records::Mark>{{records::MarkKind::email, 100, 200, 300, 20}};
  c.click = {50.5, 32};
  c.pixelWidth = 2880;
  c.pixelHeight = 1620;
  c.scale = 1.5;
  return c;
}

// An engine recording into a fresh folder, without its countdown.
struct Recording {
  testkit::TempFolder temp;
  session::SessionFlags flags;
  session::Engine engine{std::make_shared<BenchNeighbours>(temp.path()), flags};
  Recording() {
    std::lock_guard lock(engine.session_lock());
    auto& s = engine.record_for_tests();
    s.folder = storage::create_recording_folder(temp.path()).value();
    s.live.phase = session::SessionPhase::recording;
  }
};

void BM_TakeCapturedStepWith300KbPicture(benchmark::State& state) {
  Recording r;
  const std::string picture = picture_of_about_300_kb();
  const auto step = capture();
  for (auto _ : state) {
    r.engine.take_captured_step({}, step, picture);
    state.PauseTiming();
    {
      // The same frame is written again each time, and no ceiling is met.
      std::lock_guard lock(r.engine.session_lock());
      r.engine.record_for_tests().live.recorded_steps.clear();
      r.engine.record_for_tests().live.next_seq = 0;
      r.flags.bytes_total = 0;
    }
    state.ResumeTiming();
  }
  state.counters["pictureBytes"] = static_cast<double>(picture.size());
}
BENCHMARK(BM_TakeCapturedStepWith300KbPicture)->Unit(benchmark::kMillisecond);

void BM_SaveManifestOf500Steps(benchmark::State& state) {
  Recording r;
  {
    std::lock_guard lock(r.engine.session_lock());
    auto& s = r.engine.record_for_tests();
    for (std::uint64_t i = 0; i < 500; ++i) {
      session::RecordedStep step;
      static_cast<storage::GuideStep&>(step) = capture();
      step.index = i;
      step.seq = i;
      step.capturedAt = 1'700'000'000'000 + i * 1000;
      step.framePath = s.folder->dir / storage::plain_frame_name(i);
      s.live.recorded_steps.push_back(std::move(step));
    }
  }
  for (auto _ : state) {
    // The exit's save: one write of the record as it stands.
    r.flags.save_pending = true;
    r.engine.settle_session_at_exit({});
  }
}
BENCHMARK(BM_SaveManifestOf500Steps)->Unit(benchmark::kMillisecond);

}  // namespace

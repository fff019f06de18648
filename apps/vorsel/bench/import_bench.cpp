// The import of guide files: reading a large file's guides from memory, the
// conversion of one long guide, and the store's preparation of one picture
// (decoded, checked and encoded again) as it is.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "merge/support/pictures.hpp"
#include "qmf/file.hpp"
#include "support/smoke.hpp"
#include "vorsel/files/import.hpp"

namespace {

namespace storage = recorder::storage;

// A picture's side; the short pass's pictures are small.
std::uint32_t side() {
  static const std::uint32_t chosen = vorsel_bench::smoke_or(420u, 48u);
  return chosen;
}

qmf::Step bench_step(std::size_t n, bool media) {
  qmf::Step step;
  step.position = static_cast<std::uint32_t>(n);
  step.stepType = "STANDARD";
  step.title = "Click button " + std::to_string(n);
  step.bodyRichtext = json::Value{
      {"type", "doc"},
      {"content", json::Value::array({{{"type", "paragraph"},
                                       {"content", json::Value::array({{{"type", "text"}, {"text", "Press it once."}}})}}})}};
  step.metadata = json::Value{{"stepUid", "uid-" + std::to_string(n)},
                              {"action", "click"},
                              {"clickX", 40.5},
                              {"clickY", 22.25},
                              {"targetRole", "button"},
                              {"targetLabel", "Save"},
                              {"context", {{"section", "Toolbar"}, {"siblings", {"Open", "Close"}}}},
                              {"app", {{"key", "org.example.Books"}, {"name", "Books"}}}};
  if (media) {
    step.media = qmf::Media{"", "image/webp", side(), side(), {qmf::Callout{"c" + std::to_string(n), 1, 40.5, 22.25, "Here"}}};
  }
  return step;
}

// A picture of noise: about 150 KB.
std::string noise_picture(unsigned seed) {
  std::mt19937 random(seed);
  mergetest::Picture picture{side(), side(), 3, std::vector<std::uint8_t>(std::size_t{side()} * side() * 3)};
  for (auto& byte : picture.pixels) byte = static_cast<std::uint8_t>(random());
  return mergetest::webp_lossy(picture, 90);
}

// 200 pictured steps of distinct pictures, about 30 MB (the short pass: two
// small ones).
const std::string& large_file() {
  static const std::string bytes = [] {
    qmf::FileGuide guide;
    guide.doc.schemaVersion = 3;
    guide.doc.exportedAt = "2026-03-07T14:05:09.042Z";
    guide.doc.guide.id = "6f1c0d2e9a8b47c5b3d2e1f0a9b8c7d6";
    guide.doc.guide.title = "Month-end closing";
    guide.doc.guide.kind = "STANDARD";
    guide.doc.guide.visibility = "private";
    for (std::size_t n = 0; n < vorsel_bench::smoke_or<std::size_t>(200, 2); ++n) {
      guide.doc.guide.steps.push_back(bench_step(n, true));
      guide.frames.push_back(noise_picture(static_cast<unsigned>(n)));
    }
    auto written = qmf::write_qmf_bytes({guide}, qmf::CreatedBy{"Quellmark Vorsel", "1.5.1", "linux"},
                                        std::chrono::system_clock::now());
    return written ? std::move(*written) : std::string();
  }();
  return bytes;
}

void BM_ReadGuidesFromBytes(benchmark::State& state) {
  const std::string& bytes = large_file();
  if (bytes.empty()) {
    state.SkipWithError("the guide file could not be written");
    return;
  }
  for (auto _ : state) {
    auto read = vorsel::files::read_guides_from_bytes(bytes);
    benchmark::DoNotOptimize(read);
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_ReadGuidesFromBytes)->Unit(benchmark::kMillisecond);

void BM_GuideFromFile(benchmark::State& state) {
  qmf::Guide guide;
  guide.id = "6f1c0d2e9a8b47c5b3d2e1f0a9b8c7d6";
  guide.title = "Month-end closing";
  qmf::MediaEntries media;
  for (std::size_t n = 0; n < 500; ++n) {
    auto step = bench_step(n, n % 5 != 4);
    if (step.media) {
      step.media->file = "media/" + std::to_string(n) + ".webp";
      media[step.media->file] = std::string(static_cast<std::size_t>(state.range(0)), static_cast<char>(n));
    }
    guide.steps.push_back(std::move(step));
  }
  for (auto _ : state) {
    auto made = vorsel::files::guide_from_file(media, guide, "linux");
    benchmark::DoNotOptimize(made);
  }
}
// Pictures of 1 KB show the conversion itself; of 150 KB, with the copies
// every step makes of its picture.
BENCHMARK(BM_GuideFromFile)->Arg(1'000)->Arg(150'000)->Unit(benchmark::kMillisecond);

void BM_PreparePicture(benchmark::State& state) {
  storage::IncomingStep step;
  step.frame = noise_picture(7);
  step.width = side();
  step.height = side();
  for (auto _ : state) {
    auto frame = storage::frame_from_guide_picture(step);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_PreparePicture)->Unit(benchmark::kMillisecond);

}  // namespace

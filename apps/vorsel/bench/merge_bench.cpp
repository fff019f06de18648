// The merge of a guide changed on both sides: a long guide whose pictures
// are byte-identical, pictures that were encoded twice, and the tile test
// alone on full-screen pictures.

#include <benchmark/benchmark.h>
#include <webp/decode.h>

#include "merge/support/pictures.hpp"
#include "support/smoke.hpp"
#include "vorsel/merge/merge.hpp"

namespace {

using vorsel::merge::Version;

qmf::Step bench_step(std::size_t n) {
  qmf::Step step;
  step.position = static_cast<std::uint32_t>(n);
  step.stepType = "STANDARD";
  step.title = "Click button " + std::to_string(n);
  step.bodyRichtext = json::Value{{"type", "doc"}, {"content", json::Value::array({"Press it once."})}};
  step.metadata = json::Value{{"stepUid", "uid-" + std::to_string(n) + "-4f0c2b9e7d1a"},
                              {"captureAgent", "vorsel 1.4 on ada"},
                              {"app", {{"key", "org.example.Books"}, {"name", "Books"}}}};
  step.media = qmf::Media{"media/" + std::to_string(n) + ".webp", "image/webp", 1920, 1080,
                          {qmf::Callout{"c" + std::to_string(n), 1, 40.5, 22.25, "Here"}}};
  return step;
}

Version bench_version(std::size_t steps, std::size_t frame_bytes) {
  Version version;
  version.guide.id = "6f1c0d2e9a8b47c5b3d2e1f0a9b8c7d6";
  version.guide.title = "Month-end closing";
  version.guide.kind = "STANDARD";
  version.guide.visibility = "private";
  version.guide.metadata = json::Value{{"source", "recording"}};
  for (std::size_t n = 0; n < steps; ++n) {
    version.guide.steps.push_back(bench_step(n));
    std::string frame(frame_bytes, '\0');
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>((i * 131 + n * 7) >> 3);
    version.frames.push_back(std::move(frame));
  }
  return version;
}

// 500 steps (the most a guide holds), the pictures byte-identical on both
// sides, one step retitled here and another's notes changed on the server.
// The short pass merges five steps.
void MergeFiveHundredSteps(benchmark::State& state) {
  const auto frame_bytes = static_cast<std::size_t>(state.range(0));
  const std::size_t steps = vorsel_bench::smoke_or<std::size_t>(500, 5);
  const Version base = bench_version(steps, 0);
  Version local = bench_version(steps, frame_bytes);
  Version remote = bench_version(steps, frame_bytes);
  local.guide.steps[steps / 5].title = "Click the green button";
  (*remote.guide.steps[steps * 4 / 5].metadata)["notes"] = "Only at month end.";
  for (auto _ : state) {
    auto merged = vorsel::merge::merge_guides(base.guide, local, remote);
    if (!merged) state.SkipWithError("the versions did not merge");
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(MergeFiveHundredSteps)->ArgName("frameBytes")->Arg(0)->Arg(20'000)->Arg(100'000)->Arg(250'000)->Unit(benchmark::kMillisecond);

// Full-screen pictures of ten screens, each encoded at two qualities (the
// short pass: one small screen).
struct PicturePairs {
  std::vector<std::string> first;
  std::vector<std::string> second;
};

const PicturePairs& full_screen_pairs() {
  static const PicturePairs pairs = [] {
    PicturePairs made;
    const std::uint32_t width = vorsel_bench::smoke_or(1920u, 192u), height = vorsel_bench::smoke_or(1080u, 108u);
    for (unsigned seed = 0; seed < vorsel_bench::smoke_or(10u, 1u); ++seed) {
      const mergetest::Picture screen = mergetest::screen_picture(width, height, seed);
      made.first.push_back(mergetest::webp_lossy(screen, 90));
      made.second.push_back(mergetest::webp_lossy(screen, 80));
    }
    return made;
  }();
  return pairs;
}

// 50 steps whose pictures were encoded again on the server: each pair is
// decoded and compared in full (the short pass: one step).
void MergeFiftyReencodedPictures(benchmark::State& state) {
  const PicturePairs& pairs = full_screen_pairs();
  const std::size_t steps = vorsel_bench::smoke_or<std::size_t>(50, 1);
  Version local = bench_version(steps, 0);
  Version remote = local;
  for (std::size_t n = 0; n < steps; ++n) {
    local.frames[n] = pairs.first[n % pairs.first.size()];
    remote.frames[n] = pairs.second[n % pairs.second.size()];
  }
  for (auto _ : state) {
    auto merged = vorsel::merge::merge_guides(local.guide, local, remote);
    if (!merged) state.SkipWithError("the pictures did not look alike");
    benchmark::DoNotOptimize(merged);
  }
  state.counters["perPair"] =
      benchmark::Counter(static_cast<double>(state.iterations() * steps), benchmark::Counter::kIsRate |
                                                                           benchmark::Counter::kInvert);
}
BENCHMARK(MergeFiftyReencodedPictures)->Unit(benchmark::kMillisecond);

// The tile test alone over two decoded full-screen pictures that look alike,
// so that every tile is compared.
void CompareTilesFullScreen(benchmark::State& state) {
  const PicturePairs& pairs = full_screen_pairs();
  int width = 0;
  int height = 0;
  std::uint8_t* a = WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(pairs.first[0].data()), pairs.first[0].size(),
                                  &width, &height);
  std::uint8_t* b = WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(pairs.second[0].data()),
                                  pairs.second[0].size(), &width, &height);
  for (auto _ : state) {
    const bool alike = vorsel::merge::tiles_look_alike(a, b, static_cast<std::uint32_t>(width),
                                                       static_cast<std::uint32_t>(height), 3);
    if (!alike) state.SkipWithError("the pictures did not look alike");
    benchmark::DoNotOptimize(alike);
  }
  WebPFree(a);
  WebPFree(b);
}
BENCHMARK(CompareTilesFullScreen)->Unit(benchmark::kMillisecond);

}  // namespace

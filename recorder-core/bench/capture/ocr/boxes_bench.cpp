// A recognition routine on the path of every read: scoring and
// de-duplicating the detector's boxes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "recorder/ocr/capture/ocr/steps.hpp"

namespace {

void BM_ScoreAndDeduplicateBoxes(benchmark::State& state) {
  using namespace recorder::capture::ocr;
  constexpr std::size_t kWidth = 1920, kHeight = 1088;
  std::vector<float> map(kWidth * kHeight);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> probability(0.0f, 1.0f);
  for (float& p : map) p = probability(random);
  std::vector<DetectedBox> boxes;
  std::uniform_int_distribution<int> x(0, 1700), y(0, 1050), w(20, 200), h(12, 30);
  for (std::uint32_t i = 0; i < 400; ++i) {
    recorder::capture::Box box{double(x(random)), double(y(random)), double(w(random)), double(h(random))};
    boxes.push_back({i / 40, box, {box.x - 3, box.y - 3, box.width + 6, box.height + 6}, std::uint8_t(i % 9 == 0)});
  }
  for (auto _ : state) {
    float kept = 0;
    for (const DetectedBox& b : boxes) {
      MapBox inside{std::size_t(b.box.y), std::size_t(b.box.y + b.box.height - 1), std::size_t(b.box.x),
                    std::size_t(b.box.x + b.box.width - 1)};
      kept += box_probability_sum(map, kWidth, inside);
    }
    auto stays = boxes_not_nested(boxes);
    benchmark::DoNotOptimize(kept);
    benchmark::DoNotOptimize(stays);
  }
}
BENCHMARK(BM_ScoreAndDeduplicateBoxes)->Unit(benchmark::kMicrosecond);

}  // namespace

// The models the program carries are the stored ones with their elementwise
// steps folded into their convolutions at build time, and the line reader's
// output cut to the characters of the scripts the program reads. Folded,
// they must give what the stored ones give, to rounding; cut, the reader
// must give the stored scores of the characters it kept, shared among them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/engine/models.hpp"
#include "capture/ocr/engine/onnx.hpp"

namespace recorder::capture::ocr {
namespace folded_models_test {

std::vector<std::uint8_t> stored_model(const std::string& name) {
  std::ifstream in(std::string(VORSEL_STORED_OCR_MODELS) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::span<const std::uint8_t> bytes_of(std::string_view stored) {
  return {reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()};
}

struct Outputs {
  engine::Tensor stored;
  engine::Tensor folded;
};

Outputs run_both(const std::vector<std::uint8_t>& stored, std::string_view folded,
                 std::span<const std::int64_t> shape, std::span<const float> input) {
  auto runtime = engine::onnx_runtime();
  EXPECT_TRUE(runtime) << "ONNX Runtime did not load";
  if (!runtime) return {};
  auto a = engine::onnx_model(runtime, stored, 1);
  auto b = engine::onnx_model(runtime, bytes_of(folded), 1);
  EXPECT_TRUE(a && b) << "a model did not load";
  if (!a || !b) return {};
  auto ran_a = (*a)->run(shape, input);
  auto ran_b = (*b)->run(shape, input);
  EXPECT_TRUE(ran_a && ran_b) << "a model did not run";
  if (!ran_a || !ran_b) return {};
  return {std::move(ran_a).value(), std::move(ran_b).value()};
}

float largest_difference(const Outputs& out) {
  float most = 0;
  for (std::size_t i = 0; i < out.stored.data.size(); ++i) {
    most = std::max(most, std::abs(out.stored.data[i] - out.folded.data[i]));
  }
  return most;
}

testing::DrawnFrame drawn_lines() {
  testing::DrawnFrame frame(640, 96);
  testing::draw_text(frame, "Call us: +44 20 7946 0958", 12, 34, 20);
  testing::draw_text(frame, "Откройте папку, jane.doe@example.com", 12, 80, 16);
  return frame;
}

// The stored reader's class of each class the program's reader kept: the
// blank, the kept characters where the stored list has them, in its order,
// and the space.
std::vector<std::size_t> stored_classes(const std::vector<std::string>& kept) {
  std::ifstream in(std::string(VORSEL_STORED_OCR_MODELS) + "/ppocr_keys_v1.txt", std::ios::binary);
  std::vector<std::string> stored;
  for (std::string line; std::getline(in, line);) stored.push_back(line);
  std::vector<std::size_t> classes{0};
  std::size_t at = 0;
  for (const std::string& character : kept) {
    while (at < stored.size() && stored[at] != character) ++at;
    if (at == stored.size()) return {};
    classes.push_back(++at);
  }
  classes.push_back(stored.size() + 1);
  return classes;
}

TEST(FoldedModels, TheReaderGivesTheStoredReadersScoresOfTheCharactersItKeeps) {
  const auto list = engine::read_character_list(VORSEL_EMBEDDED(ocr_latin_config));
  ASSERT_TRUE(list);
  // What masking reads is kept, and the ideographs go.
  for (const char* needed : {"@", "0", "9", "+", "-", "a", "Z", "é", "ü", "ä", "И", "Я", "Φ", "π", "\uFF1A"}) {
    EXPECT_NE(std::find(list->begin(), list->end(), needed), list->end()) << needed;
  }
  for (const char* gone : {"的", "一", "ア", "한"}) {
    EXPECT_EQ(std::find(list->begin(), list->end(), gone), list->end()) << gone;
  }
  const std::vector<std::size_t> classes = stored_classes(*list);
  ASSERT_EQ(classes.size(), list->size() + 2) << "a kept character is not in the stored list, in its order";

  const auto frame = drawn_lines();
  const FrameView view{frame.pixels, frame.width, frame.height};
  const std::vector<std::uint8_t> stored = stored_model("ch_PP-OCRv4_rec_infer.onnx");
  ASSERT_FALSE(stored.empty()) << "the stored reader cannot be read";
  for (const Box crop : {Box{4, 8, 330, 36}, Box{4, 56, 420, 34}}) {
    const std::uint32_t W = engine::resized_width(crop.width, crop.height);
    std::vector<float> input(3 * 48 * static_cast<std::size_t>(W));
    engine::fill_rec_input(view, crop, W, input);
    const std::array<std::int64_t, 4> shape{1, 3, 48, W};
    const Outputs out = run_both(stored, VORSEL_EMBEDDED(ocr_latin), shape, input);
    ASSERT_EQ(out.stored.shape.size(), 3u);
    ASSERT_EQ(out.folded.shape, (std::vector<std::int64_t>{1, out.stored.shape[1], std::int64_t(classes.size())}));
    const auto T = static_cast<std::size_t>(out.stored.shape[1]);
    const auto C = static_cast<std::size_t>(out.stored.shape[2]);
    const std::size_t K = classes.size();
    std::size_t letters = 0;
    for (std::size_t t = 0; t < T; ++t) {
      const float* full = out.stored.data.data() + t * C;
      const float* cut = out.folded.data.data() + t * K;
      double kept_share = 0;
      for (std::size_t k = 0; k < K; ++k) kept_share += full[classes[k]];
      for (std::size_t k = 0; k < K; ++k) {
        ASSERT_NEAR(cut[k], full[classes[k]] / kept_share, 1e-4) << "class " << k << ", column " << t;
      }
      // The class each column reads as, which is what the text is made of.
      const std::size_t best_full = static_cast<std::size_t>(std::max_element(full, full + C) - full);
      const std::size_t best_cut = classes[static_cast<std::size_t>(std::max_element(cut, cut + K) - cut)];
      EXPECT_EQ(best_cut, best_full) << "column " << t << " of the crop at " << crop.y;
      letters += best_full != 0 ? 1 : 0;
    }
    EXPECT_GT(letters, 10u) << "the stored reader read nothing in the crop at " << crop.y;
  }
}

TEST(FoldedModels, TheDetectorGivesTheStoredDetectorsMap) {
  const auto frame = drawn_lines();
  const std::vector<std::uint8_t> stored = stored_model("ch_PP-OCRv4_det_infer.onnx");
  ASSERT_FALSE(stored.empty()) << "the stored detector cannot be read";
  const std::vector<float> input =
      engine::fill_det_input(engine::TileView{frame.pixels, frame.width, 0, 0, frame.width, frame.height}, 640, 96);
  const std::array<std::int64_t, 4> shape{1, 3, 96, 640};
  const Outputs out = run_both(stored, VORSEL_EMBEDDED(ocr_detector), shape, input);
  ASSERT_EQ(out.stored.shape, out.folded.shape);
  EXPECT_LT(largest_difference(out), 1e-4f);
  // The map shows the lines at all.
  EXPECT_GT(*std::max_element(out.stored.data.begin(), out.stored.data.end()), 0.5f);
}

}  // namespace folded_models_test
}  // namespace recorder::capture::ocr

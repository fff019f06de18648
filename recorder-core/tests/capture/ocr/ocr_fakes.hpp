#pragma once

// Stand-ins for the models of the recognition engine: a detector that
// answers a scripted probability map, line readers that answer scripted
// readings and count their calls, and GPU sessions that succeed or fail.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "capture/ocr/engine/engine.hpp"

namespace recorder::capture::ocr::testing {

using engine::DecodedChar;
using engine::LineReading;

class ScriptedModel final : public engine::ModelRun {
 public:
  using Answer = std::function<platform::Result<gpu::Tensor>(std::span<const std::int64_t> shape)>;
  explicit ScriptedModel(Answer answer) : answer_(std::move(answer)) {}
  platform::Result<gpu::Tensor> run(std::span<const std::int64_t> shape, std::span<const float>) const override {
    ++calls;
    return answer_(shape);
  }
  mutable std::atomic<int> calls{0};

 private:
  Answer answer_;
};

// A detector whose map is `value` inside the given rectangles (in tile
// pixels) and 0 elsewhere, shaped like the padded input.
inline ScriptedModel::Answer map_with(std::vector<std::array<int, 4>> rects, float value = 1.0f) {
  return [rects, value](std::span<const std::int64_t> shape) -> platform::Result<gpu::Tensor> {
    const std::int64_t H = shape[2], W = shape[3];
    gpu::Tensor out{{1, 1, H, W}, std::vector<float>(static_cast<std::size_t>(H * W), 0.0f)};
    for (auto [x, y, w, h] : rects) {
      for (int r = y; r < y + h && r < H; ++r) {
        for (int c = x; c < x + w && c < W; ++c) out.data[static_cast<std::size_t>(r * W + c)] = value;
      }
    }
    return out;
  };
}

class ScriptedReader final : public engine::CropReader {
 public:
  using Answer = std::function<platform::Result<LineReading>(const Box& crop)>;
  explicit ScriptedReader(Answer answer) : answer_(std::move(answer)) {}
  platform::Result<LineReading> read(const FrameView&, const Box& crop) const override {
    ++calls;
    return answer_(crop);
  }
  const std::vector<std::string>* characters() const override { return list_.empty() ? nullptr : &list_; }
  void set_characters(std::vector<std::string> list) { list_ = std::move(list); }
  mutable std::atomic<int> calls{0};

 private:
  Answer answer_;
  std::vector<std::string> list_;
};

// A sure reading of one word.
inline LineReading word_reading(std::string_view text, float confidence = 0.95f) {
  LineReading r;
  r.chars.push_back({text, 2, 10});
  r.confidence = confidence;
  r.gap = 0.1;
  return r;
}

// A reading of the text with one character per code point, spaces
// included, each 8 columns wide; the text must outlive the reading.
inline LineReading letters_reading(std::string_view text, float confidence = 0.95f, float lowest = 0.9f) {
  LineReading r;
  std::uint64_t column = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    r.chars.push_back({text.substr(at, length), column, column + 8});
    column += 8;
    at += length;
  }
  r.confidence = confidence;
  r.lowest = lowest;
  r.gap = 0.1;
  return r;
}

class ScriptedSession final : public gpu::Session {
 public:
  using Answer = std::function<platform::Result<gpu::Tensor>(std::span<const std::int64_t> shape)>;
  explicit ScriptedSession(Answer answer) : answer_(std::move(answer)) {}
  platform::Result<gpu::Tensor> run(std::span<const std::int64_t> shape, std::span<const float>) override {
    shapes.emplace_back(shape.begin(), shape.end());
    return answer_(shape);
  }
  std::vector<std::vector<std::int64_t>> shapes;

 private:
  Answer answer_;
};

inline ScriptedSession::Answer failing_session() {
  return [](std::span<const std::int64_t>) -> platform::Result<gpu::Tensor> {
    return platform::Error{"the adapter was lost"};
  };
}

}  // namespace recorder::capture::ocr::testing

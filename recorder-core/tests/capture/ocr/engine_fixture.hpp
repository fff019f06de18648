#pragma once

// What the engine's tests share: blank and painted frames, and an engine
// over scripted models and readers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/ocr_fakes.hpp"

namespace recorder::capture::ocr::engine::engine_fixture {

using testing::ScriptedModel;
using testing::ScriptedReader;
using testing::ScriptedSession;

inline std::vector<std::uint8_t> white(std::uint32_t w, std::uint32_t h) { return std::vector<std::uint8_t>(w * h * 4, 255); }

inline void paint(std::vector<std::uint8_t>& px, std::uint32_t stride, int x, int y, int w, int h, std::uint8_t r,
           std::uint8_t g, std::uint8_t b) {
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) {
      std::uint8_t* p = px.data() + (static_cast<std::size_t>(row) * stride + col) * 4;
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
}

struct FakeEngine {
  ScriptedModel* detector;
  ScriptedReader* latin;
  ScriptedReader* cyrillic;
  std::unique_ptr<OcrEngine> engine;
};

// T rows of C probabilities, each row's winner given.
inline std::vector<float> rows_won_by(std::vector<std::size_t> winners, std::size_t C, float p = 0.8f) {
  std::vector<float> rows(winners.size() * C, 0.01f);
  for (std::size_t k = 0; k < winners.size(); ++k) rows[k * C + winners[k]] = p;
  return rows;
}

inline std::atomic<std::uint64_t> fake_epoch{0};

inline FakeEngine fake_engine(ScriptedModel::Answer map, ScriptedReader::Answer latin, ScriptedReader::Answer cyrillic,
                       std::optional<gpu::GpuSessions> gpu = std::nullopt) {
  auto d = std::make_unique<ScriptedModel>(std::move(map));
  auto l = std::make_unique<ScriptedReader>(std::move(latin));
  auto c = std::make_unique<ScriptedReader>(std::move(cyrillic));
  FakeEngine f{d.get(), l.get(), c.get(), nullptr};
  f.engine = std::make_unique<OcrEngine>(std::move(d), std::move(l), std::move(c), std::move(gpu),
                                         [] { return fake_epoch.load(); });
  return f;
}

inline ScriptedReader::Answer always(LineReading reading) {
  return [reading](const Box&) -> platform::Result<LineReading> { return reading; };
}

// GPU sessions whose unnamed parts fail.
inline gpu::GpuSessions sessions(ScriptedSession::Answer detector, ScriptedSession::Answer latin = testing::failing_session()) {
  gpu::GpuSessions gpu;
  gpu.detector.session = std::make_unique<ScriptedSession>(std::move(detector));
  gpu.latin.session = std::make_unique<ScriptedSession>(std::move(latin));
  gpu.cyrillic.session = std::make_unique<ScriptedSession>(testing::failing_session());
  return gpu;
}

}  // namespace recorder::capture::ocr::engine::engine_fixture

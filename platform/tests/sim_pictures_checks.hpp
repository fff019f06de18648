#pragma once

// Reading pixels out of the simulated desktop's grabs: regions and colours,
// never a whole picture, so that another FreeType release draws the same.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"

namespace sim_pictures {

using platform::desktop::Rect;

// b, g, r, a as the picture holds them.
using Bgra = std::array<std::uint8_t, 4>;

inline Bgra rgb(std::uint32_t rrggbb) {
  return {static_cast<std::uint8_t>(rrggbb), static_cast<std::uint8_t>(rrggbb >> 8), static_cast<std::uint8_t>(rrggbb >> 16), 255};
}

// Any picture with rows `pitch` bytes apart.
struct View {
  const std::uint8_t* bytes;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t pitch;

  template <class Frame>
  static View of(const Frame& frame, std::uint32_t width, std::uint32_t height) {
    return View{frame.bgra.data(), width, height, frame.row_pitch};
  }

  Bgra at(std::int32_t x, std::int32_t y) const {
    EXPECT_TRUE(x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < width && static_cast<std::uint32_t>(y) < height)
        << "(" << x << ", " << y << ") lies outside the picture";
    const std::uint8_t* p = bytes + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  // The smallest rectangle holding every pixel in `area` for which `is` holds;
  // none when no pixel does.
  template <class Test>
  std::optional<Rect> bounds_where(Rect area, Test is) const {
    std::int32_t left = area.x + area.width, top = area.y + area.height, right = area.x, bottom = area.y;
    for (std::int32_t y = area.y; y < area.y + area.height; ++y) {
      for (std::int32_t x = area.x; x < area.x + area.width; ++x) {
        if (!is(at(x, y))) continue;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
    }
    if (right <= left) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
  }
};

inline bool dark(const Bgra& p) { return p[0] < 96 && p[1] < 96 && p[2] < 96; }

inline bool inside(Rect inner, Rect outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// A fake clock for the test's life.
class FakeTime {
 public:
  FakeTime() : clock_(std::make_shared<platform::FakeClock>()) { platform::set_clock_for_tests(clock_); }
  ~FakeTime() { platform::set_clock_for_tests(nullptr); }
  platform::FakeClock& clock() { return *clock_; }
  std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->steady_now() - start);
  }

 private:
  std::shared_ptr<platform::FakeClock> clock_;
};

inline std::unique_ptr<platform::desktop::SimDesktop> desktop_of(const std::string& scenario) {
  auto sim = platform::desktop::SimDesktop::from_scenario_text(scenario);
  EXPECT_TRUE(sim.ok()) << (sim.ok() ? "" : sim.error().message);
  return sim.ok() ? std::move(*sim) : nullptr;
}

// A case's description as a test name: letters and digits, the rest "_".
template <class Case>
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace sim_pictures

#pragma once

// What the capture pipeline's tests share: a fake clock that moves on
// whenever a thread sleeps on it, and plain frames.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/clock.hpp"
#include "recorder/capture/display_grab/display_grab.hpp"

namespace recorder::steps::testing {

// Installs a fake clock for its life and moves it 5 ms on each time some
// thread waits on it, so that timed waits pass without real sleeping.
class ClockPump {
 public:
  ClockPump() : clock(std::make_shared<platform::FakeClock>(1'800'000'000'000)) {
    platform::set_clock_for_tests(clock);
    thread_ = std::thread([this] {
      using namespace std::chrono_literals;
      while (!stop_.load()) {
        if (platform::fake_sleepers_for_tests() > 0) clock->advance(5ms);
        std::this_thread::sleep_for(50us);
      }
    });
  }
  ~ClockPump() {
    stop_.store(true);
    thread_.join();
    platform::set_clock_for_tests(nullptr);
  }
  ClockPump(const ClockPump&) = delete;
  ClockPump& operator=(const ClockPump&) = delete;

  std::shared_ptr<platform::FakeClock> clock;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A frame of one grey value showing the area (0, 0, width, height) at one
// pixel per point.
inline capture::CapturedFrame plain_frame(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
  capture::CapturedFrame frame;
  frame.pixels.assign(std::size_t{width} * height * 4, grey);
  for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
  frame.width = width;
  frame.height = height;
  frame.area = {0, 0, double(width), double(height)};
  return frame;
}

}  // namespace recorder::steps::testing

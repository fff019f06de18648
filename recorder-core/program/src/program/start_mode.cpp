#include "recorder/program/start_mode.hpp"

#include <atomic>

namespace recorder::windows {

namespace {
// An ordinary start until start-up has worked the mode out.
std::atomic<std::uint8_t> mode_byte{static_cast<std::uint8_t>(StartMode::normal)};
}  // namespace

StartMode start_mode() {
  const std::uint8_t byte = mode_byte.load(std::memory_order_acquire);
  return byte >= 3 ? StartMode::setup : static_cast<StartMode>(byte);
}

void set_start_mode(StartMode mode) { mode_byte.store(static_cast<std::uint8_t>(mode), std::memory_order_release); }

void store_start_mode_byte_for_tests(std::uint8_t byte) { mode_byte.store(byte, std::memory_order_release); }

StartMode decide_start_mode(bool marker_present, bool app_ready, bool at_login) {
  if (marker_present || !app_ready) return StartMode::setup;
  return at_login ? StartMode::at_login : StartMode::normal;
}

}  // namespace recorder::windows

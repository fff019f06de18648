#include "recorder/steps/intake.hpp"

namespace recorder::steps {

namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<CaptureIntake> intake = std::make_shared<CaptureIntake>();
};

Installed& installed() {
  // Never destroyed: pumps may still ask while the process exits.
  static Installed* cell = new Installed;
  return *cell;
}

}  // namespace

std::mutex& typing_lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

TypingState& typing_state() {
  static TypingState* state = new TypingState;
  return *state;
}

std::atomic<bool>& tray_menu_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void install_capture_intake(std::shared_ptr<CaptureIntake> intake) {
  auto& cell = installed();
  std::lock_guard lock(cell.mutex);
  cell.intake = intake ? std::move(intake) : std::make_shared<CaptureIntake>();
}

std::shared_ptr<CaptureIntake> capture_intake() {
  auto& cell = installed();
  std::lock_guard lock(cell.mutex);
  return cell.intake;
}

}  // namespace recorder::steps

#include "recorder/system/assist.hpp"

namespace recorder::system {

void AssistRegistry::reset(bool switch_off) {
  std::vector<AssistMark> taken;
  {
    std::lock_guard lock(mutex_);
    ++record_.generation;
    if (switch_off) record_.off = true;
    record_.attempts.clear();
    record_.since.clear();
    taken.swap(record_.applied);
  }
  // `taken` is freed here, with the lock released.
}

AssistRegistry& assist_registry() {
  static AssistRegistry registry;
  return registry;
}

void forget_assisted_apps() { assist_registry().reset(false); }
void stop_assisting_apps() { assist_registry().reset(true); }

std::optional<std::chrono::nanoseconds> assist_foreground_app(const platform::desktop::Desktop& desktop,
                                                              const CaptureServices& capture,
                                                              InspectionServices& inspection) {
  auto window = desktop.foreground_window();
  if (!window || *window == 0) return std::nullopt;
  auto process = capture.app_process_of_window(*window);
  if (!process || !capture.click_in_target(*process)) return std::nullopt;
  // Mode 2, as the element look-ups ask.
  return inspection.enable_app_accessibility(*process, 2);
}

}  // namespace recorder::system

#include "recorder/session/step_checks.hpp"

#include "platform/desktop/desktop.hpp"
#include "platform/threads.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/session/engine.hpp"

namespace recorder::capture::step_check {

CheckSources program_check_sources() {
  CheckSources sources;
  sources.host = [] { return startup::app_hooks_record().step_check_host; };
  sources.active_recording = []() -> std::optional<ActiveRecording> {
    auto live = session::session_service().live_recording_context();
    if (!live) return std::nullopt;
    return ActiveRecording{std::move(live->id), std::move(live->linked)};
  };
  return sources;
}

void queue_step_check(std::optional<std::uint32_t> pid, std::optional<std::string_view> app, double x, double y,
                      std::int64_t click_ms) {
  static StepCheckQueue queue(program_check_sources().host, [](platform::threads::Receiver<StepCheckRequest> requests) {
    StepChecker checker(platform::desktop::get(), program_check_sources());
    run_step_checks(std::move(requests), checker);
  });
  queue.queue(pid, app, x, y, click_ms);
}

}  // namespace recorder::capture::step_check

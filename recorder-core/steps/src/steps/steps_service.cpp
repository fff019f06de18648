#include "recorder/steps/steps_service.hpp"

#include "recorder/capture/support/support_email.hpp"
#include "recorder/steps/capture_worker.hpp"

namespace recorder::steps {

bool StepsService::compose_support_email(AppHandle app, std::optional<std::string> message) {
  return capture::support::compose_support_email(app, std::move(message));
}

std::optional<std::string> StepsService::kept_frame(std::string_view frame_id) {
  return capture_worker().kept_frame(frame_id);
}

StepsService& steps_service() {
  static StepsService service;
  return service;
}

}  // namespace recorder::steps

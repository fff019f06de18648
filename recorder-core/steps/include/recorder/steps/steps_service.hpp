#pragma once

// The program's owner of the step-composition commands.

#include "recorder/program/steps_service.hpp"

namespace recorder::steps {

class StepsService : public Service {
 public:
  bool compose_support_email(AppHandle app, std::optional<std::string> message) override;
  // The capture pipeline's kept frames, which the frame scheme serves.
  std::optional<std::string> kept_frame(std::string_view frame_id) override;
};

// One per process.
StepsService& steps_service();

}  // namespace recorder::steps

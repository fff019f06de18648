#pragma once

// What the commands need of step composition: the support e-mail draft,
// and the step frames the pipeline keeps in memory.

#include <optional>
#include <string>
#include <string_view>

#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"

namespace recorder::steps {

using dispatch::AppHandle;

class Service {
 public:
  virtual ~Service() = default;
  // True when the system took the draft: the opening runs on the main
  // thread and this waits for its answer.
  virtual bool compose_support_email(AppHandle, std::optional<std::string> /*message*/) { dispatch::unwired(); }
  // A copy of the WebP bytes of the kept frame with this id (compared byte
  // for byte), made under the kept frames' lock; the frame stays kept.
  virtual std::optional<std::string> kept_frame(std::string_view /*frame_id*/) { dispatch::unwired(); }
};

}  // namespace recorder::steps

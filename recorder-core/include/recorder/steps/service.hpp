#pragma once

// What the commands need of step composition: the support e-mail draft.

#include <optional>
#include <string>

#include "recorder/dispatch/command.hpp"
#include "recorder/dispatch/outcome.hpp"

namespace recorder::steps {

using dispatch::AppHandle;

class Service {
 public:
  virtual ~Service() = default;
  // True when the opening of the draft was handed to the main thread.
  virtual bool compose_support_email(AppHandle, std::optional<std::string> /*message*/) { dispatch::unwired(); }
};

}  // namespace recorder::steps

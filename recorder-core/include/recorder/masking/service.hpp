#pragma once

// What the commands need of masking: the apps that are never recorded.

#include <string>

#include "json/value.hpp"
#include "recorder/dispatch/command.hpp"
#include "recorder/dispatch/outcome.hpp"

namespace recorder::masking {

using dispatch::AppHandle;
using dispatch::Failed;
using dispatch::Outcome;

// {apps: [{bundle, name, icon}]}, as masking writes it.
using NeverRecorded = json::Value;

class Service {
 public:
  virtual ~Service() = default;
  // Failed: the list cannot be read ("unread").
  virtual Outcome<NeverRecorded, Failed> never_recorded_apps(AppHandle) { dispatch::unwired(); }
  virtual Outcome<NeverRecorded, Failed> choose_never_recorded_apps(AppHandle) { dispatch::unwired(); }
  virtual Outcome<NeverRecorded, Failed> record_app_again(AppHandle, const std::string& /*bundle*/) {
    dispatch::unwired();
  }
};

}  // namespace recorder::masking

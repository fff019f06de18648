#pragma once

// What the commands need of masking: the apps that are never recorded.

#include <string>
#include <string_view>

#include "json/value.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"

namespace recorder::masking {

using dispatch::AppHandle;
using dispatch::Failed;
using dispatch::Outcome;

// {apps: [{bundle, name, icon}]}, as masking writes it.
using NeverRecorded = json::Value;

// unread: the list could not be made; notWritten: preferences.json did not
// take the change, and nothing changed.
enum class AppListRefusal { unread, notWritten, diskFull };
std::string_view name_of(AppListRefusal refusal);

class Service {
 public:
  virtual ~Service() = default;
  virtual Outcome<NeverRecorded, AppListRefusal> never_recorded_apps(AppHandle) { dispatch::unwired(); }
  virtual Outcome<NeverRecorded, AppListRefusal> choose_never_recorded_apps(AppHandle) { dispatch::unwired(); }
  virtual Outcome<NeverRecorded, AppListRefusal> record_app_again(AppHandle, const std::string& /*bundle*/) {
    dispatch::unwired();
  }
};

}  // namespace recorder::masking

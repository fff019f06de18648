#pragma once

// What the app's commands need of guided runs: starting one from a library
// guide, and the guides that can run here.

#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "recorder/program/runs_service.hpp"
#include "vorsel/library/service.hpp"

namespace vorsel::run {

using library::Library;
using recorder::dispatch::AppHandle;
using recorder::dispatch::Outcome;
using recorder::runs::RunStart;

enum class RunRefusal { noSuchGuide, notRunnable, notAllowed, recordedElsewhere };
std::string_view name_of(RunRefusal refusal);

// The guides that can run here, as the Journeys tab reads them: an array of
// {library, id, title, stepCount, apps}, members in that order.
using JourneyList = json::Ordered;

class Service {
 public:
  virtual ~Service() = default;
  virtual Outcome<RunStart, RunRefusal> run_guide(AppHandle, Library, const std::string& /*id*/) {
    recorder::dispatch::unwired();
  }
  virtual JourneyList library_journeys(AppHandle) { recorder::dispatch::unwired(); }
};

}  // namespace vorsel::run

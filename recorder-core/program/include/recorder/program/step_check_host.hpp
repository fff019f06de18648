#pragma once

// What an application embedding the recorder may offer so that, while a
// recording runs, the recorder checks on the user's machine that the
// controls its published guide steps point at still exist: the steps to
// look for in an app, and where the verdicts go. This program offers none.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recorder/records/manifest/links.hpp"

namespace recorder::startup {

// One published guide step to look for. Candidates with one guideId are
// steps of one guide; the target texts are a recorded step's.
struct StepCheckCandidate {
  std::string guideId;
  std::string stepId;
  std::string app;
  std::optional<std::string> targetLabel;
  std::optional<std::string> targetRole;
  std::optional<std::string> targetIdentifier;
  bool operator==(const StepCheckCandidate&) const = default;
};

enum class StepCheckOutcome : std::uint8_t { seen = 0, missing = 1 };

struct StepCheck {
  std::string stepId;
  StepCheckOutcome outcome = StepCheckOutcome::seen;
  bool operator==(const StepCheck&) const = default;
};

// The recording's context record (the library guide it adds to, if any) is
// only passed through; the host decides what it means.
using StepCheckContext = std::optional<manifest::Linked>;

class StepCheckHost {
 public:
  virtual ~StepCheckHost() = default;
  // The steps to look for in the app the user clicked in.
  virtual std::vector<StepCheckCandidate> step_check_candidates(const StepCheckContext& context,
                                                                const std::string& app) = 0;
  // The verdicts of one check; `session_key` names the recording.
  virtual void record_step_checks(const StepCheckContext& context, const std::string& session_key,
                                  const std::vector<StepCheck>& checks) = 0;
};

}  // namespace recorder::startup

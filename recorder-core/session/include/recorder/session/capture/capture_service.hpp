#pragma once

// The capture operations the program holds: the target commands, the
// start-up view and giving a focused window back to the grabs.

#include "recorder/capture/service.hpp"
#include "recorder/capture/targets/commands.hpp"

namespace recorder::capture {

class CaptureService : public targets::TargetService {
 public:
  using TargetService::TargetService;
  void present_at_start(AppHandle app, recorder::windows::StartMode mode) override;
  void allow_capture_on_focus(AppHandle app, const platform::shell::WindowEvent& event) override;
  void send_pane_moment(AppHandle app, const std::string& window, Grant grant, Channel phases) override;
  ResetOutcome reset_permissions(AppHandle app) override;
  Outcome<Nothing, ResetRefusal> reset_and_retry(AppHandle app, Grant grant, Channel phases) override;
};

// The one the program holds.
CaptureService& capture_service();

}  // namespace recorder::capture

#include "recorder/session/capture/capture_service.hpp"

#include "recorder/session/capture/grants/pane_flow.hpp"
#include "recorder/session/capture/grants/reset.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"

namespace recorder::capture {

void CaptureService::present_at_start(AppHandle app, recorder::windows::StartMode mode) { hooks::present_at_start(app, mode); }

void CaptureService::allow_capture_on_focus(AppHandle app, const platform::shell::WindowEvent& event) {
  hooks::allow_capture_on_focus(app, event);
}

void CaptureService::send_pane_moment(AppHandle app, const std::string& window, Grant grant, Channel phases) {
  grants::send_pane_moment(app, window, grant, std::move(phases));
}

ResetOutcome CaptureService::reset_permissions(AppHandle app) { return grants::reset_permissions(app); }

Outcome<Nothing, ResetRefusal> CaptureService::reset_and_retry(AppHandle app, Grant grant, Channel phases) {
  return grants::reset_and_retry(app, grant, std::move(phases));
}

CaptureService& capture_service() {
  static CaptureService* service = new CaptureService(targets::target_commands());
  return *service;
}

}  // namespace recorder::capture

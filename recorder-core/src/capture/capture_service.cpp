#include "recorder/capture/capture_service.hpp"

#include "recorder/capture/hooks/click_hook.hpp"
#include "recorder/capture/hooks/typing.hpp"

namespace recorder::capture {

void CaptureService::present_at_start(AppHandle app, recorder::windows::StartMode mode) { hooks::present_at_start(app, mode); }

void CaptureService::allow_capture_on_focus(AppHandle app, const platform::shell::WindowEvent& event) {
  hooks::allow_capture_on_focus(app, event);
}

CaptureService& capture_service() {
  static CaptureService* service = new CaptureService(targets::target_commands());
  return *service;
}

}  // namespace recorder::capture

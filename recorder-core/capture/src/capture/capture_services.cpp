#include "platform/desktop/desktop.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/records/capture/grab_failure.hpp"
#include "recorder/system/neighbour_services.hpp"

namespace recorder::system {

namespace {

platform::desktop::Desktop& desk() { return platform::desktop::get(); }

class ProgramCaptureServices final : public CaptureServices {
 public:
  std::optional<ProcessId> app_process_of_window(WindowId window) const override {
    return capture::windows::app_process_of_window(desk(), window);
  }
  std::optional<std::string> app_identity_of_process(ProcessId process) const override {
    return capture::windows::app_identity_of_process(desk(), process);
  }
  std::optional<std::string> shell_item_display_name(std::string_view model_id) const override {
    return capture::windows::shell_item_display_name(desk(), model_id);
  }
  bool click_in_target(ProcessId process) const override {
    return capture::targets::targets().click_in_target(process);
  }
  std::optional<records::Rect> display_at_point(const records::Rect& physical) const override {
    auto box = capture::targets::display_at_point(desk(), physical.x, physical.y, physical.width, physical.height);
    if (!box) return std::nullopt;
    return records::Rect{box->x, box->y, box->width, box->height};
  }
  capture::GrabFailure capture_failure_text(std::uint32_t code) const override {
    return capture::capture_failure_text(code);
  }
};

}  // namespace

const CaptureServices& capture_services() {
  static const ProgramCaptureServices& services = *new ProgramCaptureServices;
  return services;
}

}  // namespace recorder::system

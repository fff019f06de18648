#include "recorder/capture/window_grab/capability.hpp"

namespace recorder::capture::window_grab {
namespace {

// The capture service is reached from the multithreaded apartment, joined
// for the probe alone and left again when the join succeeded.
platform::Result<platform::desktop::WindowCapability> probe(platform::desktop::Desktop& desktop) {
  const bool joined = desktop.join_automation_apartment().ok();
  auto capability = desktop.window_capture_capability();
  if (joined) desktop.leave_automation_apartment();
  return capability;
}

WindowCaptureProbe& process_probe() {
  static WindowCaptureProbe probe;
  return probe;
}

}  // namespace

bool WindowCaptureProbe::supported(platform::desktop::Desktop& desktop) {
  std::call_once(supported_once_, [&] {
    auto capability = probe(desktop);
    supported_ = capability && capability->present;
  });
  return supported_;
}

bool WindowCaptureProbe::allowed(platform::desktop::Desktop& desktop) {
  std::call_once(allowed_once_, [&] {
    if (!supported(desktop)) return;
    auto capability = probe(desktop);
    allowed_ = capability && capability->present && capability->borderless_allowed;
  });
  return allowed_;
}

bool window_capture_supported() {
  return platform::desktop::installed() && process_probe().supported(platform::desktop::get());
}

bool window_capture_allowed() {
  return platform::desktop::installed() && process_probe().allowed(platform::desktop::get());
}

}  // namespace recorder::capture::window_grab

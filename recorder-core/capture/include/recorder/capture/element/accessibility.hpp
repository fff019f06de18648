#pragma once

// Whether capture runs, as the element workers and the accessibility
// request read it, and the request itself: asking another app once per
// recording to build its accessibility tree, and telling callers how long
// to let it settle.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/desktop/desktop.hpp"
#include "recorder/system/assist.hpp"
#include "recorder/system/neighbour_services.hpp"

namespace recorder::capture::element {

// The recording's state as the element side needs it. The session and
// the capture pipeline install theirs; until then capture never runs.
class CaptureGate {
 public:
  virtual ~CaptureGate() = default;
  // Read under the frame store's lock by its owner; raised whenever the
  // kept frames are cleared.
  virtual std::uint64_t capture_generation() const = 0;
  // Capture of a recording is running.
  virtual bool capture_running() const = 0;
  virtual bool guided_run_active() const = 0;
};

void set_capture_gate(std::shared_ptr<const CaptureGate> gate);
std::shared_ptr<const CaptureGate> capture_gate();

// Runs one app's wake-up walk on the calling thread; true when it ran.
// The program's own walks the app's browser-engine windows; tests put in
// their own.
using WakeApp = std::function<bool(std::uint32_t pid)>;
void set_wake_app(WakeApp wake);

inline constexpr auto kAccessibilitySettleTime = std::chrono::milliseconds(150);

struct AccessibilityContext {
  system::AssistRegistry& registry;
  const CaptureGate& gate;
  std::int32_t own_process = 0;
  WakeApp wake;
};

// How long to wait before reading the app's tree, none when there is
// nothing to wait for. Only the lowest bit of `mode` counts: an even mode
// sets the enhanced interface aside as not applied.
std::optional<std::chrono::nanoseconds> enable_app_accessibility(std::int32_t pid, int mode,
                                                                 const AccessibilityContext& context);
// Over the process-wide registry, gate and wake-up walk.
std::optional<std::chrono::nanoseconds> enable_app_accessibility(std::int32_t pid, int mode);

// What the system side asks of element inspection, answered by the real
// desktop.
class DesktopInspectionServices final : public system::InspectionServices {
 public:
  explicit DesktopInspectionServices(platform::desktop::Desktop& desktop) : desktop_(desktop) {}
  std::optional<std::chrono::nanoseconds> enable_app_accessibility(system::ProcessId process, int mode) override;
  std::vector<system::ProcessId> list_app_windows() const override;

 private:
  platform::desktop::Desktop& desktop_;
};

}  // namespace recorder::capture::element

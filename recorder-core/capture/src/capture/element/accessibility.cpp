#include "recorder/capture/element/accessibility.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/clock.hpp"
#include "recorder/capture/element/wake.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/system/watch_threads.hpp"

namespace recorder::capture::element {
namespace {

using system::AssistAttempt;
using system::AssistMark;
using system::AssistRecord;
using system::kEnhancedUserInterface;
using system::kManualAccessibility;

class ClosedGate final : public CaptureGate {
 public:
  std::uint64_t capture_generation() const override { return 0; }
  bool capture_running() const override { return false; }
  bool guided_run_active() const override { return false; }
};

std::mutex& slots_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const CaptureGate>& gate_slot() {
  static std::shared_ptr<const CaptureGate> gate = std::make_shared<ClosedGate>();
  return gate;
}
WakeApp& wake_slot() {
  static WakeApp wake = [](std::uint32_t pid) { return accessibility_wake_thread(pid); };
  return wake;
}

constexpr std::uint8_t kApplied = 0, kNotApplied = 2, kSetAside = 3, kNothing = 255;

bool tried_or_claimed(const AssistRecord& r, std::int32_t pid, std::string_view attribute) {
  auto same = [&](std::int32_t p, const std::string& a) { return p == pid && a == attribute; };
  return std::any_of(r.attempts.begin(), r.attempts.end(),
                     [&](const AssistAttempt& a) { return same(a.process, a.attribute); }) ||
         std::any_of(r.claims.begin(), r.claims.end(), [&](const AssistMark& m) { return same(m.process, m.attribute); });
}

// Runs the walk on a thread of its own and waits for it; a thread that
// cannot start, or a walk that throws, counts as not woken.
bool wake_on_own_thread(const WakeApp& wake, std::uint32_t pid) {
  if (!wake) return false;
  bool woke = false;
  try {
    std::thread walker([&] {
      try {
        woke = wake(pid);
      } catch (...) {
        woke = false;
      }
    });
    walker.join();
  } catch (const std::system_error&) {
    return false;
  }
  return woke;
}

std::optional<std::chrono::nanoseconds> remaining_wait(const AssistRecord& r, std::int32_t pid,
                                                       std::chrono::steady_clock::time_point now) {
  for (const auto& [process, since] : r.since) {
    if (process != pid) continue;
    auto left = since + kAccessibilitySettleTime - now;
    if (left > std::chrono::nanoseconds::zero()) return std::chrono::duration_cast<std::chrono::nanoseconds>(left);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void set_capture_gate(std::shared_ptr<const CaptureGate> gate) {
  std::lock_guard lock(slots_mutex());
  gate_slot() = gate ? std::move(gate) : std::make_shared<ClosedGate>();
}

std::shared_ptr<const CaptureGate> capture_gate() {
  std::lock_guard lock(slots_mutex());
  return gate_slot();
}

void set_wake_app(WakeApp wake) {
  std::lock_guard lock(slots_mutex());
  wake_slot() = std::move(wake);
}

std::optional<std::chrono::nanoseconds> enable_app_accessibility(std::int32_t pid, int mode,
                                                                 const AccessibilityContext& context) {
  bool manual_new = false, enhanced_new = false;
  std::uint64_t generation = 0;
  bool go = context.registry.locked([&](AssistRecord& r) {
    if (!(context.gate.capture_running() || context.gate.guided_run_active()) || pid <= 0 || r.off ||
        pid == context.own_process) {
      return false;
    }
    manual_new = !tried_or_claimed(r, pid, kManualAccessibility);
    enhanced_new = !tried_or_claimed(r, pid, kEnhancedUserInterface);
    generation = r.generation;
    if (manual_new) r.claims.push_back({pid, std::string(kManualAccessibility)});
    if (enhanced_new) r.claims.push_back({pid, std::string(kEnhancedUserInterface)});
    return true;
  });
  if (!go) return std::nullopt;

  std::uint8_t manual = kNothing, enhanced = kNothing;
  if (manual_new) {
    manual = wake_on_own_thread(context.wake, static_cast<std::uint32_t>(pid)) ? kApplied : kNotApplied;
    enhanced = enhanced_new ? kSetAside : kNothing;
  } else {
    enhanced = enhanced_new && mode % 2 == 0 ? kNotApplied : kNothing;
  }
  const auto now = platform::clock().steady_now();

  return context.registry.locked([&](AssistRecord& r) -> std::optional<std::chrono::nanoseconds> {
    auto drop_claim = [&](std::string_view attribute) {
      auto it = std::find_if(r.claims.begin(), r.claims.end(),
                             [&](const AssistMark& m) { return m.process == pid && m.attribute == attribute; });
      if (it != r.claims.end()) r.claims.erase(it);
    };
    if (manual_new) drop_claim(kManualAccessibility);
    if (enhanced_new) drop_claim(kEnhancedUserInterface);
    if (r.off || r.generation != generation) {
      // A reset came during the walk: nothing of this call is kept.
      if (manual == kApplied || enhanced == kApplied) return std::nullopt;
      return remaining_wait(r, pid, now);
    }
    auto record = [&](std::string_view attribute, std::uint8_t outcome) {
      if (outcome == kNothing) return;
      r.attempts.push_back({std::string(attribute), pid, outcome});
      if (outcome != kApplied) return;
      r.applied.push_back({pid, std::string(attribute)});
      std::erase_if(r.since, [&](const auto& entry) { return entry.first == pid; });
      r.since.emplace_back(pid, now);
    };
    record(kManualAccessibility, manual);
    record(kEnhancedUserInterface, enhanced);
    return remaining_wait(r, pid, now);
  });
}

std::optional<std::chrono::nanoseconds> enable_app_accessibility(std::int32_t pid, int mode) {
  std::shared_ptr<const CaptureGate> gate;
  WakeApp wake;
  {
    std::lock_guard lock(slots_mutex());
    gate = gate_slot();
    wake = wake_slot();
  }
  std::int32_t own = 0;
  if (platform::desktop::installed()) own = static_cast<std::int32_t>(platform::desktop::get().own_process_id());
  return enable_app_accessibility(pid, mode, AccessibilityContext{system::assist_registry(), *gate, own, wake});
}

std::optional<std::chrono::nanoseconds> DesktopInspectionServices::enable_app_accessibility(system::ProcessId process,
                                                                                          int mode) {
  if (process > std::uint32_t(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  return element::enable_app_accessibility(static_cast<std::int32_t>(process), mode);
}

std::vector<system::ProcessId> DesktopInspectionServices::list_app_windows() const {
  return windows::list_app_windows(desktop_);
}

}  // namespace recorder::capture::element

#pragma once

// What the program learned about asking other apps for their accessibility
// trees, and the operations around it that the recording session and the
// guided runs call: assist the app in the foreground, forget everything
// when a recording or a run ends, and stop for good on the way out.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/system/neighbour_services.hpp"

namespace recorder::system {

inline constexpr std::string_view kManualAccessibility = "AXManualAccessibility";
inline constexpr std::string_view kEnhancedUserInterface = "AXEnhancedUserInterface";

struct AssistAttempt {
  std::string attribute;
  std::int32_t process = 0;
  std::uint8_t outcome = 0;  // 0 applied; 2, 3 not applied
  friend bool operator==(const AssistAttempt&, const AssistAttempt&) = default;
};

// An attribute of a process: one a call is working on, or one applied.
struct AssistMark {
  std::int32_t process = 0;
  std::string attribute;
  friend bool operator==(const AssistMark&, const AssistMark&) = default;
};

struct AssistRecord {
  std::vector<AssistAttempt> attempts;
  std::vector<AssistMark> claims;
  std::vector<AssistMark> applied;
  // When each process last had an attribute applied; one entry per process.
  std::vector<std::pair<std::int32_t, std::chrono::steady_clock::time_point>> since;
  // Raised by every reset, so a request in flight across one records nothing.
  std::uint64_t generation = 0;
  // Set once on the way out; nothing is attempted afterwards.
  bool off = false;
};

class AssistRegistry {
 public:
  // Runs `use` on the record under the registry's one lock. Never wait
  // for an app inside it.
  template <class Use>
  decltype(auto) locked(Use&& use) {
    std::lock_guard lock(mutex_);
    return std::forward<Use>(use)(record_);
  }

  // Forgets what was learned: raises the generation and empties the
  // attempts, the wait times and the applied list. Calls under way keep
  // their claims and drop them themselves. `switch_off` also sets `off`,
  // which no reset clears.
  void reset(bool switch_off);

 private:
  std::mutex mutex_;
  AssistRecord record_;
};

// The process-wide registry.
AssistRegistry& assist_registry();

void forget_assisted_apps();
void stop_assisting_apps();

// Asks the app of the foreground window for its accessibility tree when it
// lies within the recording target; answers what that request answers,
// none when there is no such app.
std::optional<std::chrono::nanoseconds> assist_foreground_app(const platform::desktop::Desktop& desktop,
                                                              const CaptureServices& capture,
                                                              InspectionServices& inspection);

}  // namespace recorder::system

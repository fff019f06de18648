#pragma once

// The simulated desktop: a scenario (JSON) says what is on screen, and tests
// change it as the user or the system would.
//
// Scenario form (every member optional):
//   {"system": {"os": "windows", "currentBuild": "22631", "displayVersion": "23H2"},
//    "displays": [{"id": "1", "name": "Built-in", "bounds": [0, 0, 1920, 1080],
//                  "workArea": [0, 0, 1920, 1040], "scale": 1.25, "primary": true}],
//    "windows": [{"id": 7, "class": "Notepad", "process": 4242, "visible": true,
//                 "appWindow": false, "toolWindow": false, "owner": 0}],
//    "foreground": 7}
// Windows are listed front to back. Without "system" the desktop is a
// Windows one whose version nobody knows.

#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "json/value.hpp"
#include "platform/desktop/desktop.hpp"

namespace platform::desktop {

class SimDesktop final : public Desktop {
 public:
  SimDesktop() = default;
  static Result<std::unique_ptr<SimDesktop>> from_scenario(const json::Value& scenario);
  static Result<std::unique_ptr<SimDesktop>> from_scenario_text(std::string_view text);

  std::vector<Display> displays() const override;
  Result<MonitorInfo> monitor_info(const std::string& display_id) const override;
  std::vector<TopWindow> top_level_windows() const override;
  std::optional<WindowId> foreground_window() const override;
  SystemFacts system() const override;
  Status join_automation_apartment() override;
  void leave_automation_apartment() override;
  std::optional<DpiAwareness> set_thread_dpi_awareness(DpiAwareness awareness) override;

  void set_displays(std::vector<Display> displays);
  // The display's record cannot be read, as when it was unplugged between
  // the list and the question.
  void fail_monitor_info(const std::string& display_id);
  void set_windows(std::vector<TopWindow> windows);
  void set_foreground(std::optional<WindowId> window);
  void set_system(SystemFacts facts);

  // What the threads asked of the apartment and the awareness, in order.
  struct ThreadCall {
    enum class Kind { join, leave, set_awareness };
    std::thread::id thread;
    Kind kind = Kind::join;
    bool ok = false;
    DpiAwareness awareness = DpiAwareness::unaware;  // set_awareness: the one asked for
    friend bool operator==(const ThreadCall&, const ThreadCall&) = default;
  };
  std::vector<ThreadCall> thread_calls() const;
  // The calling thread has joined a single-threaded apartment already, so
  // its joins of the multithreaded one fail.
  void join_other_apartment_on_this_thread();
  // Every later awareness change fails.
  void refuse_awareness_changes(bool refuse);
  // What a thread holds now: joins not yet left, and its awareness.
  int apartment_joins_of(std::thread::id thread) const;
  DpiAwareness awareness_of(std::thread::id thread) const;

 private:
  struct ThreadState {
    int joins = 0;
    bool other_apartment = false;
    DpiAwareness awareness = DpiAwareness::unaware;
  };

  mutable std::mutex mutex_;
  std::vector<Display> displays_;
  std::set<std::string> failing_monitors_;
  std::vector<TopWindow> windows_;
  std::optional<WindowId> foreground_;
  SystemFacts system_{"windows", std::nullopt, std::nullopt};
  std::map<std::thread::id, ThreadState> threads_;
  std::vector<ThreadCall> calls_;
  bool refuse_awareness_ = false;
};

}  // namespace platform::desktop

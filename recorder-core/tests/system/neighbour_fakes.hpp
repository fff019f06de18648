#pragma once

// Capture and element inspection as the system facts see them, set by
// each test.

#include <map>
#include <set>

#include "recorder/system/neighbour_services.hpp"

namespace recorder::system::testing_support {

class FakeCapture : public CaptureServices {
 public:
  std::map<WindowId, ProcessId> window_process;
  std::map<ProcessId, std::string> identities;
  std::map<std::string, std::string, std::less<>> installed;  // model id → display name
  std::set<ProcessId> in_target;
  // What display_at_point answers, whatever it is asked.
  std::optional<records::Rect> converted;
  mutable std::vector<records::Rect> converted_asked;
  mutable std::vector<ProcessId> identity_asked;
  mutable std::vector<std::uint32_t> failure_codes;

  std::optional<ProcessId> app_process_of_window(WindowId window) const override {
    auto it = window_process.find(window);
    return it == window_process.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::string> app_identity_of_process(ProcessId process) const override {
    identity_asked.push_back(process);
    auto it = identities.find(process);
    return it == identities.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::string> shell_item_display_name(std::string_view model_id) const override {
    auto it = installed.find(model_id);
    return it == installed.end() ? std::nullopt : std::optional(it->second);
  }
  bool click_in_target(ProcessId process) const override { return in_target.contains(process); }
  std::optional<records::Rect> display_at_point(const records::Rect& physical) const override {
    converted_asked.push_back(physical);
    return converted;
  }
  capture::GrabFailure capture_failure_text(std::uint32_t code) const override {
    failure_codes.push_back(code);
    return {capture::GrabFailureKind::Failed, "code " + std::to_string(code)};
  }
};

class FakeInspection : public InspectionServices {
 public:
  std::vector<ProcessId> app_windows;
  std::optional<std::chrono::nanoseconds> answer;
  std::vector<std::pair<ProcessId, int>> requests;

  std::optional<std::chrono::nanoseconds> enable_app_accessibility(ProcessId process, int mode) override {
    requests.emplace_back(process, mode);
    return answer;
  }
  std::vector<ProcessId> list_app_windows() const override { return app_windows; }
};

}  // namespace recorder::system::testing_support

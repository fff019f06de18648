#pragma once

// A window stack of the test's making, for the never-recorded checks and
// the capture routines built on them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recorder/settings/never_recorded.hpp"

namespace recorder::settings::testing_support {

class FakeWindows final : public WindowLookup {
 public:
  std::vector<WindowArea> windows;
  std::map<std::uint32_t, std::string> keys;
  std::map<std::uint64_t, std::string> ids;
  std::optional<std::uint64_t> foreground;
  mutable int listed = 0;
  mutable int key_lookups = 0;
  mutable int id_lookups = 0;

  std::vector<WindowArea> list_visible_windows() const override {
    ++listed;
    return windows;
  }
  std::optional<std::string> app_identity_of_process(std::uint32_t process) const override {
    ++key_lookups;
    auto it = keys.find(process);
    return it == keys.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::string> window_app_id(std::uint64_t window) const override {
    ++id_lookups;
    auto it = ids.find(window);
    return it == ids.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::uint64_t> foreground_window() const override { return foreground; }
};

}  // namespace recorder::settings::testing_support

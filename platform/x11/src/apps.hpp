#pragma once

// The desktop entries GIO knows, asked for app ids, names, programs and
// icons. GIO's app-info calls run on the backend's own GLib context, whose
// thread also hears GIO's reports of changed entries.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::desktop::x11 {

class AppIndex {
 public:
  AppIndex();
  ~AppIndex();
  AppIndex(const AppIndex&) = delete;
  AppIndex& operator=(const AppIndex&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::desktop::x11

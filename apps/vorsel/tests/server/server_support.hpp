#pragma once

// What the tests of the library-server connection share: a memory system
// over a temporary data folder with its policy values, and a Settings
// window whose events they read.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/system.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/server/policy.hpp"

namespace vorsel::server::server_support {

inline const std::pair<std::string, std::string> kTokenEntry{"io.quellmark.vorsel", "library-server"};

// Installs a memory system whose data folder is `data`; the machine policy
// is read afresh.
inline platform::system::MemorySystem* install_memory_system(const testkit::TempFolder& data) {
  platform::system::uninstall_for_tests();
  auto owned = std::make_unique<platform::system::MemorySystem>();
  owned->data_home = data.str();
  auto* system = owned.get();
  EXPECT_TRUE(platform::system::install(std::move(owned)).ok());
  reset_machine_policy_for_tests();
  return system;
}

// One policy value of the local machine, none to remove it; the machine
// policy is read afresh.
inline void set_policy_value(platform::system::MemorySystem& system, const std::string& name,
                             const std::optional<std::string>& text) {
  const std::tuple<platform::system::Hive, std::string, std::string> key{
      platform::system::Hive::local_machine, std::string(platform::system::kPolicyKey), name};
  if (text) {
    system.values[key] = platform::system::text_value(*text);
  } else {
    system.values.erase(key);
  }
  reset_machine_policy_for_tests();
}

// One window for each label, showing its own page, whose events the tests read.
inline void open_windows(testkit::LoopThread& loop, std::initializer_list<const char*> labels) {
  loop.on_loop([&] {
    for (const char* label : labels) {
      platform::shell::WindowSpec window;
      window.label = label;
      window.url = std::string(label) + ".html";
      ASSERT_TRUE(loop.shell().create_window(window).ok());
    }
  });
}

inline void open_settings_window(testkit::LoopThread& loop) { open_windows(loop, {"settings"}); }

// The names of the events the Settings window was sent, in order.
inline std::vector<std::string> settings_events(testkit::LoopThread& loop) {
  std::vector<std::string> names;
  for (const auto& e : loop.shell().events("settings")) names.push_back(e.event);
  return names;
}

}  // namespace vorsel::server::server_support

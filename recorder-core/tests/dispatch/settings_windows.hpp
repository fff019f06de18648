#pragma once

// For the tests that call Settings' commands as its page does: the Settings
// and review windows opened on the loop, their calls handed to a dispatcher.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/runtime.hpp"
#include "platform/shell/headless.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "testkit/testkit.hpp"

namespace recorder::settings::testing_support {

inline std::shared_ptr<dispatch::RecorderDispatcher> open_settings_windows(testkit::LoopThread& loop,
                                                                           platform::Runtime& runtime,
                                                                           const dispatch::Services& services) {
  for (const char* label : {"settings", "main"}) {
    loop.on_loop([&] {
      platform::shell::WindowSpec window_spec;
      window_spec.label = label;
      window_spec.url = std::string(label) + ".html";
      ASSERT_TRUE(loop.shell().create_window(window_spec).ok());
    });
  }
  auto dispatcher = std::make_shared<dispatch::RecorderDispatcher>(
      dispatch::RecorderDispatcher::Options{{}, {}, services, &loop.shell(), &runtime});
  loop.shell().set_command_handler(dispatch::command_handler(dispatcher));
  return dispatcher;
}

}  // namespace recorder::settings::testing_support

// The launch-agent half of the start-at-login refresh: when the definition
// names this program with other arguments, the plug-in writes its entry
// again.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/shell/headless.hpp"
#include "platform/system/system.hpp"
#include "recorder/system/start_at_login.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace launch_agent_test {

namespace sys = platform::system;
using recorder::settings::AtLogin;

constexpr const char* kProgram = "/opt/quellmark/vorsel";
constexpr const char* kId = "io.quellmark.vorsel";

struct AgentCase {
  const char* what;
  bool on;
  std::optional<std::string> file;  // none: no file
  int enables;
};

class LaunchAgent : public ::testing::TestWithParam<AgentCase> {};

TEST_P(LaunchAgent, RewritesTheEntryOnlyWhenItsArgumentsDiffer) {
  const auto& c = GetParam();
  testkit::TempFolder home;
  auto memory = std::make_unique<sys::MemorySystem>();
  memory->profile = home.str();
  memory->program = kProgram;
  if (c.on) {
    memory->values[{sys::Hive::current_user, std::string(sys::kRunKey), kId}] =
        sys::text_value(std::string(kProgram) + " --at-login");
  }
  sys::uninstall_for_tests();
  ASSERT_TRUE(sys::install(std::move(memory)));
  if (c.file) {
    const auto path = recorder::system::launch_agents_path(home.path(), kId);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << *c.file;
  }
  platform::shell::HeadlessShell shell;
  recorder::system::refresh_launch_agent(kId, shell.start_at_login());
  sys::uninstall_for_tests();
  std::lock_guard lock(shell.plugins().start_at_login.mutex);
  EXPECT_EQ(shell.plugins().start_at_login.enabled ? 1 : 0, c.enables);
}

const std::string kWhole = "<array><string>/opt/quellmark/vorsel</string><string>--at-login</string></array>";

INSTANTIATE_TEST_SUITE_P(
    Files, LaunchAgent,
    ::testing::Values(
        AgentCase{"the whole list is there", true, "<plist><dict>" + kWhole + "</dict></plist>", 0},
        AgentCase{"the program alone", true, "<array><string>/opt/quellmark/vorsel</string></array>", 1},
        AgentCase{"other arguments", true,
                  "<array><string>/opt/quellmark/vorsel</string><string>--hidden</string></array>", 1},
        AgentCase{"another program", true, "<array><string>/usr/bin/other</string><string>--at-login</string></array>",
                  0},
        AgentCase{"the argument first", true,
                  "<array><string>--at-login</string><string>/opt/quellmark/vorsel</string></array>", 0},
        AgentCase{"a line break after the array", true,
                  "<array>\n<string>/opt/quellmark/vorsel</string></array>", 0},
        AgentCase{"start at login is off", false, "<array><string>/opt/quellmark/vorsel</string></array>", 0},
        AgentCase{"no file", true, std::nullopt, 0},
        AgentCase{"a file that is not UTF-8", true,
                  std::string("<array><string>/opt/quellmark/vorsel</string></array>\xff"), 0}),
    testkit::named_by_what);

TEST(LaunchAgentNeedsRefresh, NeedsAnArgumentAndAnOnState) {
  const std::string none[] = {"x"};
  EXPECT_FALSE(recorder::system::launch_agent_needs_refresh(AtLogin::on, "<array><string>x</string>",
                                                             std::span<const std::string>{}));
  EXPECT_FALSE(recorder::system::launch_agent_needs_refresh(AtLogin::needsApproval, "<array><string>x</string>", none));
  EXPECT_TRUE(recorder::system::launch_agent_needs_refresh(AtLogin::on, "<array><string>x</string>", none));
}

}  // namespace launch_agent_test

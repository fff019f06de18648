// The program's real command path: both tables against the command list,
// the rows that still reach no body, and calls through the access check.

#include "vorsel/dispatch/wiring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "json/parse.hpp"
#include "platform/desktop/sim.hpp"
#include "platform/shell/access.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/tray/shortcuts.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/app.hpp"

namespace wiring_test {

using platform::shell::Answer;
using recorder::dispatch::CommandInfo;

std::vector<const CommandInfo*> every_row() {
  std::vector<const CommandInfo*> rows;
  for (const auto& c : recorder::dispatch::recorder_commands()) rows.push_back(c.get());
  for (const auto& c : vorsel::dispatch::app_commands()) rows.push_back(c.get());
  return rows;
}

json::Value command_list() {
  std::ifstream in(VORSEL_COMMAND_LIST);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto tree = json::parse_tree(text);
  EXPECT_TRUE(tree.ok());
  return tree.ok() ? *tree : json::Value::object();
}

TEST(CommandList, NamesRunKindsAndKeysAgreeWithTheTables) {
  std::map<std::string, json::Value> listed;
  std::set<std::string> granted_to_none;
  const json::Value list = command_list();
  for (const auto& row : list["commands"]) {
    listed[row["name"].get<std::string>()] = row;
    if (row["windows"].empty()) granted_to_none.insert(row["name"].get<std::string>());
  }
  // Two commands are dispatched although no window may call them; a third
  // has permissions only.
  EXPECT_EQ(granted_to_none, (std::set<std::string>{"fit_home", "start_run", "step_probe"}));
  std::set<std::string> dispatched;
  for (const auto* row : every_row()) {
    const std::string name(row->name());
    dispatched.insert(name);
    ASSERT_TRUE(listed.count(name)) << name;
    const auto& entry = listed[name];
    EXPECT_EQ(entry.value("run", ""), std::string(recorder::dispatch::name_of(row->run()))) << name;
    json::Value keys = json::Value::array();
    for (const auto& p : row->params()) keys.push_back(std::string(p.key));
    EXPECT_EQ(entry.value("args", json::Value::array()), keys) << name;
  }
  std::set<std::string> expected;
  for (const auto& [name, row] : listed) {
    if (!row["windows"].empty() || name == "fit_home" || name == "start_run") expected.insert(name);
  }
  EXPECT_EQ(dispatched, expected);
  EXPECT_EQ(dispatched.size(), 158u);
}

// The rows whose owners have not given their bodies yet. An owner that wires
// a row takes it off this list.
const std::set<std::string> kUnwired = {
};

class ProgramCommands : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  platform::Runtime runtime{platform::Runtime::Sizes{2, 4}};

  testkit::TempFolder data;
  // The start reads it; recordings go to the data folder above.
  recorder::session::ReadinessLatch latch;

  void SetUp() override {
    recorder::session::register_readiness_latch_for_tests(&latch);
    platform::system::uninstall_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
    // The target commands ask the desktop.
    platform::desktop::uninstall_for_tests();
    ASSERT_TRUE(platform::desktop::install(std::make_unique<platform::desktop::SimDesktop>()).ok());
  }
  void TearDown() override {
    recorder::session::register_readiness_latch_for_tests(nullptr);
    platform::shell::uninstall_access_check_for_tests();
    platform::desktop::uninstall_for_tests();
    platform::system::uninstall_for_tests();
  }

  void make_window(const std::string& label) {
    loop.on_loop([&] {
      platform::shell::WindowSpec window_spec;
      window_spec.label = label;
      window_spec.url = label + ".html";
      ASSERT_TRUE(loop.shell().create_window(window_spec).ok());
    });
  }

  Answer call(const std::string& window, const std::string& name, platform::shell::Payload payload) {
    auto answer = loop.shell().invoke(window, name, std::move(payload));
    return testkit::wait_answer(answer);
  }
};

TEST_F(ProgramCommands, OnlyTheListedRowsAreUnwired) {
  make_window("page");
  loop.shell().set_command_handler(
      vorsel::dispatch::make_command_handler(loop.shell(), runtime, vorsel::dispatch::program_services()));
  const auto channel = loop.shell().open_channel("page");
  // The shortcuts answer once start-up has registered them; finishing
  // setup reads the start's permission latch, which set-up registers.
  loop.on_loop([&] { recorder::tray::register_shortcuts(recorder::dispatch::AppHandle{&loop.shell()}); });
  recorder::session::register_readiness_latch();
  // Restarting and quitting end the loop, so those rows go last.
  auto rows = every_row();
  std::stable_partition(rows.begin(), rows.end(), [](const CommandInfo* row) {
    return row->name() != "restart_app" && row->name() != "quit_app";
  });
  for (const auto* row : rows) {
    const std::string name(row->name());
    SCOPED_TRACE(name);
    platform::shell::Payload payload = json::Value::object();
    for (const auto& p : row->params()) {
      if (p.type == "bytes") {
        payload = platform::shell::Bytes{1, 2, 3};
      } else {
        std::get<json::Value>(payload)[std::string(p.key)] = p.type == "channel" ? json::Value(channel) : p.sample;
      }
    }
    Answer a = call("page", name, std::move(payload));
    const auto* text = std::get_if<json::Value>(&a.body);
    const bool unwired = !a.ok && text && *text == recorder::dispatch::unwired_sentence(name);
    EXPECT_EQ(unwired, kUnwired.count(name) == 1) << (text ? text->dump() : "<bytes>");
    // The test's system has no service discovery: the search finds nothing
    // and says so with an empty list, never a refusal.
    if (name == "find_servers") {
      EXPECT_TRUE(a.ok);
      EXPECT_EQ(platform::shell::payload_json_text(a.body).value_or(""), "[]");
    }
    // A wired row's sample arguments are well-formed: nothing is refused for them.
    if (!unwired && text && text->is_string()) {
      EXPECT_EQ(text->get<std::string>().rfind("invalid args", 0), std::string::npos);
    }
  }
  recorder::dispatch::flags::capturing = false;
}

TEST_F(ProgramCommands, TheStartUpWiringChecksAccessThenDispatches) {
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  platform::shell::uninstall_access_check_for_tests();
  ASSERT_TRUE(vorsel::prepare_shell(loop.shell(), context).ok());
  loop.on_loop([&] { vorsel::create_start_windows(loop.shell(), context); });
  loop.shell().set_command_handler(
      vorsel::dispatch::make_command_handler(loop.shell(), runtime, vorsel::dispatch::program_services()));

  Answer state = call("settings", "permission_state", json::Value::object());
  EXPECT_TRUE(state.ok);
  EXPECT_EQ(platform::shell::payload_json_text(state.body).value_or(""),
            R"({"screen_recording":true,"accessibility":true})");

  Answer refused = call("main", "start_session", json::Value::object());
  EXPECT_FALSE(refused.ok);
  const auto refusal = std::get<json::Value>(refused.body).get<std::string>();
  EXPECT_NE(refusal.find("start_session"), std::string::npos) << refusal;
  EXPECT_NE(refusal, recorder::dispatch::unwired_sentence("start_session"));

  // The crash-report switch reads through its owner now.
  Answer reports = call("settings", "crash_reports", json::Value::object());
  EXPECT_TRUE(reports.ok);
  EXPECT_TRUE(platform::shell::payload_json_text(reports.body).value_or("") == "true" ||
              platform::shell::payload_json_text(reports.body).value_or("") == "false");
}

}  // namespace wiring_test

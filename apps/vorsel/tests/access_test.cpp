// The permission manifest, the resolved access table and the check in
// front of every page call.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "platform/shell/access.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/app.hpp"

namespace access_test {

const vorsel::Access& access() {
  static const vorsel::Access a = vorsel::build_access();
  return a;
}

bool is_shell_operation(const std::string& name) { return name.find('.') != std::string::npos; }

TEST(Manifest, DeclaresAnAllowAndADenyPermissionForEachListedCommand) {
  auto commands = vorsel::listed_commands();
  EXPECT_EQ(commands.size(), 159u);
  const auto& app = access().catalogue.at(std::string(vorsel::kAppAclKey));
  EXPECT_EQ(app.permissions.size(), 318u);
  EXPECT_FALSE(app.default_permission);
  std::regex command_name("[a-z]+(_[a-z]+)*");
  for (const auto& c : commands) {
    ASSERT_TRUE(std::regex_match(c.name, command_name)) << c.name;
    std::string hyphenated = std::regex_replace(c.name, std::regex("_"), "-");
    const auto& allow = app.permissions.at("allow-" + hyphenated);
    const auto& deny = app.permissions.at("deny-" + hyphenated);
    EXPECT_EQ(allow.identifier, "allow-" + hyphenated);
    EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{c.name});
    EXPECT_TRUE(allow.commands_denied.empty());
    EXPECT_EQ(deny.commands_denied, std::vector<std::string>{c.name});
    EXPECT_TRUE(deny.commands_allowed.empty());
  }
  EXPECT_EQ(vorsel::allow_identifier("add_text_step"), "allow-add-text-step");
  EXPECT_EQ(vorsel::deny_identifier("open_privacy_pane"), "deny-open-privacy-pane");
  for (const auto& [key, manifest] : access().catalogue) {
    for (const auto& [id, p] : manifest.permissions) {
      EXPECT_FALSE(p.description || p.scope_allowed || p.scope_denied || p.platforms || p.version) << key << " " << id;
    }
  }
  EXPECT_EQ(access().catalogue.begin()->first, vorsel::kAppAclKey);
  EXPECT_TRUE(access().has_app_manifest);
}

TEST(AccessTable, ResolvesToTheGrantedWindowsOfEachCommand) {
  const auto& table = access().allowed;
  EXPECT_TRUE(access().denied.empty());
  std::map<std::string, int> per_window;
  std::set<std::string> shared;
  std::size_t program_rows = 0;
  for (const auto& [name, row] : table) {
    ASSERT_FALSE(row.empty()) << name;
    if (is_shell_operation(name)) continue;
    ++program_rows;
    std::set<std::string> windows;
    for (const auto& g : row) {
      EXPECT_EQ(g.windows.size(), 1u) << name;
      EXPECT_TRUE(g.webviews.empty()) << name;
      EXPECT_TRUE(windows.insert(g.windows[0]).second) << name << " names a window twice";
      ++per_window[g.windows[0]];
    }
    if (windows.size() > 1) shared.insert(name);
  }
  EXPECT_EQ(program_rows, 156u);
  EXPECT_EQ(per_window, (std::map<std::string, int>{{"settings", 63}, {"main", 37}, {"library", 33}, {"home", 26},
                                                    {"overlay", 7}, {"setup", 7}, {"flyout", 5}, {"viewer", 5},
                                                    {"run-card", 3}, {"update", 3}, {"pane-card", 1}}));
  EXPECT_EQ(shared, (std::set<std::string>{"capture_readiness", "open_privacy_pane", "restart_app", "permission_state",
                                           "reset_and_retry", "set_app_appearance", "update_state", "tray_shown", "settings_unreadable", "libraries_view",
                                           "library_server", "library_guides", "open_guide", "open_library",
                                           "open_settings", "open_setup", "run_guide", "open_review", "session_state",
                                           "session_steps", "stop_session", "discard_session"}));
  for (const char* ungranted : {"fit_home", "start_run", "step_probe"}) EXPECT_FALSE(table.count(ungranted));

  // The grants of a shared row come in the order of their sets.
  auto windows_of = [&](const char* name) {
    std::vector<std::string> out;
    for (const auto& g : table.at(name)) out.push_back(g.windows[0]);
    return out;
  };
  EXPECT_EQ(windows_of("session_state"), (std::vector<std::string>{"flyout", "home", "main", "overlay"}));
  EXPECT_EQ(windows_of("libraries_view"), (std::vector<std::string>{"library", "main", "settings"}));

  // Ten shell operations are granted; the set shared by settings and setup
  // is the only way setup reaches any of them.
  std::size_t shell_rows = 0;
  for (const auto& [name, row] : table) {
    if (!is_shell_operation(name)) continue;
    ++shell_rows;
    for (const auto& g : row) {
      bool names_setup = std::find(g.windows.begin(), g.windows.end(), "setup") != g.windows.end();
      if (names_setup) {
        EXPECT_EQ(g.windows, (std::vector<std::string>{"settings", "setup"})) << name;
      }
    }
  }
  EXPECT_EQ(shell_rows, 10u);
}

// The grant sets: one per window and the one settings and setup share.
TEST(AccessTable, HasTwelveGrantSets) {
  std::vector<std::string> ids;
  for (const auto& s : access().grant_sets) ids.push_back(s.identifier);
  EXPECT_EQ(ids, (std::vector<std::string>{"flyout", "home", "library", "main", "overlay", "pane-card", "run-card",
                                           "settings", "settings+setup", "setup", "update", "viewer"}));
  for (const auto& s : access().grant_sets) {
    if (s.identifier != "setup") continue;
    for (const auto& p : s.permissions) EXPECT_EQ(p.find(':'), std::string::npos) << p;
  }
}

// The command list is the one file native and page tests read.
TEST(CommandList, IsTheFileInTheRepository) {
  std::ifstream in(VORSEL_COMMAND_LIST);
  json::Value list = json::Value::parse(in);
  EXPECT_EQ(list["commands"].size(), vorsel::listed_commands().size());
}

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::shell::uninstall_access_check_for_tests();
    ASSERT_TRUE(platform::shell::install_access_check(
        std::make_shared<vorsel::AccessCheck>(access().allowed, access().denied)));
    shell().set_command_handler([this](platform::shell::Invoke call, platform::shell::Responder r) {
      reached.push_back(call.command + "@" + call.window);
      r.resolve(json::Value("ran"));
    });
    for (const char* w : {"main", "settings", "setup", "update", "library", "viewer", "home", "overlay", "flyout",
                          "pane-card", "run-card", "Home", "homes", "other"}) {
      platform::shell::WindowSpec window_spec;
      window_spec.label = w;
      window_spec.url = "index.html";
      ASSERT_TRUE(shell().create_window(window_spec));
    }
  }
  void TearDown() override { platform::shell::uninstall_access_check_for_tests(); }
  platform::shell::HeadlessShell& shell() { return loop.shell(); }

  // "ran" when the call reached the program, else the refusal text.
  std::string call(const std::string& window, const std::string& command, const std::string& origin = "") {
    auto future = shell().invoke_from(origin, window, command);
    auto answer = testkit::wait_answer(future);
    return std::get<json::Value>(answer.body).get<std::string>();
  }

  testkit::LoopThread loop;
  std::vector<std::string> reached;
};

TEST_F(Check, LetsThroughOnlyTheGrantedWindows) {
  struct Case {
    const char* window;
    const char* command;
    bool passes;
  };
  const Case cases[] = {
      {"home", "start_session", true},         {"main", "start_session", false},
      {"settings", "start_session", false},    {"setup", "finish_setup", true},
      {"settings", "finish_setup", false},     {"home", "capture_readiness", true},
      {"settings", "capture_readiness", true}, {"setup", "capture_readiness", true},
      {"main", "capture_readiness", false},    {"setup", "restart_app", true},
      {"library", "open_privacy_pane", false}, {"update", "update_state", true},
      {"update", "install_update", true},      {"update", "check_for_updates", false},
      {"settings", "check_for_updates", true}, {"run-card", "run_press", true},
      {"run-card", "run_card", true},          {"home", "run_hit_areas", false},
      {"home", "fit_home", false},             {"main", "start_run", false},
      {"run-card", "step_probe", false},       {"Home", "start_session", false},
      {"homes", "start_session", false},       {"other", "session_state", false},
      {"home", "start_sesion", false},         {"home", "Start_session", false},
      {"pane-card", "return_from_pane", true},
      // The shell's own operations.
      {"overlay", "event.listen", true},       {"setup", "event.unlisten", true},
      {"main", "window.startDrag", true},      {"home", "window.startDrag", false},
      {"overlay", "window.setTitle", false},   {"run-card", "window.toggleMaximize", false},
      {"update", "window.toggleMaximize", true}, {"update", "window.setTitle", false},
      {"setup", "window.setTitle", true},      {"setup", "app.name", true},
      {"setup", "app.version", true},          {"main", "app.name", false},
      {"settings", "autostart.enable", true},  {"setup", "autostart.enable", false},
      {"setup", "autostart.isEnabled", false}, {"settings", "autostart.isEnabled", true},
  };
  for (const auto& c : cases) {
    reached.clear();
    std::string answer = call(c.window, c.command);
    if (c.passes) {
      EXPECT_EQ(answer, "ran") << c.command << " from " << c.window;
      EXPECT_EQ(reached, std::vector<std::string>{std::string(c.command) + "@" + c.window});
    } else {
      EXPECT_EQ(answer, std::string("Command ") + c.command + " not allowed by ACL") << c.command << " from " << c.window;
      EXPECT_TRUE(reached.empty()) << c.command << " reached the program from " << c.window;
    }
  }
}

TEST_F(Check, RefusesWhatNoPageMayCall) {
  for (const char* window : {"main", "settings", "setup", "update", "library", "viewer", "home", "overlay", "flyout",
                             "pane-card", "run-card"}) {
    for (const char* op : {"event.emit", "updater.check", "updater.install", "shortcut.register", "dialog.open",
                           "dialog.save", "opener.openUrl", "opener.openPath"}) {
      EXPECT_EQ(call(window, op), std::string("Command ") + op + " not allowed by ACL") << op << " from " << window;
    }
  }
  EXPECT_TRUE(reached.empty());
}

TEST_F(Check, RefusesEveryPageNotServedFromTheStoredPages) {
  EXPECT_EQ(call("home", "start_session", "qmapp://localhost/home.html"), "ran");
  EXPECT_EQ(call("home", "start_session", "http://qmapp.localhost/home.html"), "ran");
  for (const char* origin : {"https://example.com/home.html", "http://qmapp.localhost.example.com/home.html",
                             "http://localhost:5175/home.html", "http://evil.qmapp.localhost/home.html",
                             "http://qmapp.localhost:8080/home.html", "qmframe://localhost/home.html",
                             "file:///home.html", "about:blank"}) {
    EXPECT_EQ(call("home", "start_session", origin), "Command start_session not allowed by ACL") << origin;
  }
  EXPECT_EQ(reached.size(), 2u);
}

}  // namespace access_test

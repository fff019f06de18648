// The library server an organisation names in the machine policy file, in
// the real program from its start-up (e2e/run --secrets: the keyring of
// the session bus) with the stand-in library server on loopback TLS: with
// an enrollment code the program pairs by itself and Settings shows the
// pairing as the organisation's, without Leave; without one Settings shows
// the digits the administrator compares until the stand-in lets the device
// in. Without a policy, an invitation shows the stand-in's code with a join
// link, and leaving tells the server and forgets the pairing here. Each run
// is a process of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "json/parse.hpp"
#include "libclient/address.hpp"
#include "libclient/codes.hpp"
#include "platform/system/system.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "script.hpp"
#include "server_steps.hpp"
#include "settings_steps.hpp"
#include "stand_in.hpp"
#include "vorsel/app.hpp"
#include "vorsel/server/pairing.hpp"
#include "vorsel/settings_sections.hpp"
#include "x11_program.hpp"

namespace managed_join_e2e_test {

using namespace std::chrono_literals;
using json::Value;
using platform::shell::Shell;
using vorsel::e2e::click_tab;
using vorsel::e2e::parsed;
namespace fs = std::filesystem;

constexpr const char* kEnrollStep = "VORSEL_MANAGED_JOIN_ENROLL_RUN";
constexpr const char* kAskStep = "VORSEL_MANAGED_JOIN_ASK_RUN";
constexpr const char* kLeaveStep = "VORSEL_MANAGED_JOIN_LEAVE_RUN";
constexpr const char* kCode = "ABCDEFGHJKMN";

bool yes(const std::string& answer) { return answer == "true"; }
std::string text_of(const std::string& answer) {
  const Value value = parsed(answer);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path run_folder() { return fs::path(std::getenv("XDG_DATA_HOME")).parent_path(); }

// The policy file the program reads at start, and the stand-in's CA as the
// system's store.
void set_up_environment(const std::optional<Value>& policy) {
  const fs::path folder = run_folder();
  const fs::path file = folder / "policy.json";
  if (policy) std::ofstream(file) << policy->dump();
  ::setenv("QUELLMARK_POLICY_FILE", file.c_str(), 1);
  vorsel::e2e::trust_stand_in_ca(folder);
}

std::string grouped_pin() {
  return libclient::format_fingerprint_groups(standin::fingerprint_of(standin::Presented::a));
}

// The program from its start-up, with Settings brought up at its library
// section once the loop runs.
int run_program(vorsel::e2e::PageSteps& steps) {
  const std::string problem = vorsel::e2e::install_x11_program();
  EXPECT_EQ(problem, "");
  if (!problem.empty()) return 1;
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  steps.start(shell);
  return recorder::startup::run_app(std::move(description));
}

void open_settings(vorsel::e2e::PageSteps& steps) {
  steps.native("Settings is opened at its library section", [] {
    vorsel::settings_service().open_settings_at(recorder::dispatch::AppHandle{&platform::shell::get()}, "library");
    return true;
  });
  steps.in_page("the library section", "settings", click_tab("library"), yes);
}

constexpr const char* kPairedRow = R"JS(
  const l = document.querySelector('.qm-server__label');
  if (!l || document.querySelector('[data-managed]')) return '';
  const managed = document.querySelector('[data-note=managed]');
  const buttons = [...document.querySelectorAll('button')].map((b) => b.textContent);
  return JSON.stringify({ label: l.textContent, managed: managed ? managed.textContent : null, leave: buttons.includes('Leave') });
)JS";

constexpr const char* kManagedLine = R"JS(
  const line = document.querySelector('[data-managed]');
  return line ? line.dataset.managed + ': ' + line.textContent : '';
)JS";

TEST(ManagedJoinEndToEnd, EnrollRun) {
  if (!std::getenv(kEnrollStep)) GTEST_SKIP() << "a step of ManagedJoinEndToEnd.PairsByItselfWithThePolicysCode";
  standin::LibraryServer server;
  server.set_server_name("Lab");
  server.add_invitation(kCode);
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  set_up_environment(Value{{"LibraryAddress", address}, {"LibraryEnrollmentCode", "abcd-efgh-jkmn"},
                           {"LibraryFingerprint", grouped_pin()}});

  std::string row;
  vorsel::e2e::PageSteps steps(90s);
  steps.native("the program has paired by itself", [] {
    auto file = vorsel::server::library_server_file_path();
    return file && fs::exists(*file);
  });
  open_settings(steps);
  steps.in_page("the server row", "settings", kPairedRow, [&](const std::string& a) {
    row = text_of(a);
    return !row.empty() && parsed(row).value("managed", Value()).is_string();
  });
  ASSERT_EQ(run_program(steps), 0) << steps.failed;

  const Value shown = parsed(row);
  EXPECT_EQ(shown["label"], "Lab");
  EXPECT_EQ(shown["managed"], "Your organisation manages this server.");
  EXPECT_EQ(shown["leave"], false);
  // Once paired, the server watcher checks in and lists the guides.
  const auto requests = server.wait_requests(2);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/v1/invitations/proof");
  EXPECT_EQ(requests[1].target, "/v1/pair");
  const Value record = Value::parse(read_file(*vorsel::server::library_server_file_path()));
  EXPECT_EQ(record["address"], address);
  EXPECT_EQ(record["managed"], true);
  EXPECT_EQ(record["trust"], "pinned");
  EXPECT_EQ(record["fingerprint"], grouped_pin());
  const auto token = vorsel::e2e::stored_server_token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(server.knows_token(*token));
  (void)platform::system::get().delete_secret(std::string(vorsel::kIdentifier), "library-server");
}

TEST(ManagedJoinEndToEnd, AskRun) {
  if (!std::getenv(kAskStep)) GTEST_SKIP() << "a step of ManagedJoinEndToEnd.WaitsForTheAdministratorWithoutACode";
  standin::LibraryServer server;
  server.set_server_name("Lab");
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  set_up_environment(Value{{"LibraryAddress", address}});

  std::string waiting, expected, row;
  vorsel::e2e::PageSteps steps(90s);
  open_settings(steps);
  steps.in_page("the managed row waits for approval", "settings", kManagedLine, [&](const std::string& a) {
    waiting = text_of(a);
    return waiting.starts_with("waiting: ");
  });
  steps.native("the admin compares and lets in", [&] {
    auto code = vorsel::e2e::admin_confirmation_code(server);
    if (!code) return false;
    expected = libclient::group_confirmation_code(*code);
    server.let_in(server.joins()[0].request, "Desk 9");
    return true;
  });
  steps.in_page("the server row", "settings", kPairedRow, [&](const std::string& a) {
    row = text_of(a);
    return !row.empty();
  });
  ASSERT_EQ(run_program(steps), 0) << steps.failed;

  EXPECT_EQ(waiting, "waiting: Waiting for approval. The admin page shows code " + expected + ".");
  EXPECT_EQ(parsed(row)["label"], "Lab");
  EXPECT_EQ(parsed(row)["managed"], "Your organisation manages this server.");
  const Value record = Value::parse(read_file(*vorsel::server::library_server_file_path()));
  EXPECT_EQ(record["address"], address);
  EXPECT_EQ(record["device"], "Desk 9");
  EXPECT_EQ(record["managed"], true);
  const auto token = vorsel::e2e::stored_server_token();
  ASSERT_TRUE(token);
  EXPECT_TRUE(server.knows_token(*token));
  (void)platform::system::get().delete_secret(std::string(vorsel::kIdentifier), "library-server");
}

constexpr const char* kPressInvite = R"JS(
  const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Invite…');
  if (!b) return false;
  b.click();
  return true;
)JS";

constexpr const char* kInvitation = R"JS(
  const code = document.querySelector('[data-copy=code] .qm-server__copy-text');
  const link = document.querySelector('[data-copy=link] .qm-server__copy-text');
  return code && link ? JSON.stringify({ code: code.textContent, link: link.textContent }) : '';
)JS";

constexpr const char* kBack = R"JS(
  const b = document.querySelector('#server-invite button');
  if (!b) return false;
  b.click();
  return true;
)JS";

constexpr const char* kLeave = R"JS(
  const dialog = document.querySelector('[role=dialog]');
  if (!dialog) {
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent === 'Leave');
    if (b) b.click();
    return false;
  }
  const confirm = [...dialog.querySelectorAll('button')].find((x) => x.textContent === 'Leave server');
  if (!confirm) return false;
  confirm.click();
  return true;
)JS";

constexpr const char* kNotPaired = R"JS(
  return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Join…') &&
    !document.querySelector('[role=dialog]');
)JS";

TEST(ManagedJoinEndToEnd, LeaveRun) {
  if (!std::getenv(kLeaveStep)) GTEST_SKIP() << "a step of ManagedJoinEndToEnd.InvitesAndLeaves";
  standin::LibraryServer server;
  server.set_server_name("Lab");
  server.set_next_invitation("pqrs-tvwx-yz23");
  set_up_environment(std::nullopt);
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  const std::string token = server.add_device("Desk 4");
  vorsel::server::Pairing pairing;
  pairing.address = server.address();
  pairing.token = token;
  pairing.server_name = "Lab";
  pairing.device_name = "Desk 4";
  pairing.fingerprint = standin::fingerprint_of(standin::Presented::a);
  ASSERT_TRUE(vorsel::server::save_pairing({}, pairing, "Desk 4", false));
  const fs::path folder = *vorsel::server::server_library_folder();
  fs::create_directories(folder);
  platform::system::uninstall_for_tests();

  std::string invitation;
  vorsel::e2e::PageSteps steps(90s);
  open_settings(steps);
  steps.in_page("Invite… is pressed", "settings", kPressInvite, yes);
  steps.in_page("the invitation", "settings", kInvitation, [&](const std::string& a) {
    invitation = text_of(a);
    return !invitation.empty();
  });
  steps.in_page("back to the section", "settings", kBack, yes);
  steps.in_page("Leave server is confirmed", "settings", kLeave, yes);
  steps.in_page("the section offers Join… again", "settings", kNotPaired, yes);
  ASSERT_EQ(run_program(steps), 0) << steps.failed;

  const Value shown = parsed(invitation);
  EXPECT_EQ(shown["code"], "PQRS-TVWX-YZ23");
  auto link = libclient::parse_join_link(shown["link"].get<std::string>());
  ASSERT_TRUE(link);
  EXPECT_EQ(libclient::format_server_address(link->address), "127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(link->code);
  EXPECT_EQ(libclient::format_invitation_code(*link->code), "PQRS-TVWX-YZ23");

  bool told = false;
  for (const auto& request : server.requests()) told = told || (request.method == "DELETE" && request.target == "/v1/device");
  EXPECT_TRUE(told);
  EXPECT_FALSE(server.knows_token(token));
  EXPECT_FALSE(fs::exists(*vorsel::server::library_server_file_path()));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(vorsel::e2e::stored_server_token());
}

TEST(ManagedJoinEndToEnd, PairsByItselfWithThePolicysCode) {
  if (std::getenv(kEnrollStep) || std::getenv(kAskStep) || std::getenv(kLeaveStep)) GTEST_SKIP();
  if (!std::getenv("VORSEL_E2E_SECRETS")) GTEST_SKIP() << "needs e2e/run --secrets";
  EXPECT_EQ(vorsel::e2e::run_settings_in_own_process("ManagedJoinEndToEnd.EnrollRun", kEnrollStep,
                                                     R"({"language":"en"})"),
            0);
}

TEST(ManagedJoinEndToEnd, WaitsForTheAdministratorWithoutACode) {
  if (std::getenv(kEnrollStep) || std::getenv(kAskStep) || std::getenv(kLeaveStep)) GTEST_SKIP();
  if (!std::getenv("VORSEL_E2E_SECRETS")) GTEST_SKIP() << "needs e2e/run --secrets";
  EXPECT_EQ(
      vorsel::e2e::run_settings_in_own_process("ManagedJoinEndToEnd.AskRun", kAskStep, R"({"language":"en"})"), 0);
}

TEST(ManagedJoinEndToEnd, InvitesAndLeaves) {
  if (std::getenv(kEnrollStep) || std::getenv(kAskStep) || std::getenv(kLeaveStep)) GTEST_SKIP();
  if (!std::getenv("VORSEL_E2E_SECRETS")) GTEST_SKIP() << "needs e2e/run --secrets";
  EXPECT_EQ(
      vorsel::e2e::run_settings_in_own_process("ManagedJoinEndToEnd.LeaveRun", kLeaveStep, R"({"language":"en"})"),
      0);
}

}  // namespace managed_join_e2e_test

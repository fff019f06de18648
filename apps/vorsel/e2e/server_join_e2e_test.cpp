// Settings › Library › server in the program's own shell over the real
// library-server connection, the secret service of the session bus
// (e2e/run --secrets) and the stand-in library server on loopback TLS:
// joining with a code (a code the server does not know first), and asking
// to join while the stand-in's administrator compares the digits and lets
// the device in. Each run is a process of its own, as a shell, its
// language and its access check are settled once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "libclient/codes.hpp"
#include "platform/system/system.hpp"
#include "script.hpp"
#include "server_steps.hpp"
#include "settings_steps.hpp"
#include "stand_in.hpp"
#include "vorsel/app.hpp"
#include "vorsel/server/pairing.hpp"
#include "vorsel/settings_sections.hpp"

namespace server_join_e2e_test {

using namespace std::chrono_literals;
using namespace platform::shell;
using json::Value;
using vorsel::e2e::click_tab;
using vorsel::e2e::fill_join_form;
using vorsel::e2e::kOpenJoin;
using vorsel::e2e::kPairedLabel;
using vorsel::e2e::parsed;
using vorsel::e2e::submit_join;

constexpr const char* kCodeStep = "VORSEL_SERVER_JOIN_CODE_RUN";
constexpr const char* kAskStep = "VORSEL_SERVER_JOIN_ASK_RUN";
constexpr const char* kCode = "ABCD-EFGH-JKMN";

bool yes(const std::string& answer) { return answer == "true"; }

constexpr const char* kProblem = R"JS(
  const p = document.querySelector('.qm-server__problem');
  const b = document.getElementById('server-join-submit');
  return p && b && !b.disabled ? p.textContent : '';
)JS";

constexpr const char* kWaitingDigits = R"JS(
  const c = document.querySelector('[data-waiting] [data-code]');
  return c ? c.textContent : '';
)JS";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string stored_token() { return vorsel::e2e::stored_server_token().value_or("<none>"); }

int run_settings(vorsel::e2e::PageSteps& script) {
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  const std::string problem = vorsel::e2e::start_program_windows(context);
  EXPECT_EQ(problem, "");
  if (!problem.empty()) return 1;
  Shell& shell = get();
  const recorder::dispatch::AppHandle app{&shell};
  return shell.run([&] {
    vorsel::create_start_windows(shell, context);
    vorsel::settings_service().open_settings_at(app, "library");
    script.start(shell);
  });
}

TEST(ServerJoinEndToEnd, CodeRun) {
  if (!std::getenv(kCodeStep)) GTEST_SKIP() << "a step of ServerJoinEndToEnd.JoinsWithACode";
  vorsel::e2e::set_up_server_environment();
  standin::LibraryServer server;
  server.set_server_name("Lab");
  server.add_invitation("ABCDEFGHJKMN");
  const std::string address = "127.0.0.1:" + std::to_string(server.port());

  std::string refused, label;
  std::size_t after_refusal = 0;
  vorsel::e2e::PageSteps script(90s);
  script.in_page("the library section", "settings", click_tab("library"), yes);
  script.in_page("the join panel", "settings", kOpenJoin, yes);
  script.in_page("a code the server does not know", "settings", fill_join_form(address, "Desk 4", "ZZZZ-ZZZZ-ZZZZ"), yes);
  script.in_page("joined", "settings", submit_join("join"), yes);
  script.in_page("refused", "settings", kProblem, [&](const std::string& a) {
    refused = parsed(a).is_string() ? parsed(a).get<std::string>() : "";
    return !refused.empty();
  });
  script.native("nothing after the proof", [&] {
    after_refusal = server.requests().size();
    return true;
  });
  script.in_page("the right code", "settings", fill_join_form(address, "Desk 4", kCode), yes);
  script.in_page("joined again", "settings", submit_join("join"), yes);
  script.in_page("the server row", "settings", kPairedLabel, [&](const std::string& a) {
    label = parsed(a).is_string() ? parsed(a).get<std::string>() : "";
    return !label.empty();
  });
  ASSERT_EQ(run_settings(script), 0) << script.failed;

  EXPECT_EQ(refused, "This code doesn’t work on this server. It may have expired or been used already.");
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(after_refusal, 1u);
  EXPECT_EQ(requests[0].target, "/v1/invitations/proof");
  EXPECT_EQ(requests[1].target, "/v1/invitations/proof");
  EXPECT_EQ(requests[2].target, "/v1/pair");
  EXPECT_EQ(label, "Lab");

  const auto file = vorsel::server::library_server_file_path();
  ASSERT_TRUE(file);
  const Value record = Value::parse(read_file(*file));
  EXPECT_EQ(record["address"], address);
  EXPECT_EQ(record["fingerprint"],
            libclient::format_fingerprint_groups(standin::fingerprint_of(standin::Presented::a)));
  EXPECT_EQ(record["trust"], "pinned");
  EXPECT_EQ(record["device"], "Desk 4");
  EXPECT_EQ(record["server"], "Lab");
  const std::string token = stored_token();
  EXPECT_TRUE(server.knows_token(token));
  EXPECT_EQ(read_file(*file).find(token), std::string::npos);
  (void)platform::system::get().delete_secret(std::string(vorsel::kIdentifier), "library-server");
}

TEST(ServerJoinEndToEnd, AskRun) {
  if (!std::getenv(kAskStep)) GTEST_SKIP() << "a step of ServerJoinEndToEnd.AsksToJoin";
  vorsel::e2e::set_up_server_environment();
  standin::LibraryServer server;
  server.set_server_name("Lab");
  const std::string address = "127.0.0.1:" + std::to_string(server.port());

  std::string digits, expected, label;
  vorsel::e2e::PageSteps script(90s);
  script.in_page("the library section", "settings", click_tab("library"), yes);
  script.in_page("the join panel", "settings", kOpenJoin, yes);
  script.in_page("no code", "settings", fill_join_form(address, "Desk 7", ""), yes);
  script.in_page("asked", "settings", submit_join("ask"), yes);
  script.in_page("the waiting screen", "settings", kWaitingDigits, [&](const std::string& a) {
    digits = parsed(a).is_string() ? parsed(a).get<std::string>() : "";
    return digits.size() == 6;
  });
  script.native("the admin compares and lets in", [&] {
    auto code = vorsel::e2e::admin_confirmation_code(server);
    if (!code) return false;
    expected = *code;
    server.let_in(server.joins()[0].request, "Desk 7");
    return true;
  });
  script.in_page("the server row", "settings", kPairedLabel, [&](const std::string& a) {
    label = parsed(a).is_string() ? parsed(a).get<std::string>() : "";
    return !label.empty();
  });
  ASSERT_EQ(run_settings(script), 0) << script.failed;

  EXPECT_EQ(digits, expected);
  EXPECT_EQ(label, "Lab");
  const auto file = vorsel::server::library_server_file_path();
  ASSERT_TRUE(file);
  const Value record = Value::parse(read_file(*file));
  EXPECT_EQ(record["address"], address);
  EXPECT_EQ(record["device"], "Desk 7");
  EXPECT_EQ(record["trust"], "pinned");
  EXPECT_TRUE(server.knows_token(stored_token()));
  (void)platform::system::get().delete_secret(std::string(vorsel::kIdentifier), "library-server");
}

TEST(ServerJoinEndToEnd, JoinsWithACode) {
  if (std::getenv(kCodeStep) || std::getenv(kAskStep)) GTEST_SKIP();
  if (!std::getenv("VORSEL_E2E_SECRETS")) GTEST_SKIP() << "needs e2e/run --secrets";
  EXPECT_EQ(vorsel::e2e::run_settings_in_own_process("ServerJoinEndToEnd.CodeRun", kCodeStep, R"({"language":"en"})"),
            0);
}

TEST(ServerJoinEndToEnd, AsksToJoin) {
  if (std::getenv(kCodeStep) || std::getenv(kAskStep)) GTEST_SKIP();
  if (!std::getenv("VORSEL_E2E_SECRETS")) GTEST_SKIP() << "needs e2e/run --secrets";
  EXPECT_EQ(vorsel::e2e::run_settings_in_own_process("ServerJoinEndToEnd.AskRun", kAskStep, R"({"language":"en"})"), 0);
}

}  // namespace server_join_e2e_test

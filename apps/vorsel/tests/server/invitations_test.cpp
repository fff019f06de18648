// Invitations and leaving against the stand-in library server over TLS on
// loopback, with the pairing stored in a temporary data folder and the
// memory credential store, on a fake process clock.

#include <gtest/gtest.h>

#include <future>

#include "json/print.hpp"
#include "libclient/address.hpp"
#include "platform/clock.hpp"
#include "platform/system/system.hpp"
#include "server_support.hpp"
#include "stand_in.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/server/managed.hpp"
#include "vorsel/server/policy.hpp"

namespace vorsel::server {
namespace invitations_test {

using namespace std::chrono_literals;
using standin::LibraryServer;
using standin::Presented;

using server_support::kTokenEntry;

class PairedDevice : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder data;
  platform::system::MemorySystem* system = nullptr;
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  LibraryServer server;
  std::string token;

  void SetUp() override {
    system = server_support::install_memory_system(data);
    platform::set_clock_for_tests(clock);
    server.set_server_name("Lab");
    token = server.add_device("Desk 4");
    server_support::open_settings_window(loop);
  }
  void TearDown() override {
    platform::set_clock_for_tests(nullptr);
    platform::system::uninstall_for_tests();
    reset_machine_policy_for_tests();
  }

  AppHandle app() { return AppHandle{&loop.shell()}; }
  std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }
  void pair(bool managed = false, std::optional<std::string> name = "Lab") {
    Pairing p;
    p.address = server.address();
    p.token = token;
    p.server_name = std::move(name);
    p.device_name = "Desk 4";
    p.fingerprint = standin::fingerprint_of(Presented::a);
    ASSERT_TRUE(save_pairing({}, p, "Desk 4", managed));
  }
  void set_policy_address(const std::optional<std::string>& text) {
    server_support::set_policy_value(*system, "LibraryAddress", text);
  }
  std::string invited() {
    auto answer = invite_server();
    return answer ? json::message_text(answer.value()) : std::string(name_of(answer.error()));
  }
  std::vector<std::string> events() { return server_support::settings_events(loop); }
  bool paired_here() {
    return load_paired_server().has_value() || system->secrets().count(kTokenEntry) == 1 ||
           std::filesystem::exists(*server_library_folder());
  }
};

// ------------------------------------------------------------ invitations

TEST_F(PairedDevice, AnInvitationShowsTheCodeInGroupsWithALinkThatReadsBack) {
  pair();
  server.set_next_invitation("PQRSTVWXYZ23");
  auto answer = invite_server();
  ASSERT_TRUE(answer) << name_of(answer.error());
  const auto& view = answer.value();
  auto link = libclient::parse_join_link(view["link"].get<std::string>());
  ASSERT_TRUE(link);
  EXPECT_EQ(libclient::format_server_address(link->address), address());
  ASSERT_TRUE(link->code);
  EXPECT_EQ(libclient::format_invitation_code(*link->code), "PQRS-TVWX-YZ23");
  EXPECT_EQ(json::message_text(view), R"({"code":"PQRS-TVWX-YZ23","link":)" + view["link"].dump() +
                                          R"(,"server":"Lab","address":")" + address() + R"(","hours":24})");
  // Nothing stored, nothing announced.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(load_paired_server()->guides.size(), 0u);
}

struct AnswerCase {
  std::string description;
  int status;
  std::string body;
  std::string shown;  // the code shown, or the refusal
};

class InvitationCodes : public PairedDevice, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(InvitationCodes, GiveTheCodeOrTheirRefusal) {
  const auto& c = GetParam();
  pair();
  server.script_next("POST", "/v1/invitations", standin::answer(c.status, {}, c.body));
  auto answer = invite_server();
  if (!answer) {
    EXPECT_EQ(name_of(answer.error()), c.shown);
    return;
  }
  EXPECT_EQ(answer.value()["code"], c.shown);
  EXPECT_EQ(answer.value()["hours"], 24);
}

INSTANTIATE_TEST_SUITE_P(
    PairedDevice, InvitationCodes,
    ::testing::Values(
        AnswerCase{"a lower-case code with hyphens", 201, R"({"code":"abcd-efgh-jkmn","expiresIn":3600})",
                   "ABCD-EFGH-JKMN"},
        AnswerCase{"an expiry of one second", 201, R"({"code":"ABCDEFGHJKMN","expiresIn":1})", "ABCD-EFGH-JKMN"},
        AnswerCase{"an expiry of a week", 201, R"({"code":"ABCDEFGHJKMN","expiresIn":604800})", "ABCD-EFGH-JKMN"},
        AnswerCase{"a code that does not parse", 201, R"({"code":"ABCD-EFGH-JKM0","expiresIn":3600})", "failed"},
        AnswerCase{"no expiry", 201, R"({"code":"ABCDEFGHJKMN"})", "failed"},
        AnswerCase{"answered 200", 200, R"({"code":"ABCDEFGHJKMN","expiresIn":3600})", "failed"},
        AnswerCase{"an answer over 4096 bytes", 201,
                   R"({"code":"ABCDEFGHJKMN","expiresIn":3600})" + std::string(4'100, ' '), "failed"},
        AnswerCase{"a revoked device", 401, R"({"code":"unauthorized"})", "unpaired"}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

TEST_F(PairedDevice, AnInvitationIsRefusedByWhatStandsInTheWay) {
  EXPECT_EQ(invited(), "notPaired");
  pair(false, std::nullopt);
  EXPECT_EQ(invite_server().value()["server"], nullptr);

  // A pinned pairing whose server now shows another key.
  server.present(Presented::b);
  EXPECT_EQ(invited(), "failed");
  server.present(Presented::a);
  server.answer_with_junk();
  EXPECT_EQ(invited(), "unreachable");
  server.serve_tls();

  // No client can be built: the token entry went, or the address no longer parses.
  ASSERT_TRUE(system->delete_secret(kTokenEntry.first, kTokenEntry.second).ok());
  EXPECT_EQ(invited(), "notPaired");
  pair();
  auto stored = *load_paired_server();
  stored.address = "no such:address";
  ASSERT_TRUE(save_paired_server(stored));
  EXPECT_EQ(invited(), "notPaired");
}

// ---------------------------------------------------------------- leaving

TEST_F(PairedDevice, LeavingTellsTheServerAndForgetsEverythingHere) {
  pair();
  unpair_server(app());
  (void)server.wait_requests(1);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method + " " + server.requests()[0].target, "DELETE /v1/device");
  EXPECT_FALSE(server.knows_token(token));
  EXPECT_FALSE(paired_here());
  EXPECT_EQ(events(), (std::vector<std::string>{"library://server", "library://changed"}));
}

TEST_F(PairedDevice, LeavingASilentServerGivesUpAfterFiveSeconds) {
  pair();
  server.script_next("DELETE", "/v1/device", standin::silence(60s));
  auto left = std::async(std::launch::async, [&] { unpair_server(app()); });
  ASSERT_TRUE(testkit::wait_until([&] { return server.connections() == 1; }));
  clock->advance(4s);
  EXPECT_EQ(left.wait_for(300ms), std::future_status::timeout);
  clock->advance(1s);
  ASSERT_EQ(left.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(paired_here());
}

TEST_F(PairedDevice, AManagedPairingStaysWhileThePolicyNamesAServer) {
  pair(true);
  set_policy_address("elsewhere.example:7443");
  unpair_server(app());
  EXPECT_TRUE(load_paired_server());
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(server.requests().empty());

  set_policy_address(std::nullopt);
  unpair_server(app());
  EXPECT_FALSE(paired_here());
  EXPECT_FALSE(server.knows_token(token));
}

TEST_F(PairedDevice, LeavingWithoutAPairingStillAnnouncesIt) {
  unpair_server(app());
  EXPECT_EQ(events(), (std::vector<std::string>{"library://server", "library://changed"}));
  EXPECT_EQ(server.connections(), 0u);
}

}  // namespace invitations_test
}  // namespace vorsel::server

// Joining against the stand-in library server over TLS on loopback: by
// invitation and by asking, with the refusals each flow maps, the policy's
// pin, and the waits on the process clock.

#include "vorsel/server/joining.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "json/print.hpp"
#include "libclient/tls.hpp"
#include "platform/clock.hpp"
#include "platform/system/system.hpp"
#include "server_support.hpp"
#include "stand_in.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/server/policy.hpp"

namespace vorsel::server {
namespace joining_test {

using namespace std::chrono_literals;
using standin::LibraryServer;
using standin::Presented;

using server_support::kTokenEntry;
const std::string kCode = "ABCDEFGHJKMN";

class Joining : public ::testing::Test {
 protected:
  testkit::TempFolder data;
  platform::system::MemorySystem* system = nullptr;
  LibraryServer server;

  void SetUp() override {
    system = server_support::install_memory_system(data);
    cancel_pending_join();
    server.set_server_name("Lab");
    server.add_invitation(kCode);
  }
  void TearDown() override {
    cancel_pending_join();
    platform::set_clock_for_tests(nullptr);
    libclient::set_system_roots_for_tests(std::nullopt);
    platform::system::uninstall_for_tests();
    reset_machine_policy_for_tests();
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }
  void set_policy(const std::string& policy_address, std::optional<Presented> pin) {
    auto key = std::string(platform::system::kPolicyKey);
    system->values[{platform::system::Hive::local_machine, key, "LibraryAddress"}] =
        platform::system::text_value(policy_address);
    const std::tuple<platform::system::Hive, std::string, std::string> pin_value{
        platform::system::Hive::local_machine, key, "LibraryFingerprint"};
    if (pin) {
      system->values[pin_value] =
          platform::system::text_value(libclient::format_fingerprint_groups(standin::fingerprint_of(*pin)));
    } else {
      system->values.erase(pin_value);
    }
    reset_machine_policy_for_tests();
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  template <class T, class E>
  static std::string outcome(const Outcome<T, E>& o) {
    return o ? "ok" : std::string(name_of(o.error()));
  }
  std::string join(const std::string& device = "Desk 4", std::string code = kCode) {
    return outcome(join_by_invitation({}, address(), code, device));
  }
  std::string ask(const std::string& device = "Desk 4") { return outcome(ask_to_join(address(), device)); }
  std::string last_join_request() const { return server.joins().back().request; }
};

// ------------------------------------------------------------ invitation

TEST_F(Joining, ByInvitationStoresThePinnedPairingAfterTheProof) {
  auto view = join_by_invitation({}, "  " + address() + " ", "abcd efgh-jkmn", "  Desk 4 ");
  ASSERT_TRUE(view) << outcome(view);
  EXPECT_EQ(json::message_text(view.value()),
            R"({"name":"Lab","address":")" + address() +
                R"(","device":"Desk 4","reach":"unknown","waiting":[],"keptHere":[],"managed":false})");
  auto stored = load_paired_server();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->fingerprint, libclient::format_fingerprint_groups(standin::fingerprint_of(Presented::a)));
  EXPECT_EQ(stored->trust, TrustKind::pinned);
  EXPECT_TRUE(server.knows_token(system->secrets().at(kTokenEntry)));
  (void)server.wait_requests(2);
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v1/invitations/proof", "POST /v1/pair"}));
  // Three connections; the code itself goes only to /v1/pair.
  EXPECT_EQ(server.connections(), 3u);
  EXPECT_EQ(server.requests()[0].body.find(kCode), std::string::npos);
}

TEST_F(Joining, ByInvitationTrustsTheSystemWhenItAcceptsTheChain) {
  standin::Certificates::shared().ca.write_pem(data.path() / "ca.pem");
  libclient::set_system_roots_for_tests(data.path() / "ca.pem");
  server.present(Presented::ca_leaf);
  ASSERT_EQ(join(), "ok");
  EXPECT_EQ(load_paired_server()->trust, TrustKind::system);
}

struct RefusalCase {
  std::string description;
  std::string address;  // "" for the stand-in's
  std::string code;
  std::string device;
  std::string refusal;
};

class InvitationInput : public Joining, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(InvitationInput, IsCheckedInOrderBeforeAnythingIsSent) {
  const auto& c = GetParam();
  auto refused = join_by_invitation({}, c.address.empty() ? address() : c.address, c.code, c.device);
  EXPECT_EQ(outcome(refused), c.refusal);
  EXPECT_EQ(server.connections(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Joining, InvitationInput,
    ::testing::Values(RefusalCase{"a bad address comes first", "no such:address", "bad", "", "badAddress"},
                      RefusalCase{"a bad code before a bad name", "", "bad", "", "badCode"},
                      RefusalCase{"a blank name", "", kCode, "  ", "badName"},
                      RefusalCase{"a name of 65 characters", "", kCode, std::string(65, 'n'), "badName"},
                      RefusalCase{"a name with a control character", "", kCode, "Desk\x07", "badName"}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

struct ServerCase {
  std::string description;
  std::string method;
  std::string target;
  standin::Script script;
  std::string refusal;
};

std::string error_body(const std::string& code) { return R"({"code":")" + code + R"("})"; }
std::string pair_body(const std::string& token, const std::string& name = "Lab") {
  return R"({"token":")" + token + R"(","serverName":")" + name + R"("})";
}

class InvitationAnswers : public Joining, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(InvitationAnswers, MapToTheirRefusals) {
  const auto& c = GetParam();
  server.script_next(c.method, c.target, c.script);
  EXPECT_EQ(join(), c.refusal);
  if (c.refusal != "ok") {
    EXPECT_FALSE(load_paired_server());
    EXPECT_TRUE(system->secrets().empty());
  }
}

const std::string kToken(64, 'b');

INSTANTIATE_TEST_SUITE_P(
    Joining, InvitationAnswers,
    ::testing::Values(
        ServerCase{"a proof answered 201", "POST", "/v1/invitations/proof",
                   standin::answer(201, {}, R"({"proof":")" + std::string(64, '0') + "\"}"), "failed"},
        ServerCase{"a proof in upper case", "POST", "/v1/invitations/proof",
                   standin::answer(200, {}, R"({"proof":")" + std::string(64, 'A') + "\"}"), "failed"},
        ServerCase{"a proof of 4097 bytes", "POST", "/v1/invitations/proof",
                   standin::answer(200, {}, R"({"proof":")" + std::string(64, '0') + "\"}" + std::string(4'097 - 76, ' ')),
                   "failed"},
        ServerCase{"a proof of the wrong value", "POST", "/v1/invitations/proof",
                   standin::answer(200, {}, R"({"proof":")" + std::string(64, '0') + "\"}"), "notInvited"},
        ServerCase{"a rate-limited proof", "POST", "/v1/invitations/proof",
                   standin::answer(429, {}, error_body("rate-limited")), "busy"},
        ServerCase{"a pairing answered 200", "POST", "/v1/pair", standin::answer(200, {}, pair_body(kToken)),
                   "failed"},
        ServerCase{"a token of 63 digits", "POST", "/v1/pair",
                   standin::answer(201, {}, pair_body(std::string(63, 'b'))), "failed"},
        ServerCase{"a token of 65 digits", "POST", "/v1/pair",
                   standin::answer(201, {}, pair_body(std::string(65, 'b'))), "failed"},
        ServerCase{"a token in upper case", "POST", "/v1/pair",
                   standin::answer(201, {}, pair_body(std::string(64, 'B'))), "failed"},
        ServerCase{"a taken name", "POST", "/v1/pair", standin::answer(409, {}, error_body("device-name-taken")),
                   "nameTaken"},
        ServerCase{"a name the server refuses", "POST", "/v1/pair", standin::answer(422, {}, error_body("device-name")),
                   "badName"},
        ServerCase{"a code in another case", "POST", "/v1/pair", standin::answer(403, {}, error_body("Pairing-code")),
                   "failed"},
        ServerCase{"a pairing that breaks off", "POST", "/v1/pair",
                   [](testkit::tls::Connection& c, testkit::tls::Request&) { c.close(); }, "unreachable"},
        ServerCase{"a server name with a dot pairs without a name", "POST", "/v1/pair",
                   standin::answer(201, {}, pair_body(kToken, "lab.example")), "ok"}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

TEST_F(Joining, ByInvitationRefusesAnUnknownCodeAndAnUnreachableServer) {
  EXPECT_EQ(join("Desk 4", "ZZZZ-ZZZZ-ZZZZ"), "wrongCode");
  (void)server.wait_requests(1);
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v1/invitations/proof"}));
  EXPECT_EQ(outcome(join_by_invitation({}, "127.0.0.1:" + std::to_string(testkit::tls::closed_port()), kCode, "D")),
            "unreachable");
  server.give_bad_proofs(true);
  EXPECT_EQ(join(), "notInvited");
}

TEST_F(Joining, ByInvitationFollowsThePolicyPinOnlyForItsOwnAddress) {
  set_policy(address(), Presented::b);
  EXPECT_EQ(join(), "notInvited");
  EXPECT_TRUE(server.requests().empty());

  set_policy(address(), Presented::a);
  ASSERT_EQ(join(), "ok");
  EXPECT_TRUE(load_paired_server()->managed);
  EXPECT_EQ(load_paired_server()->trust, TrustKind::pinned);

  // Another port: no pin, and not managed.
  set_policy("127.0.0.1:" + std::to_string(server.port() == 1 ? 2 : server.port() - 1), Presented::b);
  ASSERT_EQ(join(), "ok");
  EXPECT_FALSE(load_paired_server()->managed);
  // The same address without a pin: managed, the trust left to first contact.
  set_policy(address(), std::nullopt);
  ASSERT_EQ(join(), "ok");
  EXPECT_TRUE(load_paired_server()->managed);
}

TEST_F(Joining, ByInvitationRefusesKeychainWhenTheTokenIsNotStored) {
  system->unwritable_secrets.insert("library-server");
  EXPECT_EQ(join(), "keychain");
  EXPECT_FALSE(load_paired_server());
  (void)server.wait_requests(2);
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v1/invitations/proof", "POST /v1/pair"}));
}

TEST_F(Joining, PairingOverAnotherKeyIsUnreachable) {
  server.present(Presented::b);
  auto code = libclient::parse_invitation_code(kCode);
  auto paired = pair_with_server(server.address(), *code, "Desk", Verified{TrustKind::pinned,
                                                                           standin::fingerprint_of(Presented::a)});
  ASSERT_TRUE(std::holds_alternative<PairRefusal>(paired));
  EXPECT_EQ(std::get<PairRefusal>(paired), PairRefusal::unreachable);
}

// ---------------------------------------------------------------- asking

TEST_F(Joining, AskingShowsTheServersNameAndTheSharedCode) {
  server.script_next("POST", "/v1/join", [&](testkit::tls::Connection& c, testkit::tls::Request& r) {
    (void)c.read_body(r);
    c.write(testkit::tls::http_response(
        202, "Accepted", {},
        R"({"request":")" + std::string(32, 'c') + R"(","serverNonce":")" + std::string(64, 'd') +
            R"(","serverName":"  Lab  "})"));
  });
  auto asked = ask_to_join(address(), " Desk 4 ");
  ASSERT_TRUE(asked) << outcome(asked);
  auto pending = pending_join_for_tests();
  ASSERT_TRUE(pending);
  const auto nonce = libclient::parse_hex32(std::string(64, 'd'));
  const std::string code = libclient::derive_confirmation_code(standin::fingerprint_of(Presented::a).bytes,
                                                               pending->secret, *nonce);
  EXPECT_EQ(json::message_text(asked.value()),
            R"({"serverName":"Lab","code":")" + code.substr(0, 3) + " " + code.substr(3) + R"("})");
  EXPECT_EQ(pending->request, std::string(32, 'c'));
}

class AskInput : public Joining, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AskInput, IsRefusedBeforeAnythingIsSentAndGivesUpTheEarlierJoin) {
  const auto& c = GetParam();
  ASSERT_EQ(ask(), "ok");
  const std::size_t before = server.connections();
  EXPECT_EQ(outcome(ask_to_join(c.address.empty() ? address() : c.address, c.device)), c.refusal);
  EXPECT_EQ(server.connections(), before);
  EXPECT_FALSE(pending_join_for_tests());
}

INSTANTIATE_TEST_SUITE_P(
    Joining, AskInput,
    ::testing::Values(RefusalCase{"a bad address", "no such:address", "", "Desk", "badAddress"},
                      RefusalCase{"a blank name", "", "", " ", "badName"},
                      RefusalCase{"a name of 65 characters", "", "", std::string(65, 'n'), "badName"},
                      RefusalCase{"a name with a control character", "", "", "a\x01", "badName"}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

std::string started(const std::string& request, const std::string& nonce, const std::string& name) {
  return R"({"request":")" + request + R"(","serverNonce":")" + nonce + R"(","serverName":")" + name + R"("})";
}

class AskAnswers : public Joining, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(AskAnswers, MapToTheirRefusals) {
  const auto& c = GetParam();
  server.script_next(c.method, c.target, c.script);
  EXPECT_EQ(ask(), c.refusal);
  EXPECT_FALSE(pending_join_for_tests());
}

const std::string kRequest(32, 'c');
const std::string kNonce(64, 'd');

INSTANTIATE_TEST_SUITE_P(
    Joining, AskAnswers,
    ::testing::Values(
        ServerCase{"answered 200", "POST", "/v1/join", standin::answer(200, {}, started(kRequest, kNonce, "Lab")),
                   "failed"},
        ServerCase{"a request id in upper case", "POST", "/v1/join",
                   standin::answer(202, {}, started(std::string(32, 'C'), kNonce, "Lab")), "failed"},
        ServerCase{"a nonce of 63 digits", "POST", "/v1/join",
                   standin::answer(202, {}, started(kRequest, kNonce.substr(1), "Lab")), "failed"},
        ServerCase{"a server name with a dot", "POST", "/v1/join",
                   standin::answer(202, {}, started(kRequest, kNonce, "lab.example")), "failed"},
        ServerCase{"a taken name", "POST", "/v1/join", standin::answer(409, {}, error_body("device-name-taken")),
                   "nameTaken"},
        ServerCase{"a name the server refuses", "POST", "/v1/join",
                   standin::answer(422, {}, error_body("device-name")), "badName"},
        ServerCase{"rate-limited", "POST", "/v1/join", standin::answer(429, {}, error_body("rate-limited")), "busy"},
        ServerCase{"join-denied at the request", "POST", "/v1/join",
                   standin::answer(403, {}, error_body("join-denied")), "failed"}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

TEST_F(Joining, AskingChecksThePolicyPinForItsOwnAddressOnly) {
  set_policy(address(), Presented::b);
  EXPECT_EQ(ask(), "notTheServer");
  EXPECT_FALSE(pending_join_for_tests());
  set_policy("127.0.0.1:" + std::to_string(server.port() - 1), Presented::b);
  EXPECT_EQ(ask(), "ok");
}

TEST_F(Joining, ALetInStoresThePairingUnderTheServersNameForTheDevice) {
  EXPECT_EQ(outcome(wait_to_join({})), "notAsked");
  ASSERT_EQ(ask(), "ok");
  server.let_in(last_join_request(), "Desk 4 (Lab)");
  auto view = wait_to_join({});
  ASSERT_TRUE(view) << outcome(view);
  EXPECT_EQ(view.value()["device"], "Desk 4 (Lab)");
  EXPECT_EQ(view.value()["name"], "Lab");
  auto stored = load_paired_server();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->trust, TrustKind::pinned);
  EXPECT_FALSE(stored->managed);
  EXPECT_TRUE(server.knows_token(system->secrets().at(kTokenEntry)));
  EXPECT_FALSE(pending_join_for_tests());
  EXPECT_EQ(outcome(wait_to_join({})), "notAsked");
}

TEST_F(Joining, ALetInNameThatIsNoDeviceNameLeavesTheAskedOne) {
  for (const std::string& name : {std::string(70, 'n'), std::string("Desk\x07")}) {
    ASSERT_EQ(ask("Asked"), "ok");
    server.let_in(last_join_request(), name);
    auto view = wait_to_join({});
    ASSERT_TRUE(view) << outcome(view);
    EXPECT_EQ(load_paired_server()->device, "Asked");
  }
}

TEST_F(Joining, ALetInForThePolicyAddressIsManaged) {
  set_policy(address(), std::nullopt);
  ASSERT_EQ(ask(), "ok");
  server.let_in(last_join_request(), "Desk");
  ASSERT_TRUE(wait_to_join({}));
  EXPECT_TRUE(load_paired_server()->managed);
}

TEST_F(Joining, FinalPollOutcomesEmptyTheSlot) {
  struct Row {
    std::string description;
    std::function<void()> act;
    std::string refusal;
  };
  const std::vector<Row> rows = {
      {"denied", [&] { server.deny(last_join_request()); }, "turnedAway"},
      {"expired", [&] { server.expire(last_join_request()); }, "ranOut"},
      {"another certificate", [&] { server.present(Presented::b); }, "notTheServer"},
      {"a let-in token in upper case",
       [&] {
         server.script_next("POST", "/v1/join/",
                            standin::answer(200, {}, R"({"state":"letIn","token":")" + std::string(64, 'B') +
                                                         R"(","deviceName":"D"})"));
       },
       "failed"},
      {"a let-in whose token is not stored",
       [&] {
         system->unwritable_secrets.insert("library-server");
         server.let_in(last_join_request(), "Desk");
       },
       "keychain"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.description);
    server.present(Presented::a);
    ASSERT_EQ(ask(), "ok");
    row.act();
    EXPECT_EQ(outcome(wait_to_join({})), row.refusal);
    EXPECT_FALSE(pending_join_for_tests());
    EXPECT_FALSE(load_paired_server());
  }
}

TEST_F(Joining, ACancelEndsAPollInFlightAndEveryWaitOnTheJoin) {
  server.hold_polls(true);
  ASSERT_EQ(ask(), "ok");
  auto first = std::async(std::launch::async, [] { return wait_to_join({}); });
  auto second = std::async(std::launch::async, [] { return wait_to_join({}); });
  ASSERT_TRUE(testkit::wait_until([&] { return server.connections() >= 3; }));
  cancel_pending_join();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(outcome(first.get()), "notAsked");
  EXPECT_EQ(outcome(second.get()), "notAsked");
  // Let in afterwards: nothing is stored for the given-up join.
  server.let_in(server.joins().back().request, "Desk");
  EXPECT_FALSE(load_paired_server());
}

TEST_F(Joining, ANewAskEndsTheOldWaitAndStaysPending) {
  server.hold_polls(true);
  ASSERT_EQ(ask(), "ok");
  auto old_join = pending_join_for_tests();
  auto wait = std::async(std::launch::async, [] { return wait_to_join({}); });
  ASSERT_TRUE(testkit::wait_until([&] { return server.connections() >= 2; }));
  ASSERT_EQ(ask("Other"), "ok");
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(outcome(wait.get()), "notAsked");
  auto now = pending_join_for_tests();
  ASSERT_TRUE(now);
  EXPECT_NE(now, old_join);
}

// ---- on the process clock

class JoiningOnAFakeClock : public Joining {
 protected:
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  void SetUp() override {
    Joining::SetUp();
    platform::set_clock_for_tests(clock);
  }
  // Polls that break off, as a server out of reach.
  void break_polls(std::size_t count) {
    server.script_next("POST", "/v1/join/", [](testkit::tls::Connection& c, testkit::tls::Request&) { c.close(); },
                       count);
  }
  // The wait reaches its pause a moment after the poll's connection; the
  // clock moves only once it is there.
  static void settle() { std::this_thread::sleep_for(500ms); }
  std::size_t polls() {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.target.starts_with("/v1/join/");
    return n;
  }
};

TEST_F(JoiningOnAFakeClock, OutOfReachPollsEveryThreeSecondsUntilTheDeadline) {
  ASSERT_EQ(ask(), "ok");
  const std::size_t asked = server.connections();
  break_polls(10);
  auto wait = std::async(std::launch::async, [] { return wait_to_join({}); });
  auto polled = [&](std::size_t n) { return testkit::wait_until([&] { return server.connections() == asked + n; }); };
  ASSERT_TRUE(polled(1));
  settle();
  EXPECT_EQ(server.connections(), asked + 1) << "no poll before the pause is over";
  clock->advance(590s);
  ASSERT_TRUE(polled(2));
  settle();
  clock->advance(3s);
  ASSERT_TRUE(polled(3));
  settle();
  clock->advance(7s);  // 600 s
  ASSERT_TRUE(polled(4));
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(outcome(wait.get()), "ranOut");
  EXPECT_EQ(outcome(wait_to_join({})), "notAsked");
}

TEST_F(JoiningOnAFakeClock, ACancelEndsThePause) {
  ASSERT_EQ(ask(), "ok");
  const std::size_t asked = server.connections();
  break_polls(1);
  auto wait = std::async(std::launch::async, [] { return wait_to_join({}); });
  ASSERT_TRUE(testkit::wait_until([&] { return server.connections() == asked + 1; }));
  settle();
  cancel_pending_join();
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(outcome(wait.get()), "notAsked");
}

TEST_F(JoiningOnAFakeClock, AWaitingAnswerGivenAtOnceWaitsOutTheSecondAndAHeldOneDoesNot) {
  ASSERT_EQ(ask(), "ok");
  const std::size_t asked = server.connections();
  auto wait = std::async(std::launch::async, [] { return wait_to_join({}); });
  ASSERT_TRUE(testkit::wait_until([&] { return server.connections() == asked + 1; }));
  settle();
  EXPECT_EQ(server.connections(), asked + 1) << "the next poll waits for the second";
  // A poll the server holds for two seconds is followed at once.
  server.script_next("POST", "/v1/join/", [this](testkit::tls::Connection& c, testkit::tls::Request& r) {
    (void)c.read_body(r);
    clock->advance(2s);
    c.write(testkit::tls::http_response(202, "Accepted", {}, R"({"state":"waiting"})"));
  });
  clock->advance(1s);
  testkit::wait_until([&] { return server.connections() == asked + 3; });
  ASSERT_EQ(server.connections(), asked + 3) << polls();
  settle();
  EXPECT_EQ(server.connections(), asked + 3);
  cancel_pending_join();
  EXPECT_EQ(outcome(wait.get()), "notAsked");
}

}  // namespace joining_test
}  // namespace vorsel::server

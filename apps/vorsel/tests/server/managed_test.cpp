// The managed join against the stand-in library server over TLS on
// loopback, on policy values of the memory system and a fake process
// clock: both paths, the device names, the waits, the outcomes that end
// the task, rejoining and asking again, and what Settings reads.

#include "vorsel/server/managed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "json/print.hpp"
#include "libclient/tls.hpp"
#include "platform/clock.hpp"
#include "platform/system/system.hpp"
#include "server_support.hpp"
#include "stand_in.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/server/joining.hpp"
#include "vorsel/server/policy.hpp"

namespace vorsel::server {
namespace managed_test {

using namespace std::chrono_literals;
using standin::LibraryServer;
using standin::Presented;

using server_support::kTokenEntry;
const std::string kCode = "ABCDEFGHJKMN";

std::string error_body(const std::string& code) { return R"({"code":")" + code + R"("})"; }

class ManagedJoin : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder data;
  platform::system::MemorySystem* system = nullptr;
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  LibraryServer server;

  void SetUp() override {
    system = server_support::install_memory_system(data);
    system->host_name = "Desk 4";
    set_server_reach(Reach::unknown);
    platform::set_clock_for_tests(clock);
    publish_managed_join_state({}, std::nullopt);
    server.set_server_name("Lab");
    server.add_invitation(kCode);
    server_support::open_settings_window(loop);
  }
  void TearDown() override {
    end_task();
    platform::set_clock_for_tests(nullptr);
    libclient::set_system_roots_for_tests(std::nullopt);
    platform::system::uninstall_for_tests();
    reset_machine_policy_for_tests();
    set_server_reach(Reach::unknown);
  }

  // A task left waiting meets a stored pairing, or a refused join, at its
  // next look.
  void end_task() {
    if (!managed_join_running()) return;
    if (!load_paired_server()) {
      Paired paired;
      paired.address = "elsewhere.example:1";
      paired.fingerprint = "00";
      paired.device = "D";
      (void)save_paired_server(paired);
    }
    for (const auto& join : server.joins()) server.deny(join.request);
    server.serve_tls();
    ASSERT_TRUE(testkit::wait_until(
        [&] {
          clock->advance(301s);
          return !managed_join_running();
        },
        20s));
  }

  AppHandle app() { return AppHandle{&loop.shell()}; }
  std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }
  void set_value(const std::string& name, const std::optional<std::string>& text) {
    server_support::set_policy_value(*system, name, text);
  }
  std::string pin_of(Presented which) {
    return libclient::format_fingerprint_groups(standin::fingerprint_of(which));
  }
  // The stand-in's address, with or without an enrollment code, pinned or not.
  void set_policy(bool with_code, std::optional<Presented> pin = Presented::a) {
    set_value("LibraryAddress", address());
    set_value("LibraryEnrollmentCode", with_code ? std::optional<std::string>(kCode) : std::nullopt);
    set_value("LibraryFingerprint", pin ? std::optional<std::string>(pin_of(*pin)) : std::nullopt);
  }

  std::string state() const {
    auto s = published_managed_join_state();
    return s ? std::string(name_of(s->kind)) : "none";
  }
  bool reaches(const std::string& kind) {
    return testkit::wait_until([&] { return state() == kind; });
  }
  static bool ended() {
    return testkit::wait_until([] { return !managed_join_running(); }, 10s);
  }
  // As `ended`, moving the clock on, as a "waiting" answered at once is
  // followed a second after its poll began.
  bool ended_in_time() {
    return testkit::wait_until(
        [&] {
          clock->advance(1s);
          return !managed_join_running();
        },
        10s);
  }
  // The task sits in a wait on the process clock.
  static bool waits() {
    return testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; });
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  std::size_t count_of(const std::string& target) const {
    std::size_t n = 0;
    for (const auto& t : targets()) n += t == target;
    return n;
  }
  std::size_t server_events() {
    const auto names = server_support::settings_events(loop);
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), "library://server"));
  }
  std::string view_text() {
    auto view = managed_join_view();
    return view ? json::message_text(*view) : "null";
  }
  void store_pairing(const std::string& at, bool managed) {
    Pairing p;
    p.address = *libclient::parse_server_address(at);
    p.token = std::string(64, 'a');
    p.server_name = "Lab";
    p.device_name = "Desk 4";
    p.fingerprint = standin::fingerprint_of(Presented::a);
    ASSERT_TRUE(save_pairing({}, p, "Desk 4", managed));
  }
};

// ------------------------------------------------------------ starting

struct AddressCase {
  std::string description;
  std::optional<std::string> address;
};

class WithoutAServer : public ManagedJoin, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(WithoutAServer, NothingStartsButRejoiningStillLetsAForgottenPairingGo) {
  set_value("LibraryAddress", GetParam().address);
  set_value("LibraryEnrollmentCode", kCode);
  spawn_managed_join(app());
  EXPECT_FALSE(managed_join_running());
  publish_managed_join_state({}, managed_state_of(ManagedJoinKind::failed));
  EXPECT_EQ(view_text(), "null");

  store_pairing(address(), true);
  set_server_reach(Reach::unpaired);
  rejoin_managed(app());
  EXPECT_FALSE(load_paired_server());
  EXPECT_FALSE(managed_join_running());
  EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(ManagedJoin, WithoutAServer,
                         ::testing::Values(AddressCase{"no address", std::nullopt},
                                           AddressCase{"a blank address", "   "},
                                           AddressCase{"an address that does not parse", "no such:address"}),
                         [](const auto& info) { return testkit::case_name(info.param.description); });

// ------------------------------------------------------------ enrollment

TEST_F(ManagedJoin, WithTheCodeItPairsDirectlyAndStoresAManagedPin) {
  set_policy(true);
  spawn_managed_join(app());
  ASSERT_TRUE(ended());
  auto stored = load_paired_server();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->managed);
  EXPECT_EQ(stored->trust, TrustKind::pinned);
  EXPECT_EQ(stored->fingerprint, pin_of(Presented::a));
  EXPECT_EQ(stored->device, "Desk 4");
  EXPECT_TRUE(server.knows_token(system->secrets().at(kTokenEntry)));
  (void)server.wait_requests(2);
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v1/invitations/proof", "POST /v1/pair"}));
  EXPECT_EQ(state(), "none");
  EXPECT_EQ(view_text(), "null");
  // "joining", the emptied progress, and the stored pairing's own.
  EXPECT_TRUE(testkit::wait_until([&] { return server_events() == 3; })) << server_events();
}

TEST_F(ManagedJoin, WithoutAPolicyPinFirstContactSettlesTheTrust) {
  standin::Certificates::shared().ca.write_pem(data.path() / "ca.pem");
  libclient::set_system_roots_for_tests(data.path() / "ca.pem");
  server.present(Presented::ca_leaf);
  set_policy(true, std::nullopt);
  set_value("LibraryFingerprint", pin_of(Presented::a).substr(1));  // 63 digits: no pin
  spawn_managed_join(app());
  ASSERT_TRUE(ended());
  ASSERT_TRUE(load_paired_server());
  EXPECT_EQ(load_paired_server()->trust, TrustKind::system);
}

TEST_F(ManagedJoin, ATokenThatCannotBeStoredEndsFailed) {
  system->unwritable_secrets.insert("library-server");
  set_policy(true);
  spawn_managed_join(app());
  ASSERT_TRUE(ended());
  EXPECT_EQ(state(), "failed");
  EXPECT_FALSE(load_paired_server());
}

TEST_F(ManagedJoin, ABusyServerKeepsJoiningAndIsAskedAgainAMinuteLater) {
  set_policy(true);
  server.script_next("POST", "/v1/pair", standin::answer(429, {}, error_body("rate-limited")));
  spawn_managed_join(app());
  ASSERT_TRUE(waits());
  EXPECT_EQ(state(), "joining");
  clock->advance(59s);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count_of("POST /v1/pair"), 1u);
  clock->advance(1s);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(load_paired_server());
  // The trust the proof settled is kept: no second proof.
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"POST /v1/invitations/proof", "POST /v1/pair", "POST /v1/pair"}));
}

TEST_F(ManagedJoin, OutOfReachItTriesEveryFiveMinutesWithAFreshCaptureAndOneTaskOnly) {
  set_policy(true);
  server.answer_with_junk();
  spawn_managed_join(app());
  for (std::size_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(reaches("unreachable"));
    ASSERT_TRUE(waits());
    EXPECT_EQ(server.connections(), round);
    // Asking again while the task waits starts nothing.
    spawn_managed_join(app());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.connections(), round);
    if (round == 3) server.serve_tls();
    clock->advance(300s);
    ASSERT_TRUE(testkit::wait_until([&] { return server.connections() > round; }));
  }
  ASSERT_TRUE(ended());
  EXPECT_TRUE(load_paired_server());
}

TEST_F(ManagedJoin, EveryTakenNameIsFollowedByTheNextUntilTheTenth) {
  system->host_name = std::string(64, 'n');
  set_policy(true);
  server.script_next("POST", "/v1/pair", standin::answer(409, {}, error_body("device-name-taken")), 10);
  spawn_managed_join(app());
  ASSERT_TRUE(ended());
  EXPECT_EQ(state(), "nameTaken");
  EXPECT_FALSE(load_paired_server());
  const auto requests = server.wait_requests(11);
  std::vector<std::string> names;
  for (const auto& r : requests) {
    if (r.target == "/v1/pair") names.push_back(json::Value::parse(r.body).value("deviceName", ""));
  }
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names[0], std::string(64, 'n'));
  EXPECT_EQ(names[1], std::string(60, 'n') + " (2)");
  EXPECT_EQ(names[9], std::string(59, 'n') + " (10)");
  EXPECT_EQ(count_of("POST /v1/invitations/proof"), 1u);
}

// ------------------------------------------------------------ device names

struct NameCase {
  std::string description;
  std::string base;
  int tries;
  std::string name;
};

class DeviceNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceNames, KeepWithinSixtyFourCharacters) {
  EXPECT_EQ(device_name_for_try(GetParam().base, GetParam().tries), GetParam().name);
}

std::string repeated(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    ManagedJoin, DeviceNames,
    ::testing::Values(NameCase{"the first try is the base", "Desk 4", 0, "Desk 4"},
                      NameCase{"a short base gets the suffix", "Desk 4", 1, "Desk 4 (2)"},
                      NameCase{"a cut ending in blanks is trimmed", std::string(58, 'n') + "  xyz", 1,
                               std::string(58, 'n') + " (2)"},
                      NameCase{"characters are counted not bytes", repeated("\xC3\xA9", 64), 9,
                               repeated("\xC3\xA9", 59) + " (10)"}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

struct BaseCase {
  std::string description;
  std::optional<std::string> host;
  std::string base;
};

class BaseNames : public ManagedJoin, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(BaseNames, FallBackToTheProductName) {
  system->host_name = GetParam().host;
  EXPECT_EQ(managed_base_device_name(), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(ManagedJoin, BaseNames,
                         ::testing::Values(BaseCase{"the host name", "lab-desk-4", "lab-desk-4"},
                                           BaseCase{"no host name", std::nullopt, "Quellmark Vorsel"},
                                           BaseCase{"seventy characters", std::string(70, 'n'), "Quellmark Vorsel"},
                                           BaseCase{"a control character", "desk\x07", "Quellmark Vorsel"}),
                         [](const auto& info) { return testkit::case_name(info.param.description); });

// ------------------------------------------------------------ stored pairings

TEST_F(ManagedJoin, APairingWithThePolicyServerBecomesManagedAndAnotherIsLeftAlone) {
  set_policy(false);
  store_pairing(address(), false);
  spawn_managed_join(app());
  ASSERT_TRUE(ended());
  EXPECT_TRUE(load_paired_server()->managed);

  store_pairing("lab.example:7443", false);
  spawn_managed_join(app());
  ASSERT_TRUE(ended());
  EXPECT_FALSE(load_paired_server()->managed);
  EXPECT_EQ(load_paired_server()->address, "lab.example:7443");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(view_text(), "null");
}

// ------------------------------------------------------------ asking

TEST_F(ManagedJoin, WithoutAValidCodeItAsksAndShowsTheDigitsUntilLetIn) {
  set_policy(false);
  set_value("LibraryEnrollmentCode", "not a code");
  server.hold_polls(true);
  spawn_managed_join(app());
  ASSERT_TRUE(reaches("waiting"));
  ASSERT_TRUE(testkit::wait_until([&] { return !server.joins().empty(); }));
  const auto join = server.joins()[0];
  auto shown = published_managed_join_state();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->code.size(), 7u);
  EXPECT_EQ(view_text(), R"({"address":")" + address() + R"(","state":{"kind":"waiting","serverName":"Lab","code":")" +
                             shown->code + R"("}})");
  EXPECT_EQ(join.device_name, "Desk 4");
  server.let_in(join.request, "Desk 4 (Lab)");
  ASSERT_TRUE(ended());
  auto stored = load_paired_server();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->managed);
  EXPECT_EQ(stored->device, "Desk 4 (Lab)");
  EXPECT_EQ(stored->trust, TrustKind::pinned);
  EXPECT_EQ(stored->fingerprint, pin_of(Presented::a));
  EXPECT_EQ(view_text(), "null");
  EXPECT_EQ(count_of("POST /v1/pair"), 0u);
}

TEST_F(ManagedJoin, AnotherCertificateThanThePolicysFailsOnBothPaths) {
  for (bool with_code : {true, false}) {
    SCOPED_TRACE(with_code ? "enrollment" : "request");
    set_policy(with_code, Presented::b);
    const std::size_t before = server.requests().size();
    spawn_managed_join(app());
    ASSERT_TRUE(ended());
    EXPECT_EQ(state(), "failed");
    EXPECT_FALSE(load_paired_server());
    std::this_thread::sleep_for(100ms);
    for (std::size_t k = before; k < server.requests().size(); ++k) {
      EXPECT_EQ(server.requests()[k].target, "/v1/join") << "nothing is sent after the capture but the request";
    }
    if (with_code) {
      EXPECT_EQ(server.requests().size(), before);
    }
  }
}

TEST_F(ManagedJoin, ABusyRequestIsOutOfReachForFiveMinutes) {
  set_policy(false);
  server.script_next("POST", "/v1/join", standin::answer(429, {}, error_body("rate-limited")));
  spawn_managed_join(app());
  ASSERT_TRUE(reaches("unreachable"));
  ASSERT_TRUE(waits());
  clock->advance(299s);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count_of("POST /v1/join"), 1u);
  clock->advance(1s);
  ASSERT_TRUE(reaches("waiting"));
}

struct PollCase {
  std::string description;
  std::function<void(LibraryServer&, const std::string& request)> act;
  std::string state;
};

class PollOutcomes : public ManagedJoin, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollOutcomes, EndTheTask) {
  set_policy(false, std::nullopt);
  server.hold_polls(true);
  spawn_managed_join(app());
  ASSERT_TRUE(reaches("waiting"));
  ASSERT_TRUE(testkit::wait_until([&] { return !server.joins().empty(); }));
  GetParam().act(server, server.joins()[0].request);
  ASSERT_TRUE(ended_in_time());
  EXPECT_EQ(state(), GetParam().state);
  EXPECT_FALSE(load_paired_server());
}

INSTANTIATE_TEST_SUITE_P(
    ManagedJoin, PollOutcomes,
    ::testing::Values(
        PollCase{"join-denied turns it away", [](LibraryServer& s, const std::string& r) { s.deny(r); }, "turnedAway"},
        PollCase{"a poll answered 404 has run out", [](LibraryServer& s, const std::string& r) { s.expire(r); },
                 "ranOut"},
        PollCase{"another certificate while polling fails",
                 [](LibraryServer& s, const std::string&) {
                   s.hold_polls(false);
                   s.present(Presented::b);
                 },
                 "failed"},
        PollCase{"a let-in token in upper case fails",
                 [](LibraryServer& s, const std::string&) {
                   s.hold_polls(false);
                   s.script_next("POST", "/v1/join/",
                                 standin::answer(200, {}, R"({"state":"letIn","token":")" + std::string(64, 'B') +
                                                              R"(","deviceName":"D"})"));
                 },
                 "failed"}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

TEST_F(ManagedJoin, PollsOutOfReachAreRetriedEveryThreeSecondsUntilTenMinutesHavePassed) {
  set_policy(false);
  server.script_next("POST", "/v1/join/", [](testkit::tls::Connection& c, testkit::tls::Request&) { c.close(); }, 10);
  spawn_managed_join(app());
  auto polled = [&](std::size_t n) { return testkit::wait_until([&] { return server.connections() == 1 + n; }); };
  ASSERT_TRUE(polled(1));
  ASSERT_TRUE(waits());
  clock->advance(590s);
  ASSERT_TRUE(polled(2));
  ASSERT_TRUE(waits());
  clock->advance(3s);
  ASSERT_TRUE(polled(3));
  ASSERT_TRUE(waits());
  EXPECT_EQ(state(), "waiting");
  clock->advance(7s);  // 600 s
  ASSERT_TRUE(polled(4));
  ASSERT_TRUE(ended());
  EXPECT_EQ(state(), "ranOut");
}

TEST_F(ManagedJoin, AskingAgainAfterTheTaskGaveUpStartsAfresh) {
  set_policy(false);
  server.hold_polls(true);
  spawn_managed_join(app());
  ASSERT_TRUE(testkit::wait_until([&] { return !server.joins().empty(); }));
  server.deny(server.joins()[0].request);
  ASSERT_TRUE(ended());
  ASSERT_EQ(state(), "turnedAway");
  const std::size_t events = server_events();
  spawn_managed_join(app());
  ASSERT_TRUE(testkit::wait_until([&] { return server.joins().size() == 2; }));
  EXPECT_EQ(server.joins()[1].device_name, "Desk 4");
  ASSERT_TRUE(reaches("waiting"));
  // "joining", then "waiting".
  EXPECT_TRUE(testkit::wait_until([&] { return server_events() == events + 2; }));
}

// ------------------------------------------------------------ rejoining

struct ReachCase {
  std::string description;
  Reach reach;
  bool managed;
  bool rejoins;
};

class Rejoining : public ManagedJoin, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(Rejoining, ForgetsOnlyAManagedPairingTheServerNoLongerTakes) {
  const auto& c = GetParam();
  set_policy(true);
  store_pairing(address(), c.managed);
  set_server_reach(c.reach);
  rejoin_managed(app());
  if (!c.rejoins) {
    EXPECT_FALSE(managed_join_running());
    EXPECT_TRUE(load_paired_server());
    EXPECT_TRUE(server.requests().empty());
    return;
  }
  ASSERT_TRUE(ended());
  (void)server.wait_requests(2);
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v1/invitations/proof", "POST /v1/pair"}));
  EXPECT_TRUE(server.knows_token(system->secrets().at(kTokenEntry)));
}

INSTANTIATE_TEST_SUITE_P(
    ManagedJoin, Rejoining,
    ::testing::Values(ReachCase{"unpaired", Reach::unpaired, true, true},
                      ReachCase{"another server", Reach::notTheServer, true, true},
                      ReachCase{"out of reach", Reach::unreachable, true, false},
                      ReachCase{"in step", Reach::inStep, true, false},
                      ReachCase{"unpaired but not managed", Reach::unpaired, false, false}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

}  // namespace managed_test
}  // namespace vorsel::server

// The server watcher against the stand-in library server over TLS on
// loopback, on a fake clock: the cycle's steps and events, the hourly
// check-in, the switch to system trust, what a cycle writes back while
// others change the pairing, the rounds and nudges, and the start-up move.

#include "vorsel/server/watch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files/support/guide_fixture.hpp"
#include "libclient/service.hpp"
#include "libclient/tls.hpp"
#include "libclient/transfer.hpp"
#include "platform/clock.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/capture/records/install.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/place.hpp"
#include "server_support.hpp"
#include "stand_in.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/credential_store.hpp"
#include "vorsel/dispatch/library_sync.hpp"
#include "vorsel/files/transfer.hpp"
#include "vorsel/library/program_library.hpp"
#include "vorsel/server/managed.hpp"
#include "vorsel/server/policy.hpp"
#include "vorsel/server/program_server.hpp"
#include "vorsel/server/sync.hpp"

namespace vorsel::server {
namespace watch_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using libclient::ClientErrorKind;
using standin::LibraryServer;
using standin::Presented;
using Lines = std::vector<std::string>;

using server_support::kTokenEntry;
const std::string kGuide = "0123456789abcdef0123456789abcdef";

// A pass that lists the server's guides and ends with the list's outcome.
SyncOutcome listing_pass(const fs::path&, const EditingTest&, std::string_view, const libclient::LibraryClient& client,
                         SyncMap&) {
  auto list = libclient::list_guides(client);
  if (!list) return list.error();
  return SyncDone{};
}

SyncOutcome failed(ClientErrorKind kind) { return libclient::client_error(kind); }

class Watcher : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder data;
  platform::system::MemorySystem* system = nullptr;
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  LibraryServer server;

  void SetUp() override {
    system = server_support::install_memory_system(data);
    platform::set_clock_for_tests(clock);
    library::program_library().set_server_side(&program_server());
    server_support::open_windows(loop, {"library"});
    server.set_server_name("Lab");
    pair();
  }
  void TearDown() override {
    libclient::set_system_roots_for_tests(std::nullopt);
    platform::set_clock_for_tests(nullptr);
    platform::system::uninstall_for_tests();
    reset_machine_policy_for_tests();
  }

  // A new pairing with the stand-in: the check-in record empty, the reach
  // unknown, its events and nudge taken.
  void pair(Presented pin = Presented::a) {
    Pairing p;
    p.address = server.address();
    p.token = server.add_device("Desk 4");
    p.server_name = "Lab";
    p.device_name = "Desk 4";
    p.fingerprint = standin::fingerprint_of(pin);
    ASSERT_TRUE(save_pairing(app(), p, "Desk 4", false));
    (void)dispatch::library_sync_notifier().wait_for(0ms);
    loop.shell().clear_events();
  }
  AppHandle app() { return AppHandle{&loop.shell()}; }
  void cycle(const SyncPass& pass = listing_pass) { run_watch_cycle(app(), pass); }
  Paired stored() {
    auto paired = load_paired_server();
    EXPECT_TRUE(paired);
    return paired.value_or(Paired{});
  }
  Lines events() {
    Lines names;
    for (const auto& e : loop.shell().events("library")) names.push_back(e.event);
    loop.shell().clear_events();
    return names;
  }
  // The first `count` requests, once they have been answered.
  Lines targets(std::size_t count) {
    Lines out;
    for (const auto& r : server.wait_requests(count)) out.push_back(r.method + " " + r.target);
    return out;
  }
  void use_test_roots() {
    standin::Certificates::shared().ca.write_pem(data.path() / "ca.pem");
    libclient::set_system_roots_for_tests(data.path() / "ca.pem");
  }
};

// ------------------------------------------------------------ one cycle

TEST_F(Watcher, WithoutAPairingSendsNothingAndTellsNobody) {
  forget_pairing(app());
  (void)events();
  cycle();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(server_reach(), Reach::unknown);
}

TEST_F(Watcher, ADeletedTokenIsUnpairedEveryCycle) {
  ASSERT_TRUE(system->delete_secret(kTokenEntry.first, kTokenEntry.second).ok());
  for (int round = 0; round < 2; ++round) {
    set_server_reach(Reach::inStep);
    cycle();
    EXPECT_EQ(server_reach(), Reach::unpaired);
    EXPECT_EQ(events(), Lines{"library://server"});
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Watcher, ATurnedOffServerLibraryIsOnlyCheckedIn) {
  ASSERT_TRUE(library::program_library().store_library_on(library::Library::server, false));
  cycle();
  EXPECT_EQ(targets(1), Lines{"PUT /v1/device"});
  EXPECT_EQ(server.requests()[0].body, "{}");
  EXPECT_EQ(server_reach(), Reach::unknown);
  EXPECT_TRUE(events().empty());
}

struct OutcomeCase {
  std::string description;
  SyncOutcome outcome;
  Reach reach;
  Lines events;
};

class CycleOutcome : public Watcher, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(CycleOutcome, SetsTheReachAndTellsThePages) {
  const auto& c = GetParam();
  cycle([&](auto&&...) { return c.outcome; });
  EXPECT_EQ(server_reach(), c.reach);
  EXPECT_EQ(events(), c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Watcher, CycleOutcome,
    ::testing::Values(
        OutcomeCase{"done without change", SyncDone{}, Reach::inStep, {"library://server"}},
        OutcomeCase{"done with a change", SyncDone{true}, Reach::inStep, {"library://changed", "library://server"}},
        OutcomeCase{"refused token", failed(ClientErrorKind::Unauthorized), Reach::unpaired,
                    {"library://changed", "library://server"}},
        OutcomeCase{"refused certificate", failed(ClientErrorKind::NotTheServer), Reach::notTheServer,
                    {"library://server"}},
        OutcomeCase{"server error", failed(ClientErrorKind::UnexpectedStatus), Reach::refused, {"library://server"}},
        OutcomeCase{"server refusal with a code", failed(ClientErrorKind::Refused), Reach::refused,
                    {"library://server"}},
        OutcomeCase{"answer that cannot be used", failed(ClientErrorKind::BadAnswer), Reach::refused,
                    {"library://server"}},
        OutcomeCase{"connection failure", failed(ClientErrorKind::Unreachable), Reach::unreachable,
                    {"library://server"}}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

// ------------------------------------------------------------ trying again

struct AgainCase {
  std::string description;
  std::function<void(LibraryServer&)> fail;
  Reach reach;
  std::string logged;  // a line of the program's log, or empty
};

class TriesAgain : public Watcher, public ::testing::WithParamInterface<AgainCase> {};

// Each cycle tries again whatever the last one found, and a server that
// takes this computer again brings it back in step without a restart; the
// guides stay in view meanwhile.
TEST_P(TriesAgain, NextCycleAfterAFailure) {
  const auto& c = GetParam();
  c.fail(server);
  ::testing::internal::CaptureStderr();
  cycle();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(server_reach(), c.reach);
  if (!c.logged.empty()) {
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
  const auto token = open_credential_store().read(std::string(kTokenEntry.second));
  ASSERT_TRUE(token.ok() && token->has_value());
  EXPECT_EQ(log.find(**token), std::string::npos) << log;
  EXPECT_TRUE(library::program_library().resolve_library(library::Library::server));

  server.serve_tls();
  cycle();
  EXPECT_EQ(server_reach(), Reach::inStep);
}

INSTANTIATE_TEST_SUITE_P(
    Watcher, TriesAgain,
    ::testing::Values(
        AgainCase{"a refused token",
                  [](LibraryServer& s) { s.script_next("GET", "/v1/guides", standin::answer(401)); }, Reach::unpaired,
                  "library server: GET /v1/guides answered 401 (Unauthorized)"},
        AgainCase{"a server error",
                  [](LibraryServer& s) { s.script_next("GET", "/v1/guides", standin::answer(500)); }, Reach::refused,
                  "library server: GET /v1/guides answered 500 (UnexpectedStatus 500)"},
        AgainCase{"too many requests",
                  [](LibraryServer& s) {
                    s.script_next("GET", "/v1/guides",
                                  standin::answer(429, {}, R"({"code":"rate-limited","detail":"later"})"));
                  },
                  Reach::refused, "answered 429 (Refused rate-limited)"},
        AgainCase{"a list that is no JSON",
                  [](LibraryServer& s) { s.script_next("GET", "/v1/guides", standin::answer(200, {}, "<html>")); },
                  Reach::refused, ""},
        AgainCase{"a lost connection", [](LibraryServer& s) { s.answer_with_junk(); }, Reach::unreachable, ""}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

TEST_F(Watcher, ATricklingServerHoldsACycleNoLongerThanTheRequestDeadline) {
  set_request_deadline_for_tests(700ms);
  server.script_next("GET", "/v1/guides", [](testkit::tls::Connection& c, testkit::tls::Request&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    for (int i = 0; i < 100 && !c.wait_closed(200ms); ++i) c.write("[");
  });
  const auto start = std::chrono::steady_clock::now();
  cycle();
  const auto took = std::chrono::steady_clock::now() - start;
  set_request_deadline_for_tests(std::nullopt);
  EXPECT_EQ(server_reach(), Reach::unreachable);
  EXPECT_GE(took, 600ms);
  EXPECT_LT(took, 3s);
  cycle();
  EXPECT_EQ(server_reach(), Reach::inStep);
}

// Leave while a guide downloads: the download ends at once and nothing of
// the pairing is written back, then or later.
TEST_F(Watcher, LeavingEndsADownloadAndNothingComesBack) {
  recorder::capture::step_records::install_step_records();
  const fs::path scratch = data.path() / "scratch";
  files_fixture::put_guide(scratch, kGuide, files_fixture::guide_manifest("Payroll", 2));
  auto built = files::build_file_guide(scratch, kGuide);
  ASSERT_TRUE(built);
  auto bytes = files::guide_to_qmf_bytes(std::move(built.value()));
  ASSERT_TRUE(bytes);
  const std::string file = bytes.value();
  const std::string etag = server.store_guide(kGuide, file, "Payroll");
  std::atomic<bool> halfway{false};
  server.script_next("GET", "/v1/guides/" + kGuide, [&](testkit::tls::Connection& c, testkit::tls::Request&) {
    c.write(testkit::tls::http_response(200, "OK", {{"Content-Length", std::to_string(file.size())},
                                                     {"ETag", "\"" + etag + "\""}}));
    c.write(file.substr(0, file.size() / 2));
    halfway = true;
    (void)c.wait_closed(10s);
    c.write(file.substr(file.size() / 2));
  });
  const fs::path folder = *server_library_folder();
  std::thread watcher([&] { cycle(sync_server_library); });
  ASSERT_TRUE(testkit::wait_until([&] { return halfway.load(); }, 5s));
  const auto start = std::chrono::steady_clock::now();
  unpair_server(app());
  watcher.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_FALSE(load_paired_server());
  EXPECT_FALSE(fs::exists(folder));
  cycle(sync_server_library);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(folder));
  recorder::storage::install_guide_steps_to_recorded_steps(nullptr);
}

// ------------------------------------------------------------ check-in

TEST_F(Watcher, ChecksInOnceAnHourOnTheProcessClock) {
  cycle();
  EXPECT_EQ(server_reach(), Reach::inStep);
  clock->advance(3599s);
  cycle();
  clock->advance(1s);
  cycle();
  EXPECT_EQ(targets(5), (Lines{"PUT /v1/device", "GET /v1/guides", "GET /v1/guides", "PUT /v1/device",
                               "GET /v1/guides"}))
      << "3599 s later only the list, 3600 s later a check-in again";
  pair();
  cycle();
  EXPECT_EQ(targets(7)[5], "PUT /v1/device") << "a new pairing checks in at once";
}

TEST_F(Watcher, ABadCheckInAnswerIsTriedAgainNextCycle) {
  const Paired before = stored();
  server.script_next("PUT", "/v1/device",
                     standin::answer(200, {{"Content-Type", "application/json"}},
                                     R"({"serverName":"lab.example","deviceName":"Desk 9"})"));
  cycle();
  EXPECT_EQ(stored(), before);
  clock->advance(30s);
  cycle();
  EXPECT_EQ(targets(4), (Lines{"PUT /v1/device", "GET /v1/guides", "PUT /v1/device", "GET /v1/guides"}));
}

TEST_F(Watcher, StoresRenamedNamesAsTheServerGaveThem) {
  server.script_next("PUT", "/v1/device",
                     standin::answer(200, {}, R"({"serverName":" Lab 2 ","deviceName":"  Desk 5 "})"));
  cycle();
  EXPECT_EQ(stored().server, " Lab 2 ");
  EXPECT_EQ(stored().device, "  Desk 5 ");
}

// ------------------------------------------------------------ trust

TEST_F(Watcher, MovesAPinnedPairingToASystemTrustedCertificate) {
  use_test_roots();
  server.present(Presented::ca_leaf);
  cycle();
  EXPECT_EQ(server_reach(), Reach::inStep);
  EXPECT_EQ(stored().trust, TrustKind::system);
  EXPECT_EQ(stored().fingerprint, libclient::format_fingerprint_groups(standin::fingerprint_of(Presented::ca_leaf)));
}

struct KeptPinCase {
  std::string description;
  Presented presented;
  bool managed_with_policy_pin;
  Reach reach = Reach::notTheServer;
  bool second_pass_fails = false;
};

class KeptPin : public Watcher, public ::testing::WithParamInterface<KeptPinCase> {};

TEST_P(KeptPin, IsNotTheServerWithNothingStored) {
  const auto& c = GetParam();
  use_test_roots();
  if (c.managed_with_policy_pin) {
    auto key = std::string(platform::system::kPolicyKey);
    system->values[{platform::system::Hive::local_machine, key, "LibraryAddress"}] =
        platform::system::text_value(libclient::format_server_address(server.address()));
    system->values[{platform::system::Hive::local_machine, key, "LibraryFingerprint"}] =
        platform::system::text_value(libclient::format_fingerprint_groups(standin::fingerprint_of(Presented::a)));
    reset_machine_policy_for_tests();
    ASSERT_TRUE(update_paired(pairing_generation(), [](Paired& p) { return p.managed = true; }));
  }
  const Paired before = stored();
  server.present(c.presented);
  if (c.second_pass_fails) server.script_next("GET", "/v1/guides", standin::answer(500));
  cycle();
  EXPECT_EQ(server_reach(), c.reach);
  EXPECT_EQ(stored(), before);
}

INSTANTIATE_TEST_SUITE_P(Watcher, KeptPin,
                         ::testing::Values(KeptPinCase{"a self signed new key", Presented::b, false},
                                           KeptPinCase{"a managed pairing with a policy pin", Presented::ca_leaf, true},
                                           KeptPinCase{"a trusted key whose second pass fails", Presented::ca_leaf,
                                                       false, Reach::refused, true}),
                         [](const auto& info) { return testkit::case_name(info.param.description); });

// ------------------------------------------------------------ writing back

TEST_F(Watcher, WritesBackAFailedPassAndKeepsAMarkMadeMeanwhile) {
  ASSERT_TRUE(update_paired(pairing_generation(), [](Paired& p) {
    p.guides[kGuide] = InStep{"e1", 1, false, false};
    p.guides["ffffffffffffffffffffffffffffffff"] = InStep{"e2", 2, false, false};
    return true;
  }));
  cycle([](const fs::path&, const EditingTest&, std::string_view, const libclient::LibraryClient&, SyncMap& guides) {
    mark_server_guide_deleted(kGuide);
    guides[kGuide].etag = "e3";
    guides.erase("ffffffffffffffffffffffffffffffff");
    guides["11111111111111111111111111111111"] = InStep{"e4", 4, false, false};
    return failed(ClientErrorKind::Unreachable);
  });
  EXPECT_EQ(server_reach(), Reach::unreachable);
  const auto guides = stored().guides;
  EXPECT_EQ(guides, (SyncMap{{kGuide, InStep{"e3", 1, true, false}},
                                                   {"11111111111111111111111111111111", InStep{"e4", 4, false, false}}}));
}

TEST_F(Watcher, NeverWritesBackAPairingForgottenDuringThePass) {
  cycle([this](const fs::path&, const EditingTest&, std::string_view, const libclient::LibraryClient&,
               SyncMap& guides) {
    forget_pairing(app());
    guides[kGuide] = InStep{"e1", 1, false, false};
    return SyncOutcome(SyncDone{true});
  });
  EXPECT_FALSE(load_paired_server());
}

TEST_F(Watcher, TellsThePassWhichGuidesAreOpenForEditing) {
  ASSERT_TRUE(fs::create_directories(*recorder::storage::sessions_dir() / kGuide));
  std::vector<bool> seen;
  cycle([&](const fs::path& folder, const EditingTest& editing, std::string_view device,
            const libclient::LibraryClient&, SyncMap&) {
    EXPECT_EQ(folder, *server_library_folder());
    EXPECT_EQ(device, "Desk 4");
    seen = {editing(kGuide), editing("ffffffffffffffffffffffffffffffff")};
    return SyncOutcome(SyncDone{});
  });
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// ------------------------------------------------------------ rounds

class Rounds : public Watcher {
 protected:
  std::atomic<bool> stop{false};
  std::atomic<int> cycles{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = false;
  std::thread thread;

  void start() {
    thread = std::thread([this] {
      watch_until(app(), [this](auto&&...) {
        std::unique_lock lock(mutex);
        ++cycles;
        changed.notify_all();
        changed.wait(lock, [this] { return !hold; });
        return SyncOutcome(SyncDone{});
      }, stop);
    });
  }
  void TearDown() override {
    stop = true;
    {
      std::lock_guard lock(mutex);
      hold = false;
    }
    changed.notify_all();
    nudge_watcher();
    if (thread.joinable()) thread.join();
    Watcher::TearDown();
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      hold = false;
    }
    changed.notify_all();
  }
  bool reaches(int n) { return testkit::wait_until([&] { return cycles.load() >= n; }); }
};

TEST_F(Rounds, RunAtOnceWhenNudgedAndEveryThirtySeconds) {
  nudge_watcher();
  start();
  ASSERT_TRUE(reaches(1)) << "the start-up nudge runs the first cycle at once";
  // The round is counted from when the watcher waits again, after the rest
  // of the cycle: a clock moved before that would move the round with it.
  std::this_thread::sleep_for(100ms);
  clock->advance(29s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(cycles.load(), 1);
  clock->advance(1s);
  ASSERT_TRUE(reaches(2));
}

TEST_F(Rounds, ThreeNudgesDuringACycleGiveOneMore) {
  hold = true;
  nudge_watcher();
  start();
  ASSERT_TRUE(reaches(1));
  for (int i = 0; i < 3; ++i) nudge_watcher();
  release();
  ASSERT_TRUE(reaches(2));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(cycles.load(), 2);
}

// ------------------------------------------------------------ start-up move

class StartUpMove : public Watcher {
 protected:
  fs::path local() { return *recorder::storage::library_dir(); }
  void list_two() {
    ASSERT_TRUE(update_paired(pairing_generation(), [](Paired& p) {
      p.guides[kGuide] = InStep{};
      p.guides["ffffffffffffffffffffffffffffffff"] = InStep{std::nullopt, std::nullopt, true, false};
      return true;
    }));
    for (const auto& id : {kGuide, std::string("ffffffffffffffffffffffffffffffff")}) {
      ASSERT_TRUE(fs::create_directories(local() / id));
      std::ofstream(local() / id / "manifest.json") << "{}";
    }
  }
};

TEST_F(StartUpMove, MovesTheListedGuidesIntoAMissingServerLibrary) {
  list_two();
  ASSERT_TRUE(fs::create_directories(local() / "22222222222222222222222222222222"));
  move_into_missing_server_library();
  const fs::path store = *server_library_folder();
  EXPECT_TRUE(fs::exists(store / kGuide / "manifest.json"));
  EXPECT_TRUE(fs::exists(store / "ffffffffffffffffffffffffffffffff" / "manifest.json"));
  EXPECT_FALSE(fs::exists(local() / kGuide));
  EXPECT_TRUE(fs::exists(local() / "22222222222222222222222222222222")) << "not listed";
}

TEST_F(StartUpMove, TakesTheFolderLibraryWhenAPlaceIsNamed) {
  const fs::path place = data.path() / "share";
  ASSERT_TRUE(recorder::storage::write_library_place(place));
  list_two();  // in the local library, which is not the source now
  ASSERT_TRUE(fs::create_directories(recorder::storage::library_dir_in(place) / kGuide));
  move_into_missing_server_library();
  EXPECT_TRUE(fs::exists(*server_library_folder() / kGuide));
  EXPECT_FALSE(fs::exists(recorder::storage::library_dir_in(place) / kGuide));
  EXPECT_TRUE(fs::exists(local() / kGuide / "manifest.json"));
}

TEST_F(StartUpMove, LeavesAnExistingServerLibraryAlone) {
  list_two();
  ASSERT_TRUE(fs::create_directories(*server_library_folder()));
  move_into_missing_server_library();
  EXPECT_TRUE(fs::exists(local() / kGuide / "manifest.json"));
  EXPECT_FALSE(fs::exists(*server_library_folder() / kGuide));
}

}  // namespace watch_test
}  // namespace vorsel::server

// The stored pairing over a temporary data folder and the memory
// credential store: the record's reading and written form, storing and
// forgetting a pairing, the pairing's client, the view and the marks.

#include "vorsel/server/pairing.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "../library/library_support.hpp"
#include "json/print.hpp"
#include "libclient/fingerprint.hpp"
#include "platform/system/files.hpp"
#include "platform/system/system.hpp"
#include "server_support.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/dispatch/library_sync.hpp"
#include "vorsel/server/policy.hpp"

namespace vorsel::server {
namespace pairing_test {

namespace fs = std::filesystem;
using library::library_support::guide_manifest;
using library::library_support::put;
using library::library_support::put_guide;
using library::library_support::slurp;

using server_support::kTokenEntry;
const std::string kToken(64, 'a');
const std::string kGrouped =
    "0101 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101 0101";

class StoredPairing : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder data;
  platform::system::MemorySystem* system = nullptr;

  void SetUp() override {
    system = server_support::install_memory_system(data);
    set_server_reach(Reach::unknown);
    server_support::open_settings_window(loop);
    (void)dispatch::library_sync_notifier().wait_for(std::chrono::milliseconds(0));
  }
  void TearDown() override {
    platform::system::install_files(nullptr);
    platform::system::uninstall_for_tests();
    reset_machine_policy_for_tests();
  }

  AppHandle app() { return AppHandle{&loop.shell()}; }
  fs::path file() { return *library_server_file_path(); }
  fs::path store() { return *server_library_folder(); }
  std::vector<std::string> events() { return server_support::settings_events(loop); }
  static bool woken() { return dispatch::library_sync_notifier().wait_for(std::chrono::milliseconds(0)); }

  Pairing pairing() {
    Pairing p;
    p.address = {"lab.example", 7443};
    p.token = kToken;
    p.server_name = "Lab";
    p.device_name = "Desk 4";
    p.fingerprint.bytes.fill(1);
    p.trust = TrustKind::pinned;
    return p;
  }
  Paired stored(TrustKind trust = TrustKind::pinned, std::string fingerprint = kGrouped) {
    Paired p;
    p.address = "lab.example:7443";
    p.fingerprint = std::move(fingerprint);
    p.device = "Desk 4";
    p.server = "Lab";
    p.trust = trust;
    return p;
  }
};

// ------------------------------------------------------------ reading

struct ReadCase {
  std::string description;
  std::string text;
  std::optional<std::string> written;  // none: no pairing
};

class Reading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reading, FollowsTheStrictRules) {
  const auto& c = GetParam();
  auto paired = parse_paired(c.text);
  ASSERT_EQ(paired.has_value(), c.written.has_value());
  if (paired) {
    EXPECT_EQ(json::message_text(json::Ordered::parse(render_paired(*paired))), *c.written);
  }
}

const std::string kBare = R"({"address":"a:1","fingerprint":"f","device":"d")";
const std::string kDefaults =
    R"({"address":"a:1","fingerprint":"f","device":"d","server":null,"trust":"pinned","managed":false,"guides":{}})";

INSTANTIATE_TEST_SUITE_P(
    StoredPairing, Reading,
    ::testing::Values(
        ReadCase{"missing optional keys take their defaults", kBare + "}", kDefaults},
        ReadCase{"an extra key of any value is skipped", kBare + R"(,"later":{"x":[1,2]}})", kDefaults},
        ReadCase{"a missing device is unreadable", R"({"address":"a:1","fingerprint":"f"})", std::nullopt},
        ReadCase{"a duplicate address is unreadable", kBare + R"(,"address":"b:2"})", std::nullopt},
        ReadCase{"trust in another case is unreadable", kBare + R"(,"trust":"System"})", std::nullopt},
        ReadCase{"trust as a tagged object reads",
                 kBare + R"(,"trust":{"system":null}})",
                 R"({"address":"a:1","fingerprint":"f","device":"d","server":null,"trust":"system","managed":false,"guides":{}})"},
        ReadCase{"trust as an object with a value is unreadable", kBare + R"(,"trust":{"system":1}})", std::nullopt},
        ReadCase{"a null device is unreadable", R"({"address":"a:1","fingerprint":"f","device":null})", std::nullopt},
        ReadCase{"an empty entry takes its defaults",
                 kBare + R"(,"guides":{"g":{}}})",
                 R"({"address":"a:1","fingerprint":"f","device":"d","server":null,"trust":"pinned","managed":false,"guides":{"g":{"etag":null,"savedAt":null,"deleted":false,"keptHere":false}}})"},
        ReadCase{"a negative savedAt is unreadable", kBare + R"(,"guides":{"g":{"savedAt":-1}}})", std::nullopt},
        ReadCase{"a fractional savedAt is unreadable", kBare + R"(,"guides":{"g":{"savedAt":1.5}}})", std::nullopt},
        ReadCase{"a duplicate guide id is unreadable", kBare + R"(,"guides":{"g":{},"g":{}}})", std::nullopt},
        ReadCase{"trailing white space is fine", kBare + "}\n \t\r\n", kDefaults},
        ReadCase{"anything after the record is unreadable", kBare + "} x", std::nullopt}),
    [](const auto& info) { return testkit::case_name(info.param.description); });

TEST_F(StoredPairing, IsWrittenIndentedWithSortedGuidesAndNoFinalLineBreak) {
  Paired p = stored();
  p.guides["b"] = InStep{"e", 5, false, true};
  p.guides["a"] = InStep{};
  ASSERT_TRUE(save_paired_server(p));
  const std::string text = slurp(file());
  EXPECT_EQ(text, "{\n  \"address\": \"lab.example:7443\",\n  \"fingerprint\": \"" + kGrouped +
                      "\",\n  \"device\": \"Desk 4\",\n  \"server\": \"Lab\",\n  \"trust\": \"pinned\",\n"
                      "  \"managed\": false,\n  \"guides\": {\n    \"a\": {\n      \"etag\": null,\n"
                      "      \"savedAt\": null,\n      \"deleted\": false,\n      \"keptHere\": false\n    },\n"
                      "    \"b\": {\n      \"etag\": \"e\",\n      \"savedAt\": 5,\n      \"deleted\": false,\n"
                      "      \"keptHere\": true\n    }\n  }\n}");
  EXPECT_EQ(load_paired_server(), p);
  EXPECT_FALSE(fs::exists(file().parent_path() / "library-server.json.part"));
  // An empty map is written as {}.
  ASSERT_TRUE(save_paired_server(stored()));
  EXPECT_NE(slurp(file()).find("\"guides\": {}"), std::string::npos);
}

// ------------------------------------------------------------ storing

TEST_F(StoredPairing, SavingReplacesTheOldPairingWhole) {
  ASSERT_TRUE(save_paired_server(stored()));
  put_guide(store(), std::string(32, '1'), guide_manifest("Old", {"a"}));
  put(file().parent_path() / "library-server-left.json", "{}");
  set_server_reach(Reach::inStep);
  record_check_in(std::chrono::steady_clock::now());

  Pairing p = pairing();
  p.address = {"other.example", 9000};
  p.server_name.reset();
  auto view = save_pairing(app(), p, "Asked", true);
  ASSERT_TRUE(view);
  EXPECT_EQ(json::message_text(*view),
            R"({"name":null,"address":"other.example:9000","device":"Desk 4","reach":"unknown","waiting":[],"keptHere":[],"managed":false})");
  EXPECT_FALSE(fs::exists(store()));
  EXPECT_FALSE(fs::exists(file().parent_path() / "library-server-left.json"));
  auto now = load_paired_server();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->address, "other.example:9000");
  EXPECT_EQ(now->fingerprint, kGrouped);
  EXPECT_TRUE(now->managed);
  EXPECT_EQ(system->secrets().at(kTokenEntry), kToken);
  EXPECT_EQ(server_reach(), Reach::unknown);
  EXPECT_FALSE(last_check_in());
  EXPECT_TRUE(woken());
  EXPECT_TRUE(testkit::wait_until([&] { return events().size() >= 2; }));
  EXPECT_EQ(events(), (std::vector<std::string>{"library://server", "library://changed"}));

  // Without a device name of its own the asked name is stored.
  p.device_name.reset();
  ASSERT_TRUE(save_pairing(app(), p, "Asked", false));
  EXPECT_EQ(load_paired_server()->device, "Asked");
}

TEST_F(StoredPairing, ARefusedTokenStoresNothingAndAFailedWriteTakesTheTokenBack) {
  ASSERT_TRUE(save_paired_server(stored()));
  system->unwritable_secrets.insert("library-server");
  EXPECT_FALSE(save_pairing(app(), pairing(), "Desk", false));
  // The earlier record stays, as does the token store.
  EXPECT_EQ(load_paired_server(), stored());
  EXPECT_TRUE(system->secrets().empty());
  system->unwritable_secrets.clear();

  auto faults = std::make_shared<platform::system::FaultFiles>();
  faults->fail(platform::system::FileCall::rename, EIO, "library-server.json");
  platform::system::install_files(faults);
  EXPECT_FALSE(save_pairing(app(), pairing(), "Desk", false));
  platform::system::install_files(nullptr);
  EXPECT_FALSE(system->secrets().count(kTokenEntry));
  EXPECT_EQ(load_paired_server(), stored());
}

TEST_F(StoredPairing, ForgettingRemovesEverythingButTheLeftFileAndDoesNotNudge) {
  ASSERT_TRUE(save_pairing(app(), pairing(), "Desk", false));
  put_guide(store(), std::string(32, '1'), guide_manifest("G", {"a"}));
  put(file().parent_path() / "library-server-left.json", "{}");
  (void)woken();
  loop.shell().clear_events();
  set_server_reach(Reach::inStep);
  forget_pairing(app());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(store()));
  EXPECT_TRUE(fs::exists(file().parent_path() / "library-server-left.json"));
  EXPECT_FALSE(system->secrets().count(kTokenEntry));
  EXPECT_EQ(server_reach(), Reach::unknown);
  EXPECT_FALSE(woken());
  // Again with nothing stored: both events still go out.
  forget_pairing(app());
  EXPECT_TRUE(testkit::wait_until([&] { return events().size() >= 4; }));
  EXPECT_EQ(events(), (std::vector<std::string>{"library://server", "library://changed", "library://server",
                                                "library://changed"}));
}

TEST_F(StoredPairing, AChangeOfAnOlderGenerationWritesNothing) {
  ASSERT_TRUE(save_pairing(app(), pairing(), "Desk", false));
  const auto generation = pairing_generation();
  auto rename = [](Paired& p) {
    p.server = "Renamed";
    return true;
  };
  EXPECT_TRUE(update_paired(generation, rename));
  EXPECT_EQ(load_paired_server()->server, "Renamed");

  forget_pairing(app());
  EXPECT_FALSE(update_paired(generation, rename));
  EXPECT_FALSE(fs::exists(file()));
  // A new pairing is not the old one's either.
  ASSERT_TRUE(save_pairing(app(), pairing(), "Desk", false));
  EXPECT_FALSE(update_paired(generation, rename));
  EXPECT_EQ(load_paired_server()->server, "Lab");
}

// ------------------------------------------------------------ the client

TEST_F(StoredPairing, TheClientNeedsAParsableAddressPinAndAWellFormedToken) {
  (void)system->write_secret(kTokenEntry.first, kTokenEntry.second, kToken);
  EXPECT_TRUE(client_for_pairing(stored()));
  auto client = client_for_pairing(stored());
  EXPECT_EQ(client->token, kToken);
  EXPECT_EQ(client->address, (libclient::ServerAddress{"lab.example", 7443}));

  EXPECT_FALSE(client_for_pairing(stored(TrustKind::pinned, "not a fingerprint")));
  EXPECT_TRUE(client_for_pairing(stored(TrustKind::system, "not a fingerprint")));
  Paired bad_address = stored();
  bad_address.address = "a b";
  EXPECT_FALSE(client_for_pairing(bad_address));

  (void)system->write_secret(kTokenEntry.first, kTokenEntry.second, std::string(64, 'A'));
  EXPECT_FALSE(client_for_pairing(stored()));
  (void)system->delete_secret(kTokenEntry.first, kTokenEntry.second);
  EXPECT_FALSE(client_for_pairing(stored()));
  (void)system->write_secret(kTokenEntry.first, kTokenEntry.second, kToken);
  system->unreadable_secrets.insert("library-server");
  EXPECT_FALSE(client_for_pairing(stored()));
}

// ------------------------------------------------------------ the view

TEST_F(StoredPairing, TheViewSortsGuidesIntoWaitingAndKeptHere) {
  const std::uint64_t ms = 1'800'000'000'000;
  auto id = [](char c) { return std::string(32, c); };
  Paired p = stored();
  for (char c : {'1', '2', '3', '4', '5', '6'}) put_guide(store(), id(c), guide_manifest("G", {"a"}), ms);
  put(store() / id('7') / "manifest.json", "{ damaged");
  p.guides[id('2')] = InStep{std::nullopt, ms, false, true};      // kept here, unchanged
  p.guides[id('3')] = InStep{"e", ms, false, false};              // in step
  p.guides[id('4')] = InStep{std::nullopt, ms, false, false};     // never uploaded
  p.guides[id('5')] = InStep{"e", ms + 1, false, false};          // changed here
  p.guides[id('6')] = InStep{std::nullopt, ms + 1, false, true};  // kept here, changed
  set_server_reach(Reach::notTheServer);
  EXPECT_EQ(json::message_text(library_server_view(p)),
            R"({"name":"Lab","address":"lab.example:7443","device":"Desk 4","reach":"notTheServer","waiting":[")" +
                id('1') + R"(",")" + id('4') + R"(",")" + id('5') + R"(",")" + id('6') + R"("],"keptHere":[")" +
                id('2') + R"("],"managed":false})");
}

TEST_F(StoredPairing, TheViewIsManagedOnlyWhileThePolicyNamesAServer) {
  Paired p = stored();
  p.managed = true;
  EXPECT_EQ(library_server_view(p)["managed"], false);
  system->values[{platform::system::Hive::local_machine, std::string(platform::system::kPolicyKey),
                  "LibraryAddress"}] = platform::system::text_value("policy.example");
  reset_machine_policy_for_tests();
  EXPECT_EQ(library_server_view(p)["managed"], true);
  // The token is in no view.
  (void)system->write_secret(kTokenEntry.first, kTokenEntry.second, kToken);
  EXPECT_EQ(json::message_text(library_server_view(p)).find(kToken), std::string::npos);
}

TEST_F(StoredPairing, MarkingADeletedGuideChangesOnlyAnExistingEntry) {
  mark_server_guide_deleted("g");
  EXPECT_FALSE(woken());
  EXPECT_FALSE(fs::exists(file()));

  Paired p = stored();
  p.guides["g"] = InStep{"e", 1, false, false};
  ASSERT_TRUE(save_paired_server(p));
  mark_server_guide_deleted("other");
  EXPECT_TRUE(woken());
  EXPECT_EQ(load_paired_server(), p);
  mark_server_guide_deleted("g");
  EXPECT_TRUE(woken());
  EXPECT_TRUE(load_paired_server()->guides.at("g").deleted);
  EXPECT_EQ(paired_server_name(), "Lab");
  p.server.reset();
  ASSERT_TRUE(save_paired_server(p));
  EXPECT_EQ(paired_server_name(), "lab.example:7443");
}

TEST_F(StoredPairing, AgreedCopiesReadBackAndAMissingOneIsNone) {
  qmf::Guide guide;
  guide.title = "Agreed";
  ASSERT_FALSE(write_agreed_copy(store(), std::string(32, '1'), guide));
  auto back = read_agreed_copy(store(), std::string(32, '1'));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "Agreed");
  EXPECT_FALSE(fs::exists(store() / ".agreed" / (std::string(32, '1') + ".json.part")));
  EXPECT_FALSE(read_agreed_copy(store(), std::string(32, '2')));
  put(store() / ".agreed" / (std::string(32, '3') + ".json"), "{ torn");
  EXPECT_FALSE(read_agreed_copy(store(), std::string(32, '3')));
}

}  // namespace pairing_test
}  // namespace vorsel::server

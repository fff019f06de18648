// Passes over a server-library folder against the stand-in library server's
// in-memory library: every rule of the local guides, the guides only the
// server has, the clean-up of finished deletions, what counts as a change,
// pushes, fetches, merges and conflict copies.

#include "vorsel/server/sync.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include "files/support/guide_fixture.hpp"
#include "platform/system/files.hpp"
#include "platform/system/system.hpp"
#include "qmf/file.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/capture/records/install.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/lookups.hpp"
#include "stand_in.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/files/import.hpp"
#include "vorsel/files/transfer.hpp"

namespace vorsel::server {
namespace sync_test {

namespace fs = std::filesystem;
namespace storage = recorder::storage;
using files_fixture::guide_manifest;
using files_fixture::id_of;
using files_fixture::put_guide;
using libclient::ClientErrorKind;
using standin::LibraryServer;

const std::string kDevice = "Desk 4";
const std::string kOtherEtag(64, '0');

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The same guide file with its envelope claiming the next format version.
std::string with_newer_format(const std::string& bytes, const fs::path& scratch) {
  const fs::path path = scratch / "newer.qmf";
  files_fixture::put(path, bytes);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), 0, &error);
  EXPECT_NE(archive, nullptr);
  if (!archive) return {};
  const zip_int64_t at = zip_name_locate(archive, "qmf.json", 0);
  zip_stat_t facts;
  zip_stat_index(archive, at, 0, &facts);
  std::string envelope(facts.size, '\0');
  zip_file_t* entry = zip_fopen_index(archive, at, 0);
  zip_fread(entry, envelope.data(), envelope.size());
  zip_fclose(entry);
  const std::string from = "\"formatVersion\":1";
  const auto found = envelope.find(from);
  EXPECT_NE(found, std::string::npos);
  if (found != std::string::npos) envelope.replace(found, from.size(), "\"formatVersion\":2");
  auto* copy = new std::string(envelope);
  zip_source_t* source = zip_source_buffer(archive, copy->data(), copy->size(), 0);
  EXPECT_EQ(zip_file_replace(archive, at, source, 0), 0);
  EXPECT_EQ(zip_close(archive), 0);
  delete copy;
  return files_fixture::slurp(path);
}

class SyncTest : public ::testing::Test {
 protected:
  testkit::TempFolder data;
  LibraryServer server;
  libclient::LibraryClient client;
  fs::path folder;
  SyncMap map;
  std::set<std::string> editing;
  std::size_t seen = 0;

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
    // The program installs the step conversion that fetched guides are filed with.
    recorder::capture::step_records::install_step_records();
    client = standin::client_for(server, server.add_device(kDevice));
    folder = data.path() / "server-library.noindex";
    fs::create_directories(folder);
  }
  void TearDown() override {
    platform::system::install_files(nullptr);
    storage::install_guide_steps_to_recorded_steps(nullptr);
    platform::system::uninstall_for_tests();
  }

  SyncOutcome pass() {
    seen = server.requests().size();
    return sync_server_library(
        folder, [this](std::string_view id) { return editing.contains(std::string(id)); }, kDevice, client, map);
  }
  bool changed_by_pass() {
    auto outcome = pass();
    EXPECT_TRUE(outcome) << (outcome ? "" : libclient::describe(outcome.error()));
    return outcome && outcome->changed;
  }

  // What the last pass asked after its list: "PUT a If-Match" for guide id_of('a').
  // An answer is recorded just after it went out, so the requests of the
  // pass may be recorded after it ended, and the last request of the pass
  // before after this one began; the stand-in keeps them in the order they
  // came in, and the pass's list marks its start. Waits until the list and
  // `expected` requests after it are in.
  std::vector<std::string> asked(std::size_t expected) {
    std::vector<testkit::tls::Request> all;
    std::size_t start = 0;  // none: the list is not in yet
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
      all = server.requests();
      start = 0;
      for (std::size_t i = seen; i < all.size(); ++i) {
        if (all[i].target == "/v1/guides") start = i + 1;
      }
      if ((start != 0 && all.size() >= start + expected) || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (start == 0) return {"(no list)"};
    std::vector<std::string> out;
    for (std::size_t i = start; i < all.size(); ++i) {
      const auto& r = all[i];
      std::string line = r.method + " " + r.target.substr(std::string("/v1/guides/").size(), 1);
      if (r.header("If-Match")) line += " If-Match";
      if (r.header("If-None-Match")) line += " If-None-Match";
      out.push_back(line);
    }
    return out;
  }

  void put_local(char c, const std::string& title, std::size_t steps = 2) {
    put_guide(folder, id_of(c), guide_manifest(title, steps));
  }
  // The guide file of a guide laid out as the library keeps it, in a folder of its own.
  qmf::FileGuide file_form(char c, const std::string& title) {
    const fs::path scratch = data.path() / "scratch";
    put_guide(scratch, id_of(c), guide_manifest(title, 2));
    auto built = files::build_file_guide(scratch, id_of(c));
    EXPECT_TRUE(built);
    fs::remove_all(scratch);
    return built ? built.value() : qmf::FileGuide{};
  }
  static std::string bytes_of(qmf::FileGuide guide) {
    auto bytes = files::guide_to_qmf_bytes(std::move(guide));
    EXPECT_TRUE(bytes);
    return bytes ? bytes.value() : std::string();
  }
  std::string put_server(char c, const std::string& title) {
    return server.store_guide(id_of(c), bytes_of(file_form(c, title)), title);
  }
  std::string server_etag(char c) {
    auto bytes = server.guide(id_of(c));
    return bytes ? sha256_hex(*bytes) : std::string();
  }

  std::optional<std::uint64_t> local_time(char c) { return storage::manifest_modified_ms(folder, id_of(c)); }
  std::optional<std::string> title_here(const std::string& id) {
    auto probe = storage::probe_guide_folder(folder, id);
    const auto* readable = probe ? std::get_if<storage::probe::Readable>(&*probe) : nullptr;
    if (!readable) return std::nullopt;
    return readable->manifest.recording.title.value_or("");
  }
  std::optional<std::string> title_here(char c) { return title_here(id_of(c)); }
  // Local guides other than those the test made.
  std::vector<std::string> copies(const std::string& made) {
    std::vector<std::string> out;
    for (const auto& entry : storage::list_guide_folders(folder)) {
      if (made.find(entry.id.front()) == std::string::npos || entry.id != id_of(entry.id.front()))
        out.push_back(entry.id);
    }
    return out;
  }
  // The record as the table of records names it.
  std::string record_state(char c) {
    auto found = map.find(id_of(c));
    if (found == map.end()) return "none";
    const InStep& r = found->second;
    if (r.keptHere) return r.etag ? "kept here with an etag" : "kept here";
    if (r.deleted) return "deleted";
    if (r.etag && *r.etag == server_etag(c)) {
      if (!r.savedAt) return "merged, not yet on the server";
      if (r.savedAt == local_time(c)) return "in step";
    }
    return "other";
  }
};

// ------------------------------------------------------------ local guides

enum class Record { none, same_etag, other_etag, no_etag };

struct LocalCase {
  const char* what;
  bool on_server;
  Record record;
  bool changed_here;
  bool kept_here;
  std::vector<std::string> requests;
  bool changed;
  std::optional<std::string> title_after;
  std::string record_after;
  std::size_t copies;
};

class LocalGuides : public SyncTest, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(LocalGuides, ActByTheTable) {
  const LocalCase& c = GetParam();
  put_local('a', "Here");
  std::string etag = c.on_server ? put_server('a', "On the server") : std::string();
  const auto time = local_time('a');
  ASSERT_TRUE(time);
  if (c.record != Record::none) {
    InStep r;
    if (c.record == Record::same_etag) r.etag = etag;
    if (c.record == Record::other_etag) r.etag = kOtherEtag;
    r.savedAt = c.changed_here ? *time - 1000 : *time;
    r.keptHere = c.kept_here;
    map[id_of('a')] = r;
  }

  EXPECT_EQ(changed_by_pass(), c.changed);
  EXPECT_EQ(asked(c.requests.size()), c.requests);
  EXPECT_EQ(title_here('a'), c.title_after);
  EXPECT_EQ(record_state('a'), c.record_after);
  EXPECT_EQ(copies("a").size(), c.copies);
}

INSTANTIATE_TEST_SUITE_P(
    Sync, LocalGuides,
    ::testing::Values(
        LocalCase{"on the server without a record: the local version kept as a copy, the server's fetched", true,
                  Record::none, true, false, {"GET a"}, true, "On the server", "in step", 1},
        LocalCase{"same etag and changed here: pushed over the server's", true, Record::same_etag, true, false,
                  {"PUT a If-Match"}, false, "Here", "in step", 0},
        LocalCase{"same etag and unchanged: left alone", true, Record::same_etag, false, false, {}, false, "Here",
                  "in step", 0},
        LocalCase{"another etag and unchanged: fetched", true, Record::other_etag, false, false, {"GET a"}, true,
                  "On the server", "in step", 0},
        LocalCase{"kept here, unchanged and back on the server: fetched", true, Record::no_etag, false, true,
                  {"GET a"}, true, "On the server", "in step", 0},
        LocalCase{"another etag and changed here: reconciled", true, Record::other_etag, true, false, {"GET a"}, true,
                  "On the server", "in step", 1},
        LocalCase{"kept here, changed again and back on the server: a copy kept, then fetched", true,
                  Record::no_etag, true, true, {"GET a"}, true, "On the server", "in step", 1},
        LocalCase{"only here without a record: pushed as new", false, Record::none, true, false,
                  {"PUT a If-None-Match"}, false, "Here", "in step", 0},
        LocalCase{"only here without an etag, changed: pushed as new", false, Record::no_etag, true, false,
                  {"PUT a If-None-Match"}, false, "Here", "in step", 0},
        LocalCase{"only here without an etag, unchanged: pushed as new", false, Record::no_etag, false, false,
                  {"PUT a If-None-Match"}, false, "Here", "in step", 0},
        LocalCase{"kept here and unchanged: not offered", false, Record::no_etag, false, true, {}, false, "Here",
                  "kept here", 0},
        LocalCase{"kept here and changed: pushed as new", false, Record::no_etag, true, true, {"PUT a If-None-Match"},
                  false, "Here", "in step", 0},
        LocalCase{"gone from the server and changed here: kept here", false, Record::other_etag, true, false, {},
                  false, "Here", "kept here", 0},
        LocalCase{"gone from the server and unchanged: removed here", false, Record::other_etag, false, false, {},
                  true, std::nullopt, "none", 0}),
    testkit::named_by_what);

// ------------------------------------------------------------ server-only guides

enum class DeleteAnswer { as_served, not_found, changed };

struct ServerOnlyCase {
  const char* what;
  Record record;
  bool deleted;
  bool open_for_editing;
  DeleteAnswer answer;
  std::vector<std::string> requests;
  bool changed;
  std::string record_after;
  bool still_on_server;
};

class ServerOnlyGuides : public SyncTest, public ::testing::WithParamInterface<ServerOnlyCase> {};

TEST_P(ServerOnlyGuides, ActByTheRules) {
  const ServerOnlyCase& c = GetParam();
  const std::string etag = put_server('b', "On the server");
  if (c.record != Record::none) {
    InStep r;
    if (c.record == Record::same_etag) r.etag = etag;
    if (c.record == Record::other_etag) r.etag = kOtherEtag;
    r.savedAt = 1'000;
    r.deleted = c.deleted;
    map[id_of('b')] = r;
  }
  const auto before = map;
  if (c.open_for_editing) editing.insert(id_of('b'));
  if (c.answer == DeleteAnswer::not_found) server.script_next("DELETE", "/v1/guides/", standin::answer(404));
  if (c.answer == DeleteAnswer::changed) server.script_next("DELETE", "/v1/guides/", standin::answer(412));

  EXPECT_EQ(changed_by_pass(), c.changed);
  EXPECT_EQ(asked(c.requests.size()), c.requests);
  if (c.record_after == "unchanged") {
    EXPECT_EQ(map, before);
  } else {
    EXPECT_EQ(record_state('b'), c.record_after);
  }
  EXPECT_EQ(server.guide(id_of('b')).has_value(), c.still_on_server);
  EXPECT_EQ(title_here('b').has_value(), c.record_after == "in step");
}

INSTANTIATE_TEST_SUITE_P(
    Sync, ServerOnlyGuides,
    ::testing::Values(
        ServerOnlyCase{"no record: fetched", Record::none, false, false, DeleteAnswer::as_served, {"GET b"}, true,
                       "in step", true},
        ServerOnlyCase{"no record and open for editing: fetched all the same", Record::none, false, true,
                       DeleteAnswer::as_served, {"GET b"}, true, "in step", true},
        ServerOnlyCase{"a record and open for editing: left alone", Record::other_etag, false, true,
                       DeleteAnswer::as_served, {}, false, "unchanged", true},
        ServerOnlyCase{"a record whose folder is gone: fetched", Record::other_etag, false, false,
                       DeleteAnswer::as_served, {"GET b"}, true, "in step", true},
        ServerOnlyCase{"deleted here at the same etag: deleted on the server", Record::same_etag, true, false,
                       DeleteAnswer::as_served, {"DELETE b If-Match"}, false, "none", false},
        ServerOnlyCase{"deleted here while open for editing: deleted on the server all the same", Record::same_etag,
                       true, true, DeleteAnswer::as_served, {"DELETE b If-Match"}, false, "none", false},
        ServerOnlyCase{"deleted here, changed on the server since: fetched back", Record::other_etag, true, false,
                       DeleteAnswer::as_served, {"GET b"}, true, "in step", true},
        ServerOnlyCase{"deleted here without an etag: fetched back", Record::no_etag, true, false,
                       DeleteAnswer::as_served, {"GET b"}, true, "in step", true},
        ServerOnlyCase{"deleted here, the server answers 404: the deletion is complete", Record::same_etag, true,
                       false, DeleteAnswer::not_found, {"DELETE b If-Match"}, false, "none", true},
        ServerOnlyCase{"deleted here, the server answers 412: fetched back", Record::same_etag, true, false,
                       DeleteAnswer::changed, {"DELETE b If-Match", "GET b"}, true, "in step", true}),
    testkit::named_by_what);

// ------------------------------------------------------------ the pass as a whole

TEST_F(SyncTest, AFailureAfterOneFetchKeepsItsRecordAndTheCleanUpWaitsForAWholePass) {
  put_server('a', "First");
  put_server('b', "Second");
  map[id_of('c')] = InStep{kOtherEtag, 5, true, false};  // deleted here, gone from the server
  server.script_next("GET", "/v1/guides/" + id_of('b'), standin::answer(500));

  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ClientErrorKind::UnexpectedStatus);
  EXPECT_EQ(record_state('a'), "in step");
  EXPECT_EQ(record_state('b'), "none");
  EXPECT_EQ(record_state('c'), "deleted");

  EXPECT_TRUE(changed_by_pass());
  EXPECT_EQ(asked(1), std::vector<std::string>{"GET b"});
  EXPECT_EQ(record_state('b'), "in step");
  EXPECT_EQ(record_state('c'), "none");
}

TEST_F(SyncTest, TheFirstPassOfANewPairingMakesTheFolder) {
  fs::remove_all(folder);
  put_server('b', "On the server");

  EXPECT_TRUE(changed_by_pass());
  EXPECT_EQ(title_here('b'), "On the server");
  EXPECT_EQ(record_state('b'), "in step");
  EXPECT_TRUE(read_agreed_copy(folder, id_of('b')));
}

TEST_F(SyncTest, FoldersThatAreNoLocalGuidesAreNeverPushedKeptOrRemoved) {
  put_guide(folder, "notes", guide_manifest("Notes", 1));
  put_guide(folder, std::string(32, 'A'), guide_manifest("Upper", 1));
  files_fixture::put(folder / id_of('d') / "manifest.json", "{ not a manifest");
  put_server('d', "On the server");  // counts as missing here
  map[std::string(32, 'A')] = InStep{kOtherEtag, 5, false, false};

  EXPECT_TRUE(changed_by_pass());
  EXPECT_EQ(asked(1), std::vector<std::string>{"GET d"});
  EXPECT_TRUE(fs::exists(folder / "notes" / "manifest.json"));
  EXPECT_TRUE(fs::exists(folder / std::string(32, 'A') / "manifest.json"));
  EXPECT_EQ(title_here('d'), "On the server");
  EXPECT_EQ(map.count(std::string(32, 'A')), 1u);
}

TEST_F(SyncTest, AGuideOpenForEditingIsLeftAloneEvenWhenTheServerDroppedIt) {
  put_local('a', "Unchanged");
  put_local('e', "Changed");
  map[id_of('a')] = InStep{kOtherEtag, local_time('a'), false, false};
  map[id_of('e')] = InStep{kOtherEtag, 5, false, false};
  const auto before = map;
  editing = {id_of('a'), id_of('e')};

  EXPECT_FALSE(changed_by_pass());
  EXPECT_EQ(asked(0), std::vector<std::string>{});
  EXPECT_EQ(map, before);
  EXPECT_EQ(title_here('a'), "Unchanged");
  EXPECT_EQ(title_here('e'), "Changed");
}

TEST_F(SyncTest, AnEmptyServerListRemovesWhatIsUnchangedAndKeepsWhatChanged) {
  put_local('b', "Changed");
  map[id_of('b')] = InStep{kOtherEtag, 5, false, false};
  EXPECT_FALSE(changed_by_pass()) << "keeping a guide here changes no guide";
  EXPECT_EQ(record_state('b'), "kept here");

  put_local('a', "Unchanged");
  map[id_of('a')] = InStep{kOtherEtag, local_time('a'), false, false};
  EXPECT_TRUE(changed_by_pass());
  EXPECT_EQ(asked(0), std::vector<std::string>{}) << "a kept guide is not offered again";
  EXPECT_EQ(title_here('a'), std::nullopt);
  EXPECT_EQ(record_state('a'), "none");
  EXPECT_EQ(record_state('b'), "kept here");
}

TEST_F(SyncTest, AnUnauthorisedListFailsBeforeAnythingHereIsTouched) {
  client = standin::client_for(server, std::string(64, 'f'));
  put_local('a', "Here");
  put_server('b', "On the server");

  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ClientErrorKind::Unauthorized);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(title_here('b'), std::nullopt);
  EXPECT_EQ(server.guide(id_of('a')), std::nullopt);
}

TEST_F(SyncTest, ADownloadWhoseBytesMissTheirEtagFailsThePass) {
  put_server('b', "On the server");
  server.script_next("GET", "/v1/guides/" + id_of('b'),
                     standin::answer(200, {{"ETag", "\"" + kOtherEtag + "\""}}, *server.guide(id_of('b'))));

  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ClientErrorKind::BadAnswer);
  EXPECT_EQ(title_here('b'), std::nullopt);
  EXPECT_TRUE(map.empty());
}

TEST_F(SyncTest, AGuideFileOfANewerVersionIsFetchedEveryPassAndNeverStored) {
  const std::string newer = with_newer_format(bytes_of(file_form('b', "From the future")), data.path());
  ASSERT_TRUE(std::holds_alternative<files::ImportRefusal>(files::read_guides_from_bytes(newer)));
  EXPECT_EQ(std::get<files::ImportRefusal>(files::read_guides_from_bytes(newer)), files::ImportRefusal::newer);
  server.store_guide(id_of('b'), newer);

  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(changed_by_pass());
    EXPECT_EQ(asked(1), std::vector<std::string>{"GET b"});
    EXPECT_EQ(title_here('b'), std::nullopt);
    EXPECT_TRUE(map.empty());
  }
}

TEST_F(SyncTest, PushesRefusedForTheirOwnSakeDoNotStopThePass) {
  put_local('a', "Refused");
  put_local('b', "Taken");
  server.script_next("PUT", "/v1/guides/" + id_of('a'), standin::answer(413));
  EXPECT_FALSE(changed_by_pass());
  EXPECT_EQ(asked(2), (std::vector<std::string>{"PUT a If-None-Match", "PUT b If-None-Match"}));
  EXPECT_EQ(record_state('a'), "none");
  EXPECT_EQ(record_state('b'), "in step");

  server.script_next("PUT", "/v1/guides/" + id_of('a'), standin::answer(500));
  EXPECT_FALSE(changed_by_pass());
  EXPECT_EQ(asked(1), std::vector<std::string>{"PUT a If-None-Match"});
  EXPECT_EQ(record_state('a'), "none");

  EXPECT_FALSE(changed_by_pass());
  EXPECT_EQ(asked(1), std::vector<std::string>{"PUT a If-None-Match"});
  EXPECT_EQ(record_state('a'), "in step");
}

TEST_F(SyncTest, APushTheServerNoLongerAcceptsEndsThePass) {
  put_local('a', "Refused");
  put_local('b', "Waits");
  server.script_next("PUT", "/v1/guides/" + id_of('a'), standin::answer(401));

  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ClientErrorKind::Unauthorized);
  EXPECT_EQ(asked(1), std::vector<std::string>{"PUT a If-None-Match"});
  EXPECT_TRUE(map.empty());
}

TEST_F(SyncTest, APushAnswered412EndsInAReconcileAndCountsAsAChange) {
  put_local('a', "Here");
  const std::string etag = put_server('a', "On the server");
  map[id_of('a')] = InStep{etag, 5, false, false};
  server.script_next("PUT", "/v1/guides/" + id_of('a'), standin::answer(412));

  EXPECT_TRUE(changed_by_pass());
  EXPECT_EQ(asked(2), (std::vector<std::string>{"PUT a If-Match", "GET a"}));
  EXPECT_EQ(title_here('a'), "On the server");
  EXPECT_EQ(record_state('a'), "in step");
  EXPECT_EQ(copies("a").size(), 1u);
}

// ------------------------------------------------------------ reconcile

// A guide pushed from here, so that this computer and the server agree on it.
class Reconcile : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    put_local('a', "Agreed");
    ASSERT_FALSE(changed_by_pass());
    ASSERT_EQ(record_state('a'), "in step");
  }
  // The server's guide as another device changes it.
  void change_on_server(const std::function<void(qmf::Guide&)>& change) {
    auto built = files::build_file_guide(folder, id_of('a'));
    ASSERT_TRUE(built);
    change(built.value().doc.guide);
    server.store_guide(id_of('a'), bytes_of(std::move(built.value())));
  }
  void retitle_here(const std::string& title) {
    ASSERT_TRUE(storage::set_guide_title(folder, id_of('a'), title));
    const fs::path manifest = folder / id_of('a') / "manifest.json";
    fs::last_write_time(manifest, fs::last_write_time(manifest) + std::chrono::seconds(2));
  }
  qmf::Guide guide_here() {
    auto built = files::build_file_guide(folder, id_of('a'));
    EXPECT_TRUE(built);
    return built ? built.value().doc.guide : qmf::Guide{};
  }
};

TEST_F(Reconcile, ChangesOfBothSidesAreMergedUploadedAndAgreed) {
  change_on_server([](qmf::Guide& g) { g.steps[1].title = "Step from the server"; });
  retitle_here("Title from here");

  EXPECT_TRUE(changed_by_pass());
  EXPECT_EQ(asked(2), (std::vector<std::string>{"GET a", "PUT a If-Match"}));
  const qmf::Guide here = guide_here();
  EXPECT_EQ(here.title, "Title from here");
  EXPECT_EQ(here.steps[1].title, "Step from the server");
  EXPECT_EQ(record_state('a'), "in step");
  auto agreed = read_agreed_copy(folder, id_of('a'));
  ASSERT_TRUE(agreed);
  EXPECT_EQ(agreed->title, "Title from here");
  EXPECT_EQ(agreed->steps[1].title, "Step from the server");
  EXPECT_TRUE(copies("a").empty());
}

TEST_F(Reconcile, AMergedUploadAnswered412IsPushedByTheNextPass) {
  change_on_server([](qmf::Guide& g) { g.steps[1].title = "Step from the server"; });
  retitle_here("Title from here");
  server.script_next("PUT", "/v1/guides/" + id_of('a'), standin::answer(412));

  EXPECT_TRUE(changed_by_pass());
  EXPECT_EQ(record_state('a'), "merged, not yet on the server");
  EXPECT_EQ(guide_here().title, "Title from here");

  EXPECT_FALSE(changed_by_pass());
  EXPECT_EQ(asked(1), std::vector<std::string>{"PUT a If-Match"});
  EXPECT_EQ(record_state('a'), "in step");
}

TEST_F(Reconcile, AMergedUploadTheServerNoLongerAcceptsFailsThePassAndKeepsTheMerge) {
  change_on_server([](qmf::Guide& g) { g.steps[1].title = "Step from the server"; });
  retitle_here("Title from here");
  server.script_next("PUT", "/v1/guides/" + id_of('a'), standin::answer(401));

  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ClientErrorKind::Unauthorized);
  EXPECT_EQ(record_state('a'), "merged, not yet on the server");
  EXPECT_EQ(guide_here().title, "Title from here");
  EXPECT_EQ(guide_here().steps[1].title, "Step from the server");
}

TEST_F(Reconcile, ConflictingChangesKeepACopyThatTheNextPassUploadsAsNew) {
  change_on_server([](qmf::Guide& g) { g.title = "Title from the server"; });
  retitle_here("Title from here");

  EXPECT_TRUE(changed_by_pass());
  EXPECT_EQ(asked(2), (std::vector<std::string>{"GET a", "GET a"}));
  EXPECT_EQ(title_here('a'), "Title from the server");
  EXPECT_EQ(record_state('a'), "in step");
  const auto kept = copies("a");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(title_here(kept[0]), "Title from here (changes from Desk 4)");
  EXPECT_EQ(map.count(kept[0]), 0u);

  EXPECT_FALSE(changed_by_pass());
  auto all = server.wait_requests(seen + 2);
  EXPECT_EQ(all.back().target, "/v1/guides/" + kept[0]);
  EXPECT_EQ(all.back().header("If-None-Match"), "*");
  EXPECT_TRUE(map.at(kept[0]).etag);
}

TEST_F(SyncTest, AConflictCopyTitleIsClippedTo200Characters) {
  put_local('a', std::string(230, 'x'));
  put_server('a', "On the server");

  EXPECT_TRUE(changed_by_pass());
  const auto kept = copies("a");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(title_here(kept[0]), std::string(199, 'x') + "…");
}

TEST_F(SyncTest, AConflictCopyThatCannotBeWrittenLeavesTheGuideAndItsRecord) {
  for (const bool kept_here : {false, true}) {
    SCOPED_TRACE(kept_here ? "kept here" : "changed on both sides");
    put_local('a', "Here");
    put_server('a', "On the server");
    InStep record{std::nullopt, 5, false, kept_here};
    if (!kept_here) record.etag = kOtherEtag;
    map[id_of('a')] = record;
    const auto before = map;
    auto faults = std::make_shared<platform::system::FaultFiles>();
    faults->fail(platform::system::FileCall::write, ENOSPC);
    platform::system::install_files(faults);

    auto outcome = pass();
    platform::system::install_files(nullptr);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(title_here('a'), "Here");
    EXPECT_EQ(map, before);
    EXPECT_TRUE(copies("a").empty());
  }
}

// ------------------------------------------------------------ the local guides

TEST_F(SyncTest, TheLocalGuidesFollowEveryChangeOfTheirManifestsAndLocks) {
  put_local('a', "First");
  put_local('b', "Second");
  put_guide(folder, "notes", guide_manifest("Notes", 1));
  const auto names = [&] { return readable_guide_names(folder); };
  ASSERT_EQ(names(), (std::vector<std::string>{id_of('a'), id_of('b')}));

  files_fixture::put(folder / id_of('a') / "manifest.json", "{ no longer a manifest");
  EXPECT_EQ(names(), std::vector<std::string>{id_of('b')});
  put_local('a', "First again");
  EXPECT_EQ(names(), (std::vector<std::string>{id_of('a'), id_of('b')}));
  {
    auto held = storage::lock_folder(folder / id_of('b') / storage::kLockFile);
    ASSERT_TRUE(held);
    EXPECT_EQ(names(), std::vector<std::string>{id_of('a')});
  }
  EXPECT_EQ(names(), (std::vector<std::string>{id_of('a'), id_of('b')}));
  fs::remove_all(folder / id_of('a'));
  EXPECT_EQ(names(), std::vector<std::string>{id_of('b')});
}

// ------------------------------------------------------------ the editing test

TEST(GuideOpenForEditing, IsAFolderOfTheRecordingsNamedByTheId) {
  testkit::TempFolder recordings;
  const std::string id = id_of('a');
  fs::create_directories(recordings.path() / id);
  files_fixture::put(recordings.path() / id_of('b'), "a file, not a folder");
  EXPECT_TRUE(guide_open_for_editing(recordings.path(), id));
  EXPECT_FALSE(guide_open_for_editing(recordings.path(), id_of('b')));
  EXPECT_FALSE(guide_open_for_editing(recordings.path(), id_of('c')));
  EXPECT_FALSE(guide_open_for_editing(recordings.path(), ""));
  EXPECT_FALSE(guide_open_for_editing(std::nullopt, id));
}

}  // namespace sync_test
}  // namespace vorsel::server

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "library_fixture.hpp"
#include "recorder/records/manifest/display.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/titles.hpp"

namespace storage_test {
namespace storage_listing_test {

using namespace recorder::storage;

constexpr std::uint64_t kSaved = 1'800'000'000'000;

class ListingTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    forget_library_pictures();
    forget_library_listing();
  }
  void TearDown() override {
    forget_library_pictures();
    forget_library_listing();
    StorageTest::TearDown();
  }
  fs::path library() const { return root() / "library.noindex"; }

  // The rows as JSON, each cover address replaced by "cover".
  std::string rows_json(const std::vector<ListedGuide>& rows) {
    json::Ordered all = json::Ordered::array();
    for (auto row : rows) {
      if (row.cover) {
        EXPECT_TRUE(row.cover->starts_with("http://qmlib.localhost/"));
        row.cover = "cover";
      }
      all.push_back(listed_guide_json(row));
    }
    return all.dump();
  }

  // The fixture library of the listing, search and read tests.
  void fill_library() {
    auto titled = masked_manifest({1, 2});
    titled.recording.title = "Install the Printer";
    titled.steps[0].title = "Open Settings";
    titled.steps[1].title = "Click Devices";
    titled.steps[1].rename = "Choose the printer";
    titled.steps[1].description = "Lists what is attached";
    titled.steps[1].after.push_back({});
    titled.steps[1].after.back().seq = 3;
    titled.steps[1].after.back().title = "Wait";
    put_guide(library(), id_of('1'), titled, kSaved + 5000);

    auto untitled = masked_manifest({1});
    untitled.steps[0].bubble = "Send the quarterly report";
    untitled.steps[0].description = "Opens mail";
    put_guide(library(), id_of('2'), untitled, kSaved + 4000);

    fs::create_directories(library() / id_of('3'));
    put(library() / id_of('3') / "manifest.json", "{ damaged");
    set_manifest_time(library() / id_of('3'), kSaved + 3000);

    auto discarded = masked_manifest({1});
    discarded.recording.end = recorder::manifest::Discarded{};
    put_guide(library(), id_of('4'), discarded, kSaved);

    put_guide(library(), id_of('5'), masked_manifest({1}), kSaved);
    held = lock_folder(library() / id_of('5') / ".lock");
    ASSERT_TRUE(held);

    auto missing = masked_manifest({1, 2});
    missing.recording.title = "Missing frame";
    put_guide(library(), id_of('6'), missing, kSaved + 2000);
    fs::remove(library() / id_of('6') / "step-000001.webp");

    auto elsewhere = masked_manifest({1});
    elsewhere.recording.title = "On another system";
    elsewhere.recording.system = recorder::manifest::System{"macos", std::nullopt, std::nullopt, std::nullopt};
    put_guide(library(), id_of('7'), elsewhere, kSaved + 1000);

    auto filed = masked_manifest({1});
    filed.recording.title = "Filed and translated";
    fill_folder(library() / id_of('8'), filed);
    json::Value tree = json::Value::parse(slurp(library() / id_of('8') / "manifest.json"));
    tree["collection"] = "  " + std::string(80, 'c');
    tree["translation"] = {{"language", "de"}, {"from", "Filed"}};
    put(library() / id_of('8') / "manifest.json", tree.dump(2));
    set_manifest_time(library() / id_of('8'), kSaved + 1000);
  }

  std::optional<FolderLock> held;
};

TEST_F(ListingTest, RowsDescribeEveryListedGuideNewestFirst) {
  fill_library();
  auto lists = list_folder_guides({library(), root() / "no such folder"});
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(lists[1].empty());
  const std::string untitled = default_recording_title(1'772'697'600'000);
  const std::string expected =
      R"([{"id":"11111111111111111111111111111111","title":"Install the Printer","steps":3,"startedAt":1772697600000,"savedAt":1800000005000,"cover":"cover","unreadable":false,"collection":null,"runsHere":true,"translation":null},)"
      R"({"id":"22222222222222222222222222222222","title":")" + untitled + R"(","steps":1,"startedAt":1772697600000,"savedAt":1800000004000,"cover":"cover","unreadable":false,"collection":null,"runsHere":true,"translation":null},)"
      R"({"id":"33333333333333333333333333333333","title":"","steps":0,"startedAt":0,"savedAt":1800000003000,"cover":null,"unreadable":true,"collection":null,"runsHere":false,"translation":null},)"
      R"({"id":"66666666666666666666666666666666","title":"Missing frame","steps":2,"startedAt":1772697600000,"savedAt":1800000002000,"cover":null,"unreadable":false,"collection":null,"runsHere":true,"translation":null},)"
      R"({"id":"77777777777777777777777777777777","title":"On another system","steps":1,"startedAt":1772697600000,"savedAt":1800000001000,"cover":"cover","unreadable":false,"collection":null,"runsHere":false,"translation":null},)"
      R"({"id":"88888888888888888888888888888888","title":"Filed and translated","steps":1,"startedAt":1772697600000,"savedAt":1800000001000,"cover":"cover","unreadable":false,"collection":")" +
      std::string(63, 'c') + "\u2026" + R"(","runsHere":true,"translation":{"language":"de","from":"Filed"}}])";
  EXPECT_EQ(rows_json(lists[0]), expected);
}

TEST_F(ListingTest, ACoverKeepsItsAddressWhileTheManifestStaysTheSame) {
  put_guide(library(), kId, masked_manifest({1}), kSaved);
  put_guide(library(), kOtherId, masked_manifest({1}), kSaved);
  auto first = list_folder_guides({library()})[0];
  auto second = list_folder_guides({library()})[0];
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].id, kId);  // equal times list by id
  EXPECT_EQ(first[0].cover, second[0].cover);
  EXPECT_EQ(first[1].cover, second[1].cover);
  EXPECT_NE(first[0].cover, first[1].cover);

  set_manifest_time(library() / kId, kSaved + 1);
  auto third = list_folder_guides({library()})[0];
  EXPECT_EQ(third[0].id, kId);
  EXPECT_NE(third[0].cover, first[0].cover);
  EXPECT_EQ(serve_library_picture_at(*first[0].cover).status, 404);
  EXPECT_EQ(serve_library_picture_at(*third[0].cover).status, 200);

  fs::remove_all(library() / kOtherId);
  (void)list_folder_guides({library()});
  EXPECT_EQ(serve_library_picture_at(*first[1].cover).status, 404);
}

TEST_F(ListingTest, SearchFindsTitlesThenStepTextsInListingOrder) {
  fill_library();
  struct Case {
    std::string query;
    std::vector<std::string> hits;
  };
  auto hit_text = [](const FolderHit& hit) {
    return hit.id.substr(0, 1) + (hit.step ? " " + std::to_string(hit.step->number) + " " + hit.step->title : "");
  };
  const Case cases[] = {
      {"  PRINTER \n", {"1"}},                          // a title match ends the guide's search
      {"choose", {"1 2 Choose the printer"}},           // the rename is what is matched and shown
      {"devices", {}},                                   // a renamed step's own title is not searched
      {"ATTACHED", {"1 2 Choose the printer"}},          // a description hit shows the step's title
      {"open settings", {"1 1 Open Settings"}},
      {"quarterly", {"2 1 Click 1"}},                    // the bubble, shown with the step's title
      {"opens mail", {}},                                // the bubble hides the description
      {"on another", {"7"}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& hit : search_folder_guides(library(), c.query)) got.push_back(hit_text(hit));
    EXPECT_EQ(got, c.hits) << "query '" << c.query << "'";
  }
  EXPECT_TRUE(search_folder_guides(root() / "no such folder", "printer").empty());
  // Damaged and held folders are never hits.
  auto all = search_folder_guides(library(), "click");
  for (const auto& hit : all) {
    EXPECT_NE(hit.id, id_of('3'));
    EXPECT_NE(hit.id, id_of('5'));
  }
  EXPECT_EQ(folder_hit_json(FolderHit{kId, StepHit{2, "Choose"}}).dump(),
            R"({"id":")" + kId + R"(","step":{"number":2,"title":"Choose"}})");
  EXPECT_EQ(folder_hit_json(FolderHit{kId, std::nullopt}).dump(), R"({"id":")" + kId + R"(","step":null})");
}

TEST_F(ListingTest, AGuideReadsForExportOnlyWhenEveryStepIsMaskedAndThere) {
  fill_library();
  auto tree = json::Value::parse(slurp(library() / id_of('1') / "manifest.json"));
  tree["steps"][1]["repair"] = {{"size", {{"width", 3}}}};
  tree["collection"] = " Office ";
  put(library() / id_of('1') / "manifest.json", tree.dump());
  auto guide = read_folder_guide(library(), id_of('1'));
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->title, "Install the Printer");
  ASSERT_EQ(guide->steps.size(), 2u);
  EXPECT_EQ(guide->steps[1].first.wording.title, "Click Devices");
  EXPECT_EQ(guide->steps[1].second.rename, "Choose the printer");
  EXPECT_EQ(guide->steps[1].second.after.size(), 1u);
  EXPECT_EQ(guide->steps[0].first.frame, "");
  EXPECT_EQ(guide->steps[0].first.framePath, library() / id_of('1') / "step-000001.webp");
  ASSERT_EQ(guide->repairs.size(), 2u);
  EXPECT_EQ(guide->repairs[0], std::nullopt);
  EXPECT_EQ(guide->repairs[1]->dump(), R"({"size":{"width":3}})");
  EXPECT_EQ(guide->collection, "Office");
  EXPECT_TRUE(guide->zoomEnabled);

  EXPECT_FALSE(read_folder_guide(library(), id_of('3')));  // damaged
  EXPECT_FALSE(read_folder_guide(library(), id_of('5')));  // held
  EXPECT_FALSE(read_folder_guide(library(), id_of('6')));  // a frame is missing
  EXPECT_FALSE(read_folder_guide(library(), "short"));
  auto unmasked = masked_manifest({1, 2});
  unmasked.steps[1].redacted = false;
  put_guide(library(), id_of('9'), unmasked, kSaved);
  EXPECT_FALSE(read_folder_guide(library(), id_of('9')));
  // The untitled guide is named by its start.
  EXPECT_EQ(read_folder_guide(library(), id_of('2'))->title, default_recording_title(1'772'697'600'000));
}

TEST_F(ListingTest, MaskingIsConsistentWhenCoversAndHandMarksGoTogether) {
  using recorder::records::Mark;
  using recorder::records::MarkKind;
  auto step = [](const char* file, std::optional<std::vector<Mark>> marks) {
    GuideStep s;
    s.framePath = fs::path("/lib/guide") / file;
    s.redactions = std::move(marks);
    std::pair<GuideStep, StepExtras> pair{s, {}};
    return pair;
  };
  const Mark by_hand{MarkKind::byHand, 1, 1, 2, 2};
  const Mark found{MarkKind::email, 1, 1, 2, 2};
  std::vector<std::pair<GuideStep, StepExtras>> steps = {
      step("step-1.webp", std::vector<Mark>{}),                  // masked, nothing found
      step("step-2-covered-1.webp", std::vector<Mark>{by_hand}),  // covered by hand
      step("step-3.webp", std::nullopt),                          // never masked
      step("step-4.webp", std::vector<Mark>{by_hand}),            // a hand mark without its cover
      step("step-5-covered-2.webp", std::vector<Mark>{found}),    // a cover without a hand mark
      step("step-6.webp", std::vector<Mark>{found}),
  };
  EXPECT_EQ(unredacted_step_numbers(steps), (std::vector<std::uint64_t>{3, 4, 5}));
  EXPECT_TRUE(step_masking_consistent(steps[1].first));
  EXPECT_FALSE(step_masking_consistent(steps[3].first));
}

TEST_F(ListingTest, ManifestStepRepairsComeFromObjectsWithASeq) {
  EXPECT_TRUE(read_manifest_steps(R"({"steps":{"seq":1}})").empty());
  EXPECT_TRUE(read_manifest_steps("not json").empty());
  auto pairs = read_manifest_steps(
      R"({"steps":[{"seq":1,"repair":{"size":1}},{"seq":-1,"repair":{}},{"seq":2,"repair":[1]},{"seq":3},7,{"seq":4,"repair":{"reveal":[]}}]})");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, 1u);
  EXPECT_EQ(pairs[0].second.dump(), R"({"size":1})");
  EXPECT_EQ(pairs[1].first, 4u);
}

TEST_F(ListingTest, TheCacheAnswersAsAFreshReadAndSeesARewriteOfTheSameSize) {
  fill_library();
  const auto first = list_folder_guides({library()});
  const auto warm = list_folder_guides({library()});
  // Unchanged guides keep their covers' addresses.
  EXPECT_EQ(warm, first);
  forget_library_listing();
  EXPECT_EQ(rows_json(list_folder_guides({library()})[0]), rows_json(warm[0]));
  EXPECT_TRUE(search_folder_guides(library(), "mail the quarterly").empty());

  // Rewritten in place from outside: same size, same modification time.
  const fs::path manifest = library() / id_of('2') / "manifest.json";
  std::string text = slurp(manifest);
  const auto at = text.find("Send the quarterly");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 4, "Mail");
  {
    std::ofstream out(manifest, std::ios::binary | std::ios::in | std::ios::out);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  set_manifest_time(library() / id_of('2'), kSaved + 4000);
  const auto hits = search_folder_guides(library(), "mail the quarterly");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].id, id_of('2'));
  const auto seen = list_folder_guides({library()});
  forget_library_listing();
  EXPECT_EQ(rows_json(seen[0]), rows_json(list_folder_guides({library()})[0]));
}

// Searches in a row answer from what the last pass found while nothing in
// the store changed; whatever another program changes there is seen by the
// very next search, as a search that read every folder afresh would see it.
TEST_F(ListingTest, TheNextSearchSeesAnyChangeMadeOutside) {
  fill_library();
  auto ids = [&](std::string_view query) {
    std::vector<std::string> found;
    for (const auto& hit : search_folder_guides(library(), query)) found.push_back(hit.id);
    return found;
  };
  auto titled = [](std::string title) {
    auto m = masked_manifest({1});
    m.recording.title = std::move(title);
    return m;
  };
  const fs::path second = library() / id_of('2') / "manifest.json";
  struct Case {
    std::string what;
    std::function<void()> change;
    std::string query;
    std::vector<std::string> before, after;
  };
  // The same number of bytes in the same file.
  auto write_over = [&](std::string_view from, std::string_view to) {
    std::string text = slurp(second);
    text.replace(text.find(from), from.size(), to);
    std::ofstream out(second, std::ios::binary | std::ios::in | std::ios::out);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
  std::optional<FolderLock> taken;
  const std::vector<Case> cases = {
      {"a manifest written over in place", [&] { write_over("Send", "Mail"); }, "mail the quarterly", {},
       {id_of('2')}},
      {"a manifest replaced by a rename", [&] {
         put(library() / id_of('2') / "next.json", manifest_text(titled("Renamed in place")));
         fs::rename(library() / id_of('2') / "next.json", second);
       }, "renamed in place", {}, {id_of('2')}},
      {"a guide folder copied in", [&] { put_guide(library(), id_of('9'), titled("Copied in"), kSaved); },
       "copied in", {}, {id_of('9')}},
      {"a guide folder removed", [&] { fs::remove_all(library() / id_of('9')); }, "copied in", {id_of('9')}, {}},
      {"a guide's lock taken", [&] { taken = lock_folder(library() / id_of('1') / ".lock"); }, "printer",
       {id_of('1')}, {}},
      {"the lock let go", [&] { taken.reset(); }, "printer", {}, {id_of('1')}},
      {"the locked guide let go, its lock file kept", [&] { held.reset(); }, "manuals", {}, {id_of('5')}},
      {"a guide folder replaced under its name", [&] {
         put_guide(root() / "elsewhere", id_of('2'), titled("Replaced"), kSaved);
         fs::rename(library() / id_of('2'), root() / "aside");
         fs::rename(root() / "elsewhere" / id_of('2'), library() / id_of('2'));
       }, "replaced", {}, {id_of('2')}},
      {"the replacing folder written over in place", [&] { write_over("Replaced", "Reworded"); }, "reworded", {},
       {id_of('2')}},
      {"the listing dropped", [&] { forget_library_listing(); }, "reworded", {id_of('2')}, {id_of('2')}},
      {"then written over again", [&] { write_over("Reworded", "Reformed"); }, "reformed", {}, {id_of('2')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.what.starts_with("the locked guide")) {
      // Its title, written while the guide was held, is read once it is let go.
      put(library() / id_of('5') / "manifest.json", manifest_text(titled("Manuals")));
    }
    EXPECT_EQ(ids(c.query), c.before);
    EXPECT_EQ(ids(c.query), c.before);
    c.change();
    EXPECT_EQ(ids(c.query), c.after);
    EXPECT_EQ(summarize_folder_guides(library()).guides, list_folder_guides({library()})[0].size());
  }
}

TEST_F(ListingTest, TheSummaryCountsWhatTheListingListsAndTheReadableGuidesCollections) {
  fill_library();
  const auto summary = summarize_folder_guides(library());
  EXPECT_EQ(summary.guides, list_folder_guides({library()})[0].size());
  EXPECT_EQ(summary.collections, (std::vector<std::string>{std::string(63, 'c') + "…"}));
}

// The Library window's first reads come together, often with another
// window's still under way: a pass that starts while another is reading
// the same store waits for it and reads no manifest again, and both answer
// the same.
TEST_F(ListingTest, PassesThatComeTogetherReadEachManifestOnce) {
  fill_library();
  std::atomic<int> manifest_reads{0};
  std::atomic<bool> first{true};
  std::thread beside;
  std::string beside_rows;
  files->on_call = [&](const platform::system::FaultFiles::Call& call) {
    if (call.call != platform::system::FileCall::read || !call.path.ends_with("manifest.json")) return;
    ++manifest_reads;
    if (!first.exchange(false)) return;
    // The first pass's first read: a second pass starts, and is given the
    // time to read beside it.
    beside = std::thread([&] { beside_rows = rows_json(list_folder_guides({library()})[0]); });
    (void)testkit::wait_until([&] { return manifest_reads.load() > 1; }, std::chrono::milliseconds(1500));
  };
  files->forget_calls();
  const std::string rows = rows_json(list_folder_guides({library()})[0]);
  ASSERT_TRUE(beside.joinable());
  beside.join();
  files->on_call = nullptr;
  EXPECT_EQ(beside_rows, rows);
  std::map<std::string, int> reads;
  for (const auto& call : files->calls())
    if (call.call == platform::system::FileCall::read && call.path.ends_with("manifest.json")) ++reads[call.path];
  EXPECT_FALSE(reads.empty());
  for (const auto& [path, times] : reads) EXPECT_EQ(times, 1) << path;
}

// A listing that keeps its record on disk, as the program does: a new
// start (the cache dropped) reads again only the manifests that changed,
// and answers as a process without any record would.
class RecordedListingTest : public ListingTest {
 protected:
  void SetUp() override {
    ListingTest::SetUp();
    set_folder_settling_time(std::chrono::milliseconds(20));
    keep_listing_records_in(records());
  }
  void TearDown() override {
    wait_for_listing_records();
    keep_listing_records_in(std::nullopt);
    set_folder_settling_time(std::chrono::seconds(3));
    ListingTest::TearDown();
  }
  fs::path records() const { return root() / "records"; }
  // Listed once the manifests have settled, and the record written.
  void list_and_record() {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    (void)list_folder_guides({library()});
    wait_for_listing_records();
  }
  fs::path record() const {
    const auto names = names_in(records());
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? fs::path() : records() / names[0];
  }
  static constexpr const char* kQueries[] = {"sattings", "quarterly", "away", "printer", "system"};
  // The rows and the hits of every query, as this process now gives them.
  std::string answers() {
    std::string out = rows_json(list_folder_guides({library()})[0]);
    for (const char* query : kQueries)
      for (const auto& hit : search_folder_guides(library(), query)) out += "\n" + folder_hit_json(hit).dump();
    return out;
  }
  std::string answers_without_record() {
    wait_for_listing_records();
    keep_listing_records_in(std::nullopt);
    forget_library_listing();
    std::string out = answers();
    keep_listing_records_in(records());
    forget_library_listing();
    return out;
  }
  std::vector<std::string> manifests_read() {
    std::vector<std::string> read;
    for (const auto& call : files->calls())
      if (call.call == platform::system::FileCall::read && call.path.ends_with("manifest.json"))
        read.push_back(fs::path(call.path).parent_path().filename().string());
    std::sort(read.begin(), read.end());
    return read;
  }
};

TEST_F(RecordedListingTest, ANewStartReadsOnlyTheChangedManifestsAndAnswersAsAFreshRead) {
  fill_library();
  list_and_record();
  ASSERT_FALSE(record().empty());

  // While the program is away: another program rewrites a step title in
  // place (same size, modification time put back), a guide is deleted,
  // one is added, and the day's time zone is another.
  const fs::path manifest = library() / id_of('1') / "manifest.json";
  std::string text = slurp(manifest);
  const auto at = text.find("Open Settings");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 13, "Open Sattings");
  {
    std::ofstream out(manifest, std::ios::binary | std::ios::in | std::ios::out);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  set_manifest_time(library() / id_of('1'), kSaved + 5000);
  fs::remove_all(library() / id_of('7'));
  auto added = masked_manifest({1});
  added.recording.title = "Added while away";
  put_guide(library(), id_of('9'), added, kSaved + 9000);
  const char* zone = std::getenv("TZ");
  const std::optional<std::string> old_zone = zone ? std::optional<std::string>(zone) : std::nullopt;
  ::setenv("TZ", "<+14>-14", 1);
  ::tzset();

  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  forget_library_listing();
  files->forget_calls();
  const std::string started = answers();
  // The untitled guide's title is made again in the new zone.
  EXPECT_EQ(manifests_read(), (std::vector<std::string>{id_of('1'), id_of('9')}));
  EXPECT_NE(started.find(default_recording_title(1'772'697'600'000)), std::string::npos);
  EXPECT_NE(started.find("\"Open Sattings\""), std::string::npos);
  EXPECT_EQ(started, answers_without_record());

  if (old_zone) ::setenv("TZ", old_zone->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(RecordedListingTest, ARecordThatCannotBeTrustedIsReadAsNone) {
  fill_library();
  list_and_record();
  const fs::path path = record();
  const std::string kept = slurp(path);
  const std::string fresh = answers_without_record();
  struct Damage {
    const char* name;
    std::function<std::string(std::string)> damage;
  };
  const Damage damages[] = {
      {"a letter of a title changed", [](std::string bytes) {
         const auto at = bytes.find("Install the Printer");
         if (at != std::string::npos) bytes[at] = 'X';
         return bytes;
       }},
      {"cut in half", [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); }},
      {"its last byte gone", [](std::string bytes) { return bytes.substr(0, bytes.size() - 1); }},
      {"empty", [](std::string) { return std::string(); }},
  };
  for (const auto& [name, damage] : damages) {
    put(path, damage(kept));
    forget_library_listing();
    EXPECT_EQ(answers(), fresh) << name;
    wait_for_listing_records();
    EXPECT_EQ(slurp(path), kept) << name << ": the record is written again";
  }
}

// Outside changes to guide folders that stood unchanged before a warm
// listing, which then trusts their times: each is seen as a fresh read
// sees it.
struct FolderChange {
  const char* name;
  std::function<void(const fs::path& folder)> before;  // before the warm listing
  std::function<void(const fs::path& folder, std::optional<FolderLock>& held)> after;
  // Whether the untouched guide keeps its cover's address.
  bool same_address = true;
};

class SettledListingTest : public ListingTest, public ::testing::WithParamInterface<FolderChange> {
 protected:
  void SetUp() override {
    ListingTest::SetUp();
    set_folder_settling_time(std::chrono::milliseconds(20));
  }
  void TearDown() override {
    set_folder_settling_time(std::chrono::seconds(3));
    ListingTest::TearDown();
  }
};

TEST_P(SettledListingTest, AWarmListingAnswersAsAFreshRead) {
  const auto& change = GetParam();
  auto changed = masked_manifest({1, 2});
  changed.recording.title = "Changed from outside";
  put_guide(library(), kId, changed, kSaved);
  put_guide(library(), kOtherId, masked_manifest({1}), kSaved + 1000);
  if (change.before) change.before(library() / kId);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const auto first = list_folder_guides({library()})[0];
  ASSERT_EQ(first.size(), 2u);

  change.after(library() / kId, held);
  const auto warm = list_folder_guides({library()})[0];
  const auto warm_hits = search_folder_guides(library(), "changed");
  for (const auto& row : warm) {
    if (!row.cover) continue;
    EXPECT_EQ(serve_library_picture_at(*row.cover).status, 200) << row.id;
  }
  EXPECT_EQ(warm[0].cover == first[0].cover, change.same_address);

  forget_library_listing();
  EXPECT_EQ(rows_json(warm), rows_json(list_folder_guides({library()})[0]));
  EXPECT_EQ(warm_hits, search_folder_guides(library(), "changed"));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SettledListingTest,
    ::testing::Values(
        FolderChange{"NothingChanges", nullptr, [](const fs::path&, std::optional<FolderLock>&) {}},
        FolderChange{"ALockIsTakenWhereNoLockFileWas", nullptr,
                     [](const fs::path& folder, std::optional<FolderLock>& held) {
                       held = lock_folder(folder / ".lock");
                       ASSERT_TRUE(held);
                     }},
        FolderChange{"ALockFileThatWasThereIsTaken",
                     [](const fs::path& folder) { put(folder / ".lock", ""); },
                     [](const fs::path& folder, std::optional<FolderLock>& held) {
                       held = lock_folder(folder / ".lock");
                       ASSERT_TRUE(held);
                     }},
        FolderChange{"TheCoverFrameIsRemoved", nullptr,
                     [](const fs::path& folder, std::optional<FolderLock>&) {
                       fs::remove(folder / "step-000001.webp");
                     }},
        FolderChange{"TheCoverFramesLinkLosesItsTarget",
                     [](const fs::path& folder) {
                       fs::rename(folder / "step-000001.webp", folder.parent_path().parent_path() / "frame.webp");
                       fs::create_symlink(folder.parent_path().parent_path() / "frame.webp",
                                          folder / "step-000001.webp");
                     },
                     [](const fs::path& folder, std::optional<FolderLock>&) {
                       fs::remove(folder.parent_path().parent_path() / "frame.webp");
                     }},
        FolderChange{"TheManifestIsRewrittenInPlace", nullptr,
                     [](const fs::path& folder, std::optional<FolderLock>&) {
                       std::string text = slurp(folder / "manifest.json");
                       const auto at = text.find("Changed from outside");
                       ASSERT_NE(at, std::string::npos);
                       text.replace(at, 7, "Renamed");
                       std::ofstream out(folder / "manifest.json", std::ios::binary | std::ios::in | std::ios::out);
                       out.write(text.data(), static_cast<std::streamsize>(text.size()));
                     }},
        FolderChange{"TheGuideFolderBecomesALink", nullptr,
                     [](const fs::path& folder, std::optional<FolderLock>&) {
                       const fs::path moved = folder.parent_path().parent_path() / "moved";
                       fs::rename(folder, moved);
                       fs::create_directory_symlink(moved, folder);
                     }},
        FolderChange{"TheListedPicturesAreDropped", nullptr,
                     [](const fs::path&, std::optional<FolderLock>&) { forget_library_pictures(); }, false}),
    [](const ::testing::TestParamInfo<FolderChange>& info) { return std::string(info.param.name); });

}  // namespace storage_listing_test
}  // namespace storage_test

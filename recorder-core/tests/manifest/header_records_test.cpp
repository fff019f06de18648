#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/print.hpp"
#include "recorder/records/manifest/display.hpp"
#include "recorder/records/manifest/end.hpp"
#include "recorder/records/manifest/links.hpp"
#include "testkit/read_cases.hpp"

namespace recorder::manifest {
namespace header_records_test {

using testkit::outcome;
using testkit::read_ok;

// A header record read from a parsed tree, as the manifest reader reads it.
struct TreeCase {
  const char* what;
  std::string (*read)(json::Input&);
  std::string text;
  std::string message;  // "ok" when it reads
};

void check(const TreeCase& row) {
  SCOPED_TRACE(row.what);
  auto tree = json::parse_tree(row.text);
  ASSERT_TRUE(tree.ok()) << tree.error();
  json::TreeInput in(*tree);
  EXPECT_EQ(row.read(in), row.message);
}

constexpr auto kEnd = outcome<read_end>;
constexpr auto kAccounting = outcome<read_accounting>;
constexpr auto kCounts = outcome<read_drop_counts>;
constexpr auto kDisplay = outcome<read_display>;
constexpr auto kSystem = outcome<read_system>;
constexpr auto kLinked = outcome<read_linked>;
constexpr auto kRecapture = outcome<read_recapture>;
constexpr auto kUpload = outcome<read_upload>;
constexpr auto kTranslated = outcome<read_translated>;

TEST(HeaderRecords, ReadingFailsWithTheReadersMessages) {
  const TreeCase cases[] = {
      {"stopped without because", kEnd, R"({"how":"stopped"})", "missing field `because`"},
      {"paused is no end", kEnd, R"({"how":"paused"})",
       "unknown variant `paused`, expected one of `finished`, `stopped`, `discarded`"},
      {"because without how", kEnd, R"({"because":"diskFull"})", "missing field `how`"},
      {"finished skips because", kEnd, R"({"how":"finished","because":"diskFull"})", "ok"},
      {"finished with a second element", kEnd, R"(["finished", 1])", "invalid length 1, expected 0 elements in sequence"},
      {"stopped as an array", kEnd, R"(["stopped", "appQuit"])", "ok"},
      {"reason as a number", kEnd, R"({"how":"stopped","because":3})",
       "invalid type: integer `3`, expected string or map"},
      {"reason as a one-key object", kEnd, R"({"how":"stopped","because":{"diskFull":null}})", "ok"},
      {"reason as an empty object", kEnd, R"({"how":"stopped","because":{}})",
       "invalid value: map, expected map with a single key"},
      {"accounting without droppedBy", kAccounting, R"({"captured":4,"dropped":1,"ignored":0})", "ok"},
      {"accounting without ignored", kAccounting, R"({"captured":4,"dropped":1})", "missing field `ignored`"},
      {"accounting of four elements", kAccounting, R"([4, 1, {}, 0])", "ok"},
      {"accounting of two elements", kAccounting, R"([4, 1])",
       "invalid length 3, expected struct Accounting with 4 elements"},
      {"counts from nothing", kCounts, "{}", "ok"},
      {"counts from a short array", kCounts, "[1, 2]", "ok"},
      {"count that is negative", kCounts, R"({"behind":-1})", "invalid value: integer `-1`, expected u64"},
      {"display of four numbers", kDisplay, "[0, 0, 1920, 1080]",
       "invalid length 4, expected struct Display with 5 elements"},
      {"display number as a text", kDisplay, R"({"x":"0","y":0,"width":1,"height":1,"scale":1})",
       "invalid type: string \"0\", expected f64"},
      {"display without scale", kDisplay, R"({"x":0,"y":0,"width":1,"height":1})", "missing field `scale`"},
      {"system of os alone", kSystem, R"(["windows"])", "ok"},
      {"system from an empty array", kSystem, "[]", "invalid length 0, expected struct System with 4 elements"},
      {"system without os", kSystem, R"({"theme":"dark"})", "missing field `os`"},
      {"system os null", kSystem, R"({"os":null})", "invalid type: null, expected a string"},
      {"theme Dark", kSystem, R"({"os":"windows","theme":"Dark"})", "unknown variant `Dark`, expected `light` or `dark`"},
      {"theme as a one-key object", kSystem, R"({"os":"windows","theme":{"dark":null}})", "ok"},
      {"theme as a number", kSystem, R"({"os":"windows","theme":1})", "invalid type: integer `1`, expected string or map"},
      {"language as a number", kSystem, R"({"os":"windows","language":1})",
       "invalid type: integer `1`, expected a string"},
      {"linked without guideKind", kLinked,
       R"({"server":"s","workspace":"w","workspaceName":"W","guideId":"g","guideTitle":"T"})",
       "missing field `guideKind`"},
      {"linked of six texts", kLinked, R"(["s","w","W","g","T","k"])", "ok"},
      {"linked of five texts", kLinked, R"(["s","w","W","g","T"])",
       "invalid length 5, expected struct Linked with 7 elements"},
      {"recapture number too large", kRecapture, R"({"stepId":"a","stepTitle":"b","number":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"recapture number 3.0", kRecapture, R"({"stepId":"a","stepTitle":"b","number":3.0})",
       "invalid type: floating point `3.0`, expected u32"},
      {"recapture of two elements", kRecapture, R"(["a","b"])",
       "invalid length 2, expected struct Recapture with 3 elements"},
      {"upload from nothing", kUpload, "{}", "ok"},
      {"upload of two texts", kUpload, R"(["s","w"])", "ok"},
      {"upload of seven values", kUpload, R"([null,null,null,"g",true,[[3]],"x"])", "ok"},
      {"upload with metadataWritten null", kUpload, R"({"metadataWritten":null})",
       "invalid type: null, expected a boolean"},
      {"upload steps null", kUpload, R"({"steps":null})", "invalid type: null, expected a sequence"},
      {"landed without seq", kUpload, R"({"steps":[{"mediaId":"m"}]})", "missing field `seq`"},
      {"translated without from", kTranslated, R"({"language":"German"})", "missing field `from`"},
      {"translated of one element", kTranslated, R"(["German"])",
       "invalid length 1, expected struct Translated with 2 elements"},
  };
  for (const TreeCase& row : cases) check(row);
}

TEST(HeaderRecords, EndReadsAndWrites) {
  auto lost = read_ok(R"({"how":"stopped","because":"captureLost"})", read_end);
  ASSERT_TRUE(lost.ok());
  EXPECT_EQ(*lost, End{Stopped{EndReason::captureLost}});
  EXPECT_EQ(json::message_text(build_json(*lost)), R"({"because":"captureLost","how":"stopped"})");

  auto later = read_ok(R"({"how":"stopped","because":"solarFlare"})", read_end);
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(*later, End{Stopped{EndReason::other}});

  EXPECT_EQ(json::message_text(build_json(End{Discarded{}})), R"({"how":"discarded"})");
  EXPECT_EQ(name_of(EndReason::interrupted), "interrupted");
}

TEST(HeaderRecords, ClickAccounting) {
  auto counts = read_ok(R"({"behind":2,"later":5})", read_drop_counts);
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(*counts, DropCounts{.behind = 2});
  auto short_array = read_ok("[1, 2]", read_drop_counts);
  ASSERT_TRUE(short_array.ok());
  EXPECT_EQ(*short_array, (DropCounts{.behind = 1, .noScreenshot = 2}));

  Accounting accounting;
  add_dropped(accounting, DropReason::notSaved, 2);
  add_dropped(accounting, DropReason::behind, 1);
  EXPECT_EQ(accounting.dropped, 3u);
  EXPECT_EQ(accounting.droppedBy, (DropCounts{.behind = 1, .notSaved = 2}));
  EXPECT_EQ(name_of(DropReason::asAdministrator), "asAdministrator");

  EXPECT_EQ(json::message_text(build_json<json::Ordered>(DropCounts{.behind = 1})),
            R"({"behind":1,"noScreenshot":0,"notRedacted":0,"redactionBehind":0,"notSaved":0,)"
            R"("afterStop":0,"notAllowed":0,"asAdministrator":0})");
}

TEST(HeaderRecords, DisplaysListRoundsAndSharesEntries) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Display first{0.004, 0, 2560 / 1.5, 960, 1.5};
  Display second{1706.666, 0, 1920, 1080, 1};
  Display first_again{0, 0, 1706.671, 960, 1.5};
  Display broken{nan, 0, inf, 1, nan};

  auto list = build_display_list(std::vector<Display>{first, second, first_again, broken});
  ASSERT_EQ(list.displays.size(), 3u);
  EXPECT_EQ(list.displays[0], (Display{0, 0, 1706.67, 960, 1.5}));
  EXPECT_EQ(list.displays[1], (Display{1706.67, 0, 1920, 1080, 1}));
  EXPECT_EQ(list.displays[2], (Display{0, 0, 0, 1, 0}));
  EXPECT_EQ(list.indexes, (std::vector<std::uint64_t>{0, 1, 0, 2}));
  // Halves go away from zero.
  EXPECT_EQ(build_display_list(std::vector<Display>{{-0.125, 0.125, 0, 0, 1}}).displays[0].x, -0.13);

  EXPECT_TRUE(build_display_list({}).displays.empty());
}

TEST(HeaderRecords, StoredFormsOfSystemAndLinks) {
  EXPECT_EQ(json::message_text(build_json(System{"windows", std::nullopt, Theme::dark, std::nullopt})),
            R"({"language":null,"os":"windows","osVersion":null,"theme":"dark"})");

  auto landed = read_ok(R"({"steps":[{"seq":3}]})", read_upload);
  ASSERT_TRUE(landed.ok());
  EXPECT_EQ(json::message_text(build_json(*landed)),
            R"({"guideId":null,"metadataWritten":false,"server":null,"steps":[{"mediaId":null,"seq":3,)"
            R"("stepId":null}],"workspace":null,"workspaceName":null})");

  auto linked = read_ok(R"({"server":"s","workspace":"w","workspaceName":"W","guideId":"g","guideTitle":"T",)"
                        R"("guideKind":"k","recapture":null})",
                        read_linked);
  ASSERT_TRUE(linked.ok());
  EXPECT_FALSE(build_json(*linked).contains("recapture"));
}

TEST(HeaderRecords, TranslationMarkIsQuietlyAbsent) {
  auto mark = [](const char* text) {
    auto tree = json::parse_tree(text);
    EXPECT_TRUE(tree.ok());
    return read_translation_mark(*tree);
  };
  EXPECT_EQ(mark(R"({"translation":{"language":"German","from":"Expenses"}})"),
            (Translated{"German", "Expenses"}));
  EXPECT_EQ(mark(R"({"translation":["German","Expenses"]})"), (Translated{"German", "Expenses"}));
  EXPECT_EQ(mark(R"({"translation":{"language":"German"}})"), std::nullopt);
  EXPECT_EQ(mark(R"({"translation":null})"), std::nullopt);
  EXPECT_EQ(mark(R"({"v":1})"), std::nullopt);
  EXPECT_EQ(mark("[]"), std::nullopt);
}

}  // namespace header_records_test
}  // namespace recorder::manifest

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recorder/wording/capture/text/lookalikes.hpp"

namespace recorder::capture::text {
namespace lookalikes_test {

TEST(DistinctCyrillic, OnlyLettersOutsideTheLookAlikeSetCount) {
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    bool distinct;
  };
  const Row rows[] = {
      {"no lines", {}, false},
      {"empty lines", {"", ""}, false},
      {"latin only", {"Hello", "World"}, false},
      {"look-alikes only", {"\xD0\xA0\xD0\x9E\xD0\xA1\xD0\xA2"}, false},  // РОСТ
      {"followed by zhe", {"\xD0\xA0\xD0\x9E\xD0\xA1\xD0\xA2\xD0\x96"}, true},
      {"io", {"\xD1\x91"}, true},
      {"ghe with upturn", {"\xD2\x90"}, true},
      {"komi de in the supplement", {"\xD4\x81"}, true},
      {"pe is only a swap letter", {"\xD0\xBF"}, true},
      {"upper U is a look-alike", {"\xD0\xA3"}, false},
      {"thousands sign counts", {"\xD2\x82"}, true},
      {"greek never counts", {"\xCE\xB1\xCE\xB2\xCE\xB3"}, false},
      {"past the supplement", {"\xD4\xB0"}, false},
      {"second line decides", {"abc", "\xD0\xB4"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(has_distinct_cyrillic(row.lines), row.distinct);
  }
}

TEST(SwapLookalikes, EachDirection) {
  struct Row {
    const char* what;
    std::string text;
    bool to_cyrillic;
    std::string swapped;
  };
  const Row rows[] = {
      // У has no pair; у and т become y and m.
      {"towards latin", "\xD0\xA3\xD1\x83\xD1\x82", false, "\xD0\xA3ym"},
      {"towards cyrillic", "Hym", true, "\xD0\x9D\xD1\x83\xD1\x82"},
      {"Y and d have no partner", "Yd", true, "Yd"},
      {"h pairs with shha", "h", true, "\xD2\xBB"},
      {"no table letters", "123 !?", true, "123 !?"},
      {"latin stays latin towards latin", "abc", false, "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(swap_script_lookalikes(row.text, row.to_cyrillic), row.swapped);
  }
  // Cyrillic pair members come back unchanged from a round trip.
  const std::string cyrillic = "\xD0\xB0\xD1\x81\xD0\xB5 \xD0\xB4 \xD0\x9C";
  EXPECT_EQ(swap_script_lookalikes(swap_script_lookalikes(cyrillic, false), true), cyrillic);
}

TEST(RespellByPiece, FollowsEachPieceAndTheDefault) {
  // "pд", " cа " (Cyrillic а), "сa " (Cyrillic с, Latin a), "12 ", "ab".
  const std::vector<std::string_view> pieces = {"p\xD0\xB4", " c\xD0\xB0 ", "\xD1\x81" "a ", "12 ", "ab"};
  // Mixed, Latin only, Cyrillic only, neither; the fifth piece has no counts
  // and is cut off.
  std::vector<ScriptCounts> counts = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
  EXPECT_EQ(respell_by_piece(pieces, counts, true), "p\xD0\xB4 ca \xD1\x81\xD0\xB0 12 ");
  // Neither count: the default direction, either way.
  EXPECT_EQ(respell_by_piece({"ca"}, {{0, 0}}, true), "\xD1\x81\xD0\xB0");
  EXPECT_EQ(respell_by_piece({"\xD1\x81\xD0\xB0"}, {{0, 0}}, false), "ca");
}

}  // namespace lookalikes_test
}  // namespace recorder::capture::text

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "recorder/records/text/clip.hpp"

namespace recorder::text {
namespace clip_test {

struct ClipCase {
  const char* what;
  std::string text;
  std::size_t limit;
  std::optional<std::string> clipped;
};

TEST(ClipText, CollapsesTrimsAndShortens) {
  const std::string seventy(70, 'a');
  const ClipCase cases[] = {
      {"letter, space, letter at limit 2", "a b", 2, "a\xE2\x80\xA6"},
      {"exactly the limit stays whole", "a b", 3, "a b"},
      {"limit 0 gives the ellipsis alone", "a b", 0, "\xE2\x80\xA6"},
      {"limit 1 keeps no character", "ab", 1, "\xE2\x80\xA6"},
      {"runs of every white space collapse", " \tone\r\n\xC2\xA0two\xE3\x80\x80 ", 100, "one two"},
      {"spaces only give nothing", "   \n ", 64, std::nullopt},
      {"empty gives nothing", "", 64, std::nullopt},
      {"70 letters at 64", seventy, 64, std::string(63, 'a') + "\xE2\x80\xA6"},
      // Characters, not bytes: four two-byte letters fit a limit of 4.
      {"counts scalar values", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"cuts between whole characters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4,
       "\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x80\xA6"},
      {"a broken byte counts as one character", "a\xFF" "b", 10, "a\xEF\xBF\xBD" "b"},
  };
  for (const ClipCase& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(clip_text(row.text, row.limit), row.clipped);
  }
}

TEST(ClipText, BlankMeansOnlyWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\n\xC2\x85\xE2\x80\xA8\xE3\x80\x80"));
  EXPECT_FALSE(is_blank(" x "));
  // A zero-width space is not White_Space.
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
}

}  // namespace clip_test
}  // namespace recorder::text

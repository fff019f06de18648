#include <gtest/gtest.h>

#include <string>

#include "recorder/wording/capture/text/names.hpp"
#include "recorder/wording/capture/text/shape.hpp"

namespace recorder::capture::text {
namespace shape_names_test {

TEST(ShapeKey, NumbersMonthsAndDays) {
  struct Row {
    const char* what;
    std::string text;
    std::string key;
  };
  const Row rows[] = {
      {"digits only", "12345", "#"},
      {"empty", "", ""},
      {"numbers differ, keys agree", "Invoice 2023-17", "invoice #-#"},
      {"month beside a full stop", "12.Mar.2024", "#@M#"},
      {"month beside a comma", "5May,2024", "#@M#"},
      {"full month word", "1January2", "#@M#"},
      {"weekday", "3Tue4", "#@D#"},
      {"month beside a space stays text", "12 Mar 2024", "# mar #"},
      {"full stops kept when no month", "1A.B2", "#a.b#"},
      // Full lower-casing: a capital sharp s becomes ß, İ becomes i and a dot.
      {"full unicode lower case", "1\xC3\x84R2", "#\xC3\xA4r#"},
      {"dotted capital I", "\xC4\xB0", "i\xCC\x87"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(shape_key(row.text), row.key);
  }
  EXPECT_EQ(shape_key("Room 12, floor 3"), shape_key("Room 7, floor 44"));
}

TEST(ShapeKey, PushEmptiesTheRun) {
  std::string run = "Dec.";
  std::string key = "x";
  push_shape_run(run, false, key);
  EXPECT_EQ(key, "x@M");
  EXPECT_TRUE(run.empty());
  push_shape_run(run, true, key);  // an empty run appends nothing
  EXPECT_EQ(key, "x@M");
}

TEST(ElementNames, CleanersFollowTheirRules) {
  struct Row {
    const char* what;
    std::string name;
    std::string cleaned;
  };
  const Row memory[] = {
      {"note with a number", "Inbox - Memory usage - 310 MB", "Inbox"},
      {"note without a digit", "Inbox - Memory usage - high", "Inbox - Memory usage - high"},
      {"note at the start", " - Memory usage - 1 GB", ""},
      {"last note decides", "A - Memory usage - 5 - Memory usage - high", "A - Memory usage - 5 - Memory usage - high"},
      {"no note", "Inbox", "Inbox"},
  };
  for (const Row& row : memory) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(strip_memory_usage_suffix(row.name), row.cleaned);
  }
  const Row taskbar[] = {
      {"plural and pinned", "Browser - 2 running windows pinned", "Browser"},
      {"singular", "Files - 1 running window", "Files"},
      {"words are no count", "Browser - two running windows", "Browser - two running windows"},
      {"trimmed", "  Mail pinned \t", "Mail"},
      {"dash at the start is kept", " - 3 running windows", "- 3 running windows"},
      {"no count", "Term -  running windows", "Term -  running windows"},
  };
  for (const Row& row : taskbar) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(strip_taskbar_button_suffix(row.name), row.cleaned);
  }
}

TEST(ElementNames, CleanByControlTypeAndSwitches) {
  const std::string tab = "Mail - Memory usage - 12 MB";
  EXPECT_EQ(clean_element_name(true, false, kTabItemControlType, tab), "Mail");
  // Another control type is never tab-cleaned, whatever its name.
  EXPECT_EQ(clean_element_name(true, false, 50000, tab), tab);
  EXPECT_EQ(clean_element_name(true, false, std::nullopt, tab), tab);
  EXPECT_EQ(clean_element_name(false, false, kTabItemControlType, tab), tab);
  EXPECT_EQ(clean_element_name(false, true, kTabItemControlType, " Files - 1 running window "), "Files");
  // A tab item with the tab switch on is not task bar cleaned as well.
  EXPECT_EQ(clean_element_name(true, true, kTabItemControlType, "Files - 1 running window"), "Files - 1 running window");
}

}  // namespace shape_names_test
}  // namespace recorder::capture::text

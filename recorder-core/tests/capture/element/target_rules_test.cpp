#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "recorder/capture/element/target_search.hpp"

namespace recorder::capture::element {
namespace target_rules_test {

TEST(TargetMatcherFromStep, ByIdentifierByLabelOrNone) {
  struct Row {
    const char* what;
    std::optional<std::string_view> role, identifier, label;
    std::optional<TargetMatcher> expected;
  };
  const Row rows[] = {
      {"role and identifier", "AXButton", "btnSave", "Save", ById{"AXButton", "btnSave"}},
      {"trimmed", " AXButton ", "\tbtnSave\n", std::nullopt, ById{"AXButton", "btnSave"}},
      {"an empty identifier gives way to the label", "AXButton", "", " Save  File ",
       ByLabel{"AXButton", "save file"}},
      {"an identifier without a role is dropped", "", "btnSave", "Save", ByLabel{std::nullopt, "save"}},
      {"a blank role counts as none", "  ", std::nullopt, "Save", ByLabel{std::nullopt, "save"}},
      {"a blank label is none", "", "", "  ", std::nullopt},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(target_matcher_from_step(row.role, row.identifier, row.label), row.expected);
  }
}

TEST(PushCollapsedText, CollapsesAndLowersFully) {
  EXPECT_EQ(push_collapsed_text(" Save \t\n File "), "save file");
  EXPECT_EQ(push_collapsed_text("\xC3\x9C" "BER\xE2\x80\x83" "ALLES"), "\xC3\xBC" "ber alles");
  // Full lower-casing: one capital may become two characters.
  EXPECT_EQ(push_collapsed_text("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(push_collapsed_text(" \n "), "");
}

TEST(IdentifierFitsCap, ComparesTheTrimmedIdentifierCutTo128Units) {
  const std::string id200 = std::string(150, 'a') + std::string(50, 'b');
  EXPECT_TRUE(identifier_fits_cap(std::string(128, 'a'), id200));
  EXPECT_TRUE(identifier_fits_cap(std::string(128, 'a'), "  " + id200 + "\t"));
  EXPECT_FALSE(identifier_fits_cap(id200, id200));
  EXPECT_TRUE(identifier_fits_cap("btnSave", " btnSave "));
  EXPECT_FALSE(identifier_fits_cap("btnsave", "btnSave"));
  // A character of two units at the cut is left out whole.
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_TRUE(identifier_fits_cap(std::string(127, 'a'), std::string(127, 'a') + emoji));
}

TEST(TextBearingNode, TextInsideALabelledControlDoesNotCountTwice) {
  // 0 titled window, 1 button with a title, 2 static text in it, 3 titled
  // group, 4 static text in it, 5 image in the group, 6 image in the
  // button, 7 a titled column, 8 a field without text, 9 a row in the group.
  const std::vector<ElementTreeNode> nodes{
      {std::nullopt, "AXWindow", true, false},
      {0, "AXButton", true, false},
      {1, "AXStaticText", false, false},
      {0, "AXGroup", true, false},
      {3, "AXStaticText", false, false},
      {3, "AXImage", false, false},
      {1, "AXImage", false, false},
      {0, "AXColumn", true, false},
      {0, "AXTextField", false, true},
      {3, "AXRow", false, false},
  };
  struct Row {
    const char* what;
    std::size_t index;
    bool expected;
  };
  const Row rows[] = {
      {"a titled button", 1, true},
      {"static text always", 2, true},
      {"a titled group carries its own text", 3, true},
      {"static text in a group", 4, true},
      {"an image under containers only", 5, true},
      {"an image in a titled button", 6, false},
      {"a column never by its own text", 7, false},
      {"a field without text", 8, true},
      {"a row under containers only", 9, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(is_text_bearing_node(nodes, row.index), row.expected);
  }
  const std::vector<ElementTreeNode> plain{{std::nullopt, "AXGroup", false, false}, {0, "AXImage", false, false}};
  EXPECT_FALSE(is_text_bearing_node(plain, 0));
  EXPECT_TRUE(is_text_bearing_node(plain, 1));
}

TEST(TextBearingNodeDeathTest, AnIndexOutsideTheListStopsTheProgram) {
  const std::vector<ElementTreeNode> nodes{{std::nullopt, "AXGroup", false, false}, {5, "AXImage", false, false}};
  EXPECT_DEATH(is_text_bearing_node(nodes, 2), "the element tree names node 2 of 2");
  EXPECT_DEATH(is_text_bearing_node(nodes, 1), "the element tree names node 5 of 2");
  const std::vector<ElementTreeNode> circle{{1, "AXImage", false, false}, {0, "AXImage", false, false}};
  EXPECT_DEATH(is_text_bearing_node(circle, 0), "the element tree names node");
}

}  // namespace target_rules_test
}  // namespace recorder::capture::element

// Which controls take typed text.

#include "recorder/wording/masking/text/text_entry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace recorder::masking {
namespace text_entry_test {

TEST(TextEntry, RolesAndTheFourNearestAncestors) {
  EXPECT_TRUE(is_text_entry_role("AXSecureTextField", std::nullopt));
  EXPECT_TRUE(is_text_entry_role("AXGroup", "AXSecureTextField"));
  for (const char* role : {"AXTextField", "AXTextArea", "AXComboBox"})
    EXPECT_TRUE(is_text_entry_role(role, std::nullopt));
  EXPECT_FALSE(is_text_entry_role("AXStaticText", std::nullopt));
  EXPECT_FALSE(is_text_entry_role("axtextfield", std::nullopt));

  std::vector<AncestorRole> ancestors(4, AncestorRole{"AXGroup", std::nullopt});
  ancestors.push_back({"AXTextField", std::nullopt});
  EXPECT_FALSE(is_text_entry_element("AXStaticText", std::nullopt, ancestors, false));
  EXPECT_TRUE(is_text_entry_element("AXStaticText", std::nullopt, ancestors, true));
  ancestors[3] = {"AXGroup", "AXSecureTextField"};
  EXPECT_TRUE(is_text_entry_element("AXStaticText", std::nullopt, ancestors, false));
  EXPECT_FALSE(is_text_entry_element("AXButton", std::nullopt, ancestors, true));
  EXPECT_TRUE(is_text_entry_element("AXComboBox", std::nullopt, {}, false));
}

}  // namespace text_entry_test
}  // namespace recorder::masking

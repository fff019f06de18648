#include <gtest/gtest.h>

#include "recorder/records/guides/rich_text.hpp"
#include "recorder/records/manifest/answers.hpp"

namespace record_parts_test {

namespace guides = recorder::guides;
using Node = guides::RichNode;

TEST(RecordParts, AnElementWithoutNameOrBoundsStillWritesBothKeys) {
  recorder::manifest::DraftStep step;
  step.element = recorder::manifest::ElementSummary{"AXButton", std::nullopt, std::nullopt};
  const std::string text = recorder::manifest::message_json(step);
  EXPECT_NE(text.find(R"("element":{"role":"AXButton","name":null,"bounds":null})"), std::string::npos) << text;
}

TEST(RecordParts, TextNodesAndEmptyParagraphsWriteOnlyTheirKeys) {
  Node text{Node::Type::text, {}, "Hi", std::nullopt};
  EXPECT_EQ(guides::write_rich_text(text).dump(), R"({"text":"Hi","type":"text"})");
  Node empty{Node::Type::paragraph, {}, "", std::nullopt};
  EXPECT_EQ(guides::write_rich_text(empty).dump(), R"({"content":[],"type":"paragraph"})");
  Node box{Node::Type::infobox, {text}, "", guides::InfoboxAttrs{"tip", "i"}};
  EXPECT_EQ(guides::write_rich_text(box).dump(),
            R"({"attrs":{"icon":"i","variant":"tip"},"content":[{"text":"Hi","type":"text"}],"type":"infobox"})");
}

}  // namespace record_parts_test

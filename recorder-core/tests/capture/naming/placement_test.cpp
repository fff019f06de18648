#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "recorder/wording/capture/naming/placement.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::naming {
namespace placement_test {

using records::PercentBox;

struct AreaCase {
  const char* what;
  std::optional<LabelAreaElement> element;
  LabelSearchArea area;
};

class LabelArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(LabelArea, ByRole) {
  EXPECT_EQ(label_search_area(10, 20, 7u, GetParam().element), GetParam().area);
}

constexpr Box kBox{5, 6, 70, 20};

LabelAreaElement element(const char* role, bool box = true) {
  LabelAreaElement e;
  e.role = role;
  if (box) e.box = kBox;
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Elements, LabelArea,
    ::testing::Values(
        AreaCase{"no element looks at the point", std::nullopt, PointArea{7u, 10, 20}},
        AreaCase{"button looks at the point inside its box", element("AXButton"), StaticTextArea{7u, 10, 20, kBox}},
        AreaCase{"button without a box gets no search", element("AXButton", false), NoArea{kNoUsableArea}},
        AreaCase{"control inside an edited one gets no search",
                 [] {
                   auto e = element("AXLink");
                   e.editableAncestor = true;
                   return e;
                 }(),
                 NoArea{kNoUsableArea}},
        AreaCase{"static text inside a control", element("AXStaticText"), NoArea{kNoUsableArea}},
        AreaCase{"free static text",
                 [] {
                   auto e = element("AXStaticText");
                   e.plainStaticText = true;
                   return e;
                 }(),
                 StaticTextArea{7u, 10, 20, kBox}},
        AreaCase{"text area even with a box", element("AXTextArea"), NoArea{kNoAreaForTextArea}},
        AreaCase{"combo box beside its box", element("AXComboBox"), FieldArea{7u, kBox}},
        AreaCase{"password field without box", element("AXSecureTextField", false), NoArea{kNoUsableArea}},
        AreaCase{"password field beside its box", element("AXSecureTextField"), FieldArea{7u, kBox}},
        AreaCase{"secure subrole of a field",
                 [] {
                   auto e = element("AXTextField");
                   e.subrole = "AXSecureTextField";
                   return e;
                 }(),
                 FieldArea{7u, kBox}},
        AreaCase{"secure mark on another role",
                 [] {
                   auto e = element("AXButton");
                   e.secure = true;
                   return e;
                 }(),
                 NoArea{kNoAreaForTextArea}},
        AreaCase{"column looks at the point", element("AXColumn"), PointArea{7u, 10, 20}},
        AreaCase{"group looks at the point", element("AXGroup", false), PointArea{7u, 10, 20}},
        AreaCase{"row looks at the point inside its box", element("AXRow"), StaticTextArea{7u, 10, 20, kBox}}),
    testkit::named_by_what);

constexpr FrameGeometry kPlain{0, 0, 1000, 500, 0, 0, 1000, 500, 1};

TEST(StepZoomRegion, ClickAndTargetInPercent) {
  StepPlacement centre = step_zoom_region(kPlain, 500, 250, std::nullopt, 0);
  EXPECT_EQ(centre.clickX, 50);
  EXPECT_EQ(centre.clickY, 50);
  EXPECT_EQ(centre.zoomRegion, (PercentBox{30, 30, 40, 40}));
  EXPECT_TRUE(centre.zoom);

  StepPlacement outside = step_zoom_region(kPlain, -40, 900, std::nullopt, 0);
  EXPECT_EQ(outside.clickX, 0);
  EXPECT_EQ(outside.clickY, 100);

  StepPlacement middle = step_zoom_region(kPlain, 500, 250, Box{450, 225, 100, 50}, 1);
  EXPECT_EQ(middle.target, (PercentBox{45, 45, 10, 10}));
  EXPECT_EQ(middle.zoomRegion, (PercentBox{30, 30, 40, 40}));

  // Entirely left of the captured area: no target, the zoom follows the click.
  FrameGeometry inset{100, 0, 1100, 500, 0, 0, 1000, 500, 1};
  StepPlacement left = step_zoom_region(inset, 10, 250, Box{-300, 200, 100, 50}, 0);
  EXPECT_EQ(left.target, std::nullopt);
  EXPECT_EQ(left.zoomRegion, (PercentBox{0, 30, 40, 40}));

  // The captured area's right edge stops at the picture's.
  FrameGeometry wide{0, 0, 1000, 500, 0, 0, 2000, 500, 1};
  EXPECT_EQ(step_zoom_region(wide, 10, 10, Box{900, 0, 400, 50}, 0).target, (PercentBox{90, 0, 10, 10}));

  FrameGeometry empty{0, 0, 0, 500, 0, 0, 1000, 500, 1};
  StepPlacement none = step_zoom_region(empty, 500, 250, Box{450, 225, 100, 50}, 0);
  EXPECT_EQ(none.clickX, 0);
  EXPECT_EQ(none.target, std::nullopt);

  StepPlacement unzoomed = step_zoom_region(kPlain, 500, 250, Box{450, 225, 100, 50}, kNoZoom);
  EXPECT_EQ(unzoomed.target, (PercentBox{45, 45, 10, 10}));
  EXPECT_EQ(unzoomed.zoomRegion, std::nullopt);
  EXPECT_FALSE(unzoomed.zoom);

  // Scale 2 with an area offset; a not-a-number click counts as 0.
  FrameGeometry scaled{0, 0, 2000, 1000, 100, 100, 1000, 500, 2};
  StepPlacement twice = step_zoom_region(scaled, 600, std::numeric_limits<double>::quiet_NaN(), std::nullopt, 0);
  EXPECT_EQ(twice.clickX, 50);
  EXPECT_EQ(twice.clickY, 0);
}

}  // namespace placement_test
}  // namespace recorder::capture::naming

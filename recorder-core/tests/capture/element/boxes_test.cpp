#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "capture/element/fake_automation.hpp"
#include "platform/clock.hpp"
#include "recorder/capture/element/boxes.hpp"

namespace recorder::capture::element {
namespace boxes_test {

using testing::FakeReader;
using testing::handle;
using testing::node;

TEST(TargetRectForClick, KeepsOnlyPlausibleBoxes) {
  const Box area{0, 0, 1000, 800};
  const Box button{100, 100, 80, 30};
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Row {
    const char* what;
    std::string role;
    std::optional<Box> box;
    double x, y;
    Box area;
    bool kept;
  };
  const Row rows[] = {
      {"click on the box", "AXButton", button, 120, 110, area, true},
      {"0.5 left of the box", "AXButton", button, 99.5, 110, area, true},
      {"exactly one point left", "AXButton", button, 99, 110, area, true},
      {"1.5 left of the box", "AXButton", button, 98.5, 110, area, false},
      {"one point past the bottom right", "AXButton", button, 181, 131, area, true},
      {"no box", "AXButton", std::nullopt, 120, 110, area, false},
      {"60 % of the height, narrow", "AXButton", Box{100, 0, 2, 480}, 101, 10, area, false},
      {"exactly half the height", "AXButton", Box{100, 0, 2, 400}, 101, 10, area, true},
      {"exactly a tenth of the area", "AXButton", Box{0, 0, 400, 200}, 10, 10, area, true},
      {"just over a tenth", "AXButton", Box{0, 0, 400, 200.5}, 10, 10, area, false},
      {"width 0", "AXButton", Box{100, 100, 0, 30}, 100, 110, area, false},
      {"area of width 0", "AXButton", button, 120, 110, Box{0, 0, 0, 800}, false},
      {"infinite x", "AXButton", Box{inf, 100, 80, 30}, 120, 110, area, false},
      {"NaN height", "AXButton", Box{100, 100, 80, std::nan("")}, 120, 110, area, false},
      {"subnormal width is above 0", "AXButton", Box{100, 100, tiny, 30}, 100, 110, area, true},
      {"group keeps its box", "AXGroup", button, 120, 110, area, true},
      {"unknown keeps its box", "AXUnknown", button, 120, 110, area, true},
      {"list never", "AXList", button, 120, 110, area, false},
      {"menu never", "AXMenu", button, 120, 110, area, false},
      {"web area never", "AXWebArea", button, 120, 110, area, false},
      {"application never", "AXApplication", button, 120, 110, area, false},
      {"roles compare by case", "axlist", button, 120, 110, area, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto kept = target_rect_for_click(row.role, row.box, row.x, row.y, row.area);
    EXPECT_EQ(kept.has_value(), row.kept);
    if (kept) {
      EXPECT_EQ(*kept, *row.box);
    }
  }
}

TEST(ContainerRole, TheTwoListsDiffer) {
  for (const char* role : {"AXGroup", "AXUnknown", "AXSheet", "AXMenu", "AXToolbar", "AXList"}) {
    EXPECT_TRUE(is_container_role(role)) << role;
  }
  for (const char* role : {"AXApplication", "AXSystemWide", "AXButton", "AXStaticText", "AXColumn", "axgroup"}) {
    EXPECT_FALSE(is_container_role(role)) << role;
  }
}

TEST(BoxReaders, ReadPositionAndSizeInOneRequest) {
  FakeReader reader;
  auto n = node("a");
  n->position = AxPoint{10, 20};
  n->size = AxSize{30, 40};
  EXPECT_EQ(frame_of_element(handle(n), reader.reader()), (Box{10, 20, 30, 40}));
  EXPECT_EQ(*reader.requests, 1);

  auto no_size = node("b");
  no_size->position = AxPoint{1, 2};
  EXPECT_EQ(frame_of_node(TreeNode{std::nullopt, std::nullopt, handle(no_size)}, reader.reader()), std::nullopt);

  // An empty box is a frame, but no node with a frame.
  auto flat = node("c");
  flat->position = AxPoint{0, 0};
  flat->size = AxSize{0, 20};
  EXPECT_EQ(frame_of_element(handle(flat), reader.reader()), (Box{0, 0, 0, 20}));
}

TEST(BoxReaders, NodeWithFrameLetsTheNodeGoWhenAbsent) {
  FakeReader reader;
  auto released = std::make_shared<std::atomic<int>>(0);
  auto flat = node("flat");
  flat->position = AxPoint{5, 5};
  flat->size = AxSize{0, 20};
  flat->released = released;
  TreeNode tree_node{std::nullopt, "AXButton", handle(std::move(flat))};
  EXPECT_EQ(node_with_frame(std::move(tree_node), reader.reader()), std::nullopt);
  EXPECT_EQ(released->load(), 1);

  auto good = node("good");
  good->position = AxPoint{5, 5};
  good->size = AxSize{10, 20};
  good->released = released;
  auto kept = node_with_frame(TreeNode{2, "AXButton", handle(std::move(good))}, reader.reader());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->first.parent, 2u);
  EXPECT_EQ(kept->second, (Box{5, 5, 10, 20}));
  EXPECT_EQ(released->load(), 1);
}

TEST(DeadlineGuard, AnswersTrueAtTheDeadlineWithoutTesting) {
  auto clock = std::make_shared<platform::FakeClock>();
  platform::set_clock_for_tests(clock);
  int tests = 0;
  auto deadline = clock->steady_now() + std::chrono::milliseconds(100);
  ElementTest guarded = deadline_guard(deadline, [&](const ElementHandle&) {
    ++tests;
    return false;
  });
  ElementHandle any = handle(node("x"));
  EXPECT_FALSE(guarded(any));
  EXPECT_EQ(tests, 1);
  clock->advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(guarded(any));
  EXPECT_EQ(tests, 1);
  platform::set_clock_for_tests(nullptr);
}

}  // namespace boxes_test
}  // namespace recorder::capture::element

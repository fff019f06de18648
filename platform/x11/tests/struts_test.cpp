#include "struts.hpp"

#include <gtest/gtest.h>

#include "testkit/case_name.hpp"

namespace platform::desktop {
void PrintTo(const Rect& r, std::ostream* os) { *os << r.x << "," << r.y << " " << r.width << "x" << r.height; }
}  // namespace platform::desktop

namespace struts_test {

using namespace platform::desktop;
using namespace platform::desktop::x11;

// Two monitors side by side on a 3840 × 1080 root; the second is shorter.
constexpr std::int32_t kRootW = 3840, kRootH = 1200;
constexpr Rect kLeft{0, 0, 1920, 1200};
constexpr Rect kRight{1920, 0, 1920, 1080};

Strut partial(std::array<std::uint32_t, 12> v) { return Strut{v}; }

struct StrutCase {
  std::string what;
  std::vector<Strut> struts;
  Rect left_work;
  Rect right_work;
  std::optional<Edge> left_edge;
};

void PrintTo(const StrutCase& c, std::ostream* os) { *os << c.what; }

class WorkArea : public ::testing::TestWithParam<StrutCase> {};

TEST_P(WorkArea, LeavesWhatTheDocksDoNotTake) {
  const auto& c = GetParam();
  EXPECT_EQ(work_area(kLeft, c.struts, kRootW, kRootH), c.left_work);
  EXPECT_EQ(work_area(kRight, c.struts, kRootW, kRootH), c.right_work);
  EXPECT_EQ(largest_strut_edge(kLeft, c.struts, kRootW, kRootH), c.left_edge);
}

INSTANTIATE_TEST_SUITE_P(
    Docks, WorkArea,
    ::testing::Values(
        StrutCase{"no docks", {}, kLeft, kRight, std::nullopt},
        StrutCase{"bottom dock on the left monitor only",
                  {partial({0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 1919})},
                  {0, 0, 1920, 1168},
                  kRight,
                  Edge::bottom},
        StrutCase{"top panel over both monitors",
                  {partial({0, 0, 28, 0, 0, 0, 0, 0, 0, 3839, 0, 0})},
                  {0, 28, 1920, 1172},
                  {1920, 28, 1920, 1052},
                  Edge::top},
        StrutCase{"left dock and a thicker bottom one",
                  {partial({48, 0, 0, 0, 0, 1199, 0, 0, 0, 0, 0, 0}), partial({0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 1919})},
                  {48, 0, 1872, 1136},
                  kRight,
                  Edge::bottom},
        StrutCase{"right dock at the root's edge touches the right monitor only",
                  {partial({0, 40, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0})},
                  kLeft,
                  {1920, 0, 1880, 1080},
                  std::nullopt},
        StrutCase{"older full-edge strut misses the shorter monitor",
                  {*strut_from(std::vector<std::uint32_t>{0, 0, 0, 32}, kRootW, kRootH)},
                  {0, 0, 1920, 1168},
                  kRight,
                  Edge::bottom}),
    testkit::named_by_what);

TEST(StrutValues, OnlyTheTwoKnownLengthsAreStruts) {
  EXPECT_FALSE(strut_from(std::vector<std::uint32_t>{1, 2, 3}, kRootW, kRootH));
  EXPECT_TRUE(strut_from(std::vector<std::uint32_t>(12, 0), kRootW, kRootH));
  auto old = strut_from(std::vector<std::uint32_t>{0, 0, 0, 32}, kRootW, kRootH);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->v[10], 0u);
  EXPECT_EQ(old->v[11], 3839u);
}

}  // namespace struts_test

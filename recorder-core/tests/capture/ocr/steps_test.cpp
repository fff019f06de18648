#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

#include "recorder/ocr/capture/ocr/steps.hpp"

namespace recorder::capture::ocr {
namespace steps_test {

TEST(BoxProbabilitySum, SumsInsideInFloatRowByRow) {
  // 3 rows of 4.
  const std::vector<float> map = {0.1f, 0.2f, 0.3f, 0.4f,  //
                                  0.5f, 0.6f, 0.7f, 0.8f,  //
                                  0.9f, 1.0f, 1.1f, 1.2f};
  float expected = 0.0f;
  for (float v : {0.6f, 0.7f, 1.0f, 1.1f}) expected += v;
  EXPECT_EQ(box_probability_sum(map, 4, {1, 2, 1, 2}), expected);
  EXPECT_EQ(box_probability_sum(map, 4, {0, 0, 3, 3}), 0.4f);
  // Nothing past the map's end is read.
  EXPECT_EQ(box_probability_sum(map, 4, {2, 9, 3, 9}), 1.2f);
  // The order is fixed: 1e8 first swallows the small values one by one.
  const std::vector<float> order = {1e8f, 1.0f, 1.0f, 1.0f};
  EXPECT_EQ(box_probability_sum(order, 4, {0, 0, 0, 3}), 1e8f);
}

DetectedBox detected(std::uint32_t id, Box box, double widen = 0, std::uint8_t mark = 0) {
  return {id, box, Box{box.x - widen, box.y - widen, box.width + 2 * widen, box.height + 2 * widen}, mark};
}

TEST(BoxesNotNested, InsideAnEarlierOrAnyUnmarkedBox) {
  struct Row {
    const char* what;
    std::vector<DetectedBox> boxes;
    std::vector<bool> stays;
  };
  const Box outer{0, 0, 100, 20};
  const Row rows[] = {
      {"inside an earlier box's widened box", {detected(1, outer, 2), detected(2, {10, 2, 30, 16})}, {true, false}},
      {"beside it stays", {detected(1, outer, 2), detected(2, {110, 2, 30, 16})}, {true, true}},
      {"within the one pixel of slack", {detected(1, outer), detected(2, {-1, -1, 102, 22})}, {true, false}},
      {"just past the slack", {detected(1, outer), detected(2, {-1.5, 0, 30, 20})}, {true, true}},
      {"the same id never drops", {detected(1, outer, 2), detected(1, {10, 2, 30, 16})}, {true, true}},
      {"inside a marked box stays", {detected(1, outer, 2, 1), detected(2, {10, 2, 30, 16})}, {true, true}},
      {"unmarked inside a later box stays", {detected(2, {10, 2, 30, 16}), detected(1, outer, 2)}, {true, true}},
      {"marked inside a later box drops", {detected(2, {10, 2, 30, 16}, 0, 1), detected(1, outer, 2)}, {false, true}},
      // Inside the widened box, but sharing less than half the smaller height.
      {"little shared height stays", {detected(1, {0, 0, 100, 4}, 20), detected(2, {10, 3, 30, 10})}, {true, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(boxes_not_nested(row.boxes), row.stays);
  }
}

TEST(CharacterExtents, FirstMiddleLastAndSingle) {
  const std::vector<CharColumns> three = {{2, 3}, {7, 8}, {12, 12}};
  EXPECT_EQ(character_extents(three, 16), (std::vector<Extent>{{0, 5}, {5, 10}, {10, 14}}));
  const std::vector<CharColumns> one = {{4, 5}};
  EXPECT_EQ(character_extents(one, 16), (std::vector<Extent>{{3.5, 5.5}}));
  // Clamped to the line: the first reaches below 0, the last past the end.
  const std::vector<CharColumns> wide = {{1, 2}, {8, 9}};
  EXPECT_EQ(character_extents(wide, 10), (std::vector<Extent>{{0, 5}, {5, 10}}));
  // Touching characters leave no gap.
  const std::vector<CharColumns> touching = {{0, 3}, {2, 5}};
  EXPECT_EQ(character_extents(touching, 6), (std::vector<Extent>{{0, 3}, {2, 5}}));
  EXPECT_TRUE(character_extents({}, 6).empty());
}

TEST(WordBox, UnionOfTheCharactersInTheSpan) {
  const std::vector<CharBox> chars = {{{0, 1}, {0, 0, 5, 10}},
                                      {{1, 3}, {5, 1, 6, 12}},
                                      {{3, 4}, {11, std::nan(""), 4, 8}},
                                      {{5, 6}, {20, 0, 5, 10}}};
  EXPECT_EQ(word_box({0, 4}, chars, chars[0].box), (Box{0, 0, 15, 13}));
  // A NaN top leaves the top as it was; the right edge still grows.
  EXPECT_EQ(word_box({1, 4}, chars, chars[1].box), (Box{5, 1, 10, 12}));
}

TEST(BoxesOfSpans, WholeWordsOnly) {
  const std::vector<WordEntry> words = {{{0, 5}, {0, 0, 50, 10}}, {{6, 11}, {60, 2, 50, 10}}};
  const std::vector<ByteSpan> spans = {{0, 11}, {2, 8}, {6, 11}, {12, 20}};
  auto boxes = boxes_of_spans(spans, words);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0], (Box{0, 0, 110, 12}));
  EXPECT_EQ(boxes[1], std::nullopt);  // overlaps both words' ends, holds neither
  EXPECT_EQ(boxes[2], (Box{60, 2, 50, 10}));
  EXPECT_EQ(boxes[3], std::nullopt);
}

TEST(PlaceRegionBoxes, MovesBothAndCutsAtInnerEdges) {
  const Box frame{0, 0, 1000, 500};
  struct Row {
    const char* what;
    Box region;
    Box edges;
    bool cut;
  };
  const Row rows[] = {
      {"left edge of the frame", {0, 0, 500, 500}, {0, 100, 50, 20}, false},
      {"left edge inside the frame", {400, 0, 600, 500}, {0, 100, 50, 20}, true},
      {"one pixel in counts", {400, 0, 600, 500}, {1, 100, 50, 20}, true},
      {"two pixels in does not", {400, 0, 600, 500}, {2, 100, 50, 20}, false},
      {"top edge inside", {0, 200, 1000, 300}, {100, 1, 50, 20}, true},
      {"right edge inside", {0, 0, 500, 500}, {400, 100, 99, 20}, true},
      {"right edge of the frame", {500, 0, 500, 500}, {400, 100, 99, 20}, false},
      {"bottom edge inside", {0, 0, 1000, 300}, {100, 270, 50, 29}, true},
      {"middle of a region", {400, 200, 300, 200}, {100, 100, 50, 20}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const RegionBox boxes[] = {{Box{row.edges.x + 1, row.edges.y + 1, 3, 4}, row.edges}};
    auto placed = place_region_boxes(boxes, row.region, frame, 7);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].cut, row.cut);
    EXPECT_EQ(placed[0].shared, 7u);
    EXPECT_EQ(placed[0].box, (Box{row.edges.x + 1 + row.region.x, row.edges.y + 1 + row.region.y, 3, 4}));
    EXPECT_EQ(placed[0].edges.x, row.edges.x + row.region.x);
    EXPECT_EQ(placed[0].edges.y, row.edges.y + row.region.y);
  }
}

TEST(LocateLineSpans, FirstPieceWhollyInsideEachSpan) {
  std::vector<PiecedLine> lines = {
      {"mail bob@x.org now", {0, 0, 180, 20},
       {{{0, 4}, {0, 0, 40, 20}}, {{5, 14}, {50, 0, 90, 20}}, {{15, 18}, {150, 0, 30, 20}}}},
      {"none", {0, 30, 40, 20}, {}}};
  int calls = 0;
  auto located = locate_line_spans(std::move(lines), [&](const PiecedLine& line) {
    ++calls;
    if (line.text == "none") return std::vector<ByteSpan>{};
    return std::vector<ByteSpan>{{5, 14}, {3, 16}, {6, 12}};
  });
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(located.size(), 2u);
  EXPECT_EQ(located[0].text, "mail bob@x.org now");
  ASSERT_EQ(located[0].spans.size(), 3u);
  EXPECT_EQ(located[0].spans[0].box, (Box{50, 0, 90, 20}));
  EXPECT_EQ(located[0].spans[1].box, (Box{50, 0, 90, 20}));  // the first piece inside, not the first touched
  EXPECT_EQ(located[0].spans[2].box, std::nullopt);
  EXPECT_TRUE(located[0].added.empty());
  EXPECT_TRUE(located[1].spans.empty());
  EXPECT_EQ(located[1].rect, (Box{0, 30, 40, 20}));
}

TEST(CachedRegionBoxes, CopiesHitsAndTellsEmptyFromMissing) {
  std::unordered_map<std::uint64_t, std::vector<Box>> cache = {{1, {Box{1, 2, 3, 4}}}, {2, {}}};
  const std::uint64_t keys[] = {1, 2, 3};
  auto copies = cached_region_boxes(keys, cache);
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies[0], (std::vector<Box>{Box{1, 2, 3, 4}}));
  ASSERT_TRUE(copies[1]);
  EXPECT_TRUE(copies[1]->empty());
  EXPECT_EQ(copies[2], std::nullopt);
  cache[1].clear();  // the copy is the caller's own
  EXPECT_EQ(copies[0]->size(), 1u);
  // Whatever the cache keeps.
  std::map<std::uint64_t, std::string> readings = {{9, "text"}};
  const std::uint64_t nine[] = {9};
  EXPECT_EQ(cached_region_boxes(nine, readings)[0], "text");
}

}  // namespace steps_test
}  // namespace recorder::capture::ocr

// The engine's tables, its detection, the decoding of a line and the choice
// and paying of a second reading.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "capture/ocr/engine_fixture.hpp"
#include "capture/ocr/ocr_fakes.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::ocr::engine {
namespace engine_test {

using testing::ScriptedModel;
using testing::ScriptedReader;
using testing::ScriptedSession;
using namespace engine_fixture;

// ------------------------------------------------------------- pure tables

struct TileCase {
  const char* what;
  std::uint32_t width, height;
  std::vector<Box> tiles;
};

class PlanTiles : public ::testing::TestWithParam<TileCase> {};

TEST_P(PlanTiles, CutsTheFrameIntoTheSmallestOverlappingTiles) {
  EXPECT_EQ(plan_tiles(GetParam().width, GetParam().height), GetParam().tiles);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PlanTiles,
    ::testing::Values(
        TileCase{"full HD in two rows", 1920, 1080, {{0, 0, 1920, 580}, {0, 500, 1920, 580}}},
        TileCase{"1440p in three rows",
                 2560,
                 1440,
                 {{0, 0, 2560, 534}, {0, 453, 2560, 534}, {0, 906, 2560, 534}}},
        TileCase{"4K in two columns and three rows",
                 3840,
                 2160,
                 {{0, 0, 2100, 774},
                  {1740, 0, 2100, 774},
                  {0, 693, 2100, 774},
                  {1740, 693, 2100, 774},
                  {0, 1386, 2100, 774},
                  {1740, 1386, 2100, 774}}},
        TileCase{"a square that fits one tile", 1280, 1280, {{0, 0, 1280, 1280}}},
        TileCase{"one column too wide for one tile", 1281, 1280, {{0, 0, 1281, 680}, {0, 600, 1281, 680}}},
        TileCase{"zero width", 0, 1080, {}}, TileCase{"zero height", 1920, 0, {}}),
    testkit::named_by_what);

struct ListCase {
  const char* what;
  std::string configuration;
  std::optional<std::vector<std::string>> list;
};

class CharacterList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CharacterList, ReadsTheItemsAfterTheHeader) {
  EXPECT_EQ(read_character_list(GetParam().configuration), GetParam().list);
}

INSTANTIATE_TEST_SUITE_P(
    Items, CharacterList,
    ::testing::Values(
        ListCase{"bare and quoted items", "Global:\n  x: 1\ncharacter_dict:\n  - a\n  - '0'\n  - '#'\n",
                 std::vector<std::string>{"a", "0", "#"}},
        ListCase{"a blank line ends the list", "character_dict:\n  - a\n\n  - b\n", std::vector<std::string>{"a"}},
        ListCase{"an item with nothing after it is the empty string", "character_dict:\r\n  - \r\n  - b\r\n",
                 std::vector<std::string>{"", "b"}},
        ListCase{"four quotes are the apostrophe", "character_dict:\n  - ''''\n", std::vector<std::string>{"'"}},
        ListCase{"two quotes are the empty string", "character_dict:\n  - ''\n", std::vector<std::string>{""}},
        ListCase{"a quote that does not close fails", "character_dict:\n  - a\n  - '\n", std::nullopt},
        ListCase{"a double-quoted item fails", "character_dict:\n  - \"a\"\n", std::nullopt},
        ListCase{"no header fails", "  - a\n", std::nullopt},
        ListCase{"an empty list fails", "character_dict:\nnext: 1\n", std::nullopt}),
    testkit::named_by_what);

TEST(DetectorInput, NormalisesBlueGreenRedPlanesAndRepeatsTheLastColumnAndRow) {
  auto px = white(40, 20);
  paint(px, 40, 39, 0, 1, 20, 0, 0, 255);  // the last column blue
  auto input = fill_det_input(TileView{px, 40, 0, 0, 40, 20}, 64, 32);
  ASSERT_EQ(input.size(), 3u * 64 * 32);
  const std::size_t plane = 64 * 32;
  EXPECT_EQ(input[0], (1.0f - 0.485f) / 0.229f);
  EXPECT_EQ(input[plane], (1.0f - 0.456f) / 0.224f);
  EXPECT_EQ(input[2 * plane], (1.0f - 0.406f) / 0.225f);
  for (std::size_t at : {std::size_t{39}, std::size_t{63}, std::size_t{31 * 64 + 50}}) {
    EXPECT_EQ(input[at], (1.0f - 0.485f) / 0.229f) << at;  // blue byte 255
    EXPECT_EQ(input[plane + at], (0.0f - 0.456f) / 0.224f) << at;
    EXPECT_EQ(input[2 * plane + at], (0.0f - 0.406f) / 0.225f) << at;
  }
  EXPECT_EQ(input[31 * 64 + 10], input[10]);  // the padding rows repeat row 19
}

struct WidthCase {
  const char* what;
  double width, height;
  std::uint32_t resized;
};

class ResizedWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ResizedWidth, ScalesTheCropToHeight48) {
  EXPECT_EQ(resized_width(GetParam().width, GetParam().height), GetParam().resized);
}

INSTANTIATE_TEST_SUITE_P(Crops, ResizedWidth,
                         ::testing::Values(WidthCase{"wide crop", 100, 20, 240}, WidthCase{"thin crop", 1, 200, 1},
                                           WidthCase{"narrow crop rounds up", 10, 30, 16},
                                           WidthCase{"zero width", 0, 30, 1}),
                         testkit::named_by_what);

// ---------------------------------------------------------------- detection

std::vector<float> map_of(std::size_t w, std::size_t h, std::vector<std::array<int, 4>> rects, float v = 1.0f) {
  std::vector<float> map(w * h, 0.0f);
  for (auto [x, y, rw, rh] : rects) {
    for (int r = y; r < y + rh; ++r) {
      for (int c = x; c < x + rw; ++c) map[r * w + c] = v;
    }
  }
  return map;
}

TEST(Components, DropFlatOnesAndKeepSmallSquaresAwayFromTheEdge) {
  auto flat = map_of(100, 40, {{10, 10, 80, 2}});
  EXPECT_TRUE(tile_components(flat, 100, 100, 40).empty());

  auto square = map_of(100, 40, {{20, 20, 3, 3}});
  auto boxes = tile_components(square, 100, 100, 40);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_DOUBLE_EQ(boxes[0].x, 20 - 1.125);
  EXPECT_DOUBLE_EQ(boxes[0].w, 5.25);
  EXPECT_DOUBLE_EQ(boxes[0].h, 5.25);

  auto at_edge = map_of(100, 40, {{0, 0, 3, 3}});
  EXPECT_TRUE(tile_components(at_edge, 100, 100, 40).empty());  // clipped to 4.125
}

TEST(Components, ScoreTheWholeBoundingBox) {
  // An L of sure pixels whose box is mostly empty.
  auto l_shape = map_of(60, 60, {{10, 10, 30, 3}, {10, 10, 3, 30}});
  EXPECT_TRUE(tile_components(l_shape, 60, 60, 60).empty());
  auto filled = map_of(60, 60, {{10, 10, 30, 30}});
  EXPECT_EQ(tile_components(filled, 60, 60, 60).size(), 1u);
}

TextBox box_at(double left, double top, double width, double height) {
  return TextBox{0, left, top, width, height, left - 2, top - 2, width + 4, height + 4, false};
}

TEST(Lines, KeepOneCopyOfTextInTheOverlapOfTwoTiles) {
  // Two tiles of a 1000-wide frame overlapping over 400..600.
  std::vector<Box> tiles{{0, 0, 600, 100}, {400, 0, 600, 100}};
  // Found by both: at 450 in the first tile, at 50 in the second.
  std::vector<std::vector<TextBox>> found{{box_at(450, 40, 60, 20)}, {box_at(50, 40, 60, 20)}};
  auto lines = group_lines(found, tiles, 1000, 100);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tile, tiles[0]);  // of two uncut copies the earlier tile's stays

  // A copy touching the first tile's inner edge is cut and gives way.
  std::vector<std::vector<TextBox>> cut{{box_at(560, 40, 38, 20)}, {box_at(160, 40, 38, 20)}};
  lines = group_lines(cut, tiles, 1000, 100);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].tile, tiles[1]);
}

TEST(Lines, SplitAtAWideGapAndAtASmallVerticalOverlap) {
  std::vector<Box> tiles{{0, 0, 800, 200}};
  std::vector<std::vector<TextBox>> near{{box_at(10, 10, 50, 20), box_at(70, 10, 50, 20)}};
  EXPECT_EQ(group_lines(near, tiles, 800, 200).size(), 1u);
  std::vector<std::vector<TextBox>> far{{box_at(10, 10, 50, 20), box_at(200, 10, 50, 20)}};
  EXPECT_EQ(group_lines(far, tiles, 800, 200).size(), 2u);
  std::vector<std::vector<TextBox>> offset{{box_at(10, 10, 50, 20), box_at(70, 24, 50, 20)}};
  EXPECT_EQ(group_lines(offset, tiles, 800, 200).size(), 2u);
}

TEST(Detection, AWrongOutputShapeGivesNothing) {
  auto wrong = [](std::span<const std::int64_t> shape) -> platform::Result<gpu::Tensor> {
    return gpu::Tensor{{1, 1, shape[2], shape[3] + 32}, std::vector<float>(shape[2] * (shape[3] + 32), 0.0f)};
  };
  auto f = fake_engine(wrong, always(testing::word_reading("a")), always(testing::word_reading("a")));
  auto px = white(100, 50);
  EXPECT_FALSE(f.engine->recognize_regions({px, 100, 50}, plan_tiles(100, 50)));

  // On the GPU a wrong shape fails the call too, and is no GPU failure.
  auto g = fake_engine(testing::map_with({}), always(testing::word_reading("a")), always(testing::word_reading("a")),
                       sessions(wrong));
  EXPECT_FALSE(g.engine->recognize_regions({px, 100, 50}, plan_tiles(100, 50)));
  EXPECT_FALSE(g.engine->gpu_failed());
  EXPECT_EQ(g.engine->backend(), 2);
}

TEST(Detection, AGpuErrorIsRedoneOnTheCpuForGood) {
  auto f = fake_engine(testing::map_with({{10, 10, 40, 12}}), always(testing::word_reading("Hello")),
                       always(testing::word_reading("a")), sessions(testing::failing_session()));
  auto px = white(100, 50);
  paint(px, 100, 12, 12, 36, 8, 0, 0, 0);
  auto lines = f.engine->recognize_regions({px, 100, 50}, plan_tiles(100, 50));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, "Hello");
  EXPECT_TRUE(f.engine->gpu_failed());
  EXPECT_EQ(f.engine->backend(), 1);
  EXPECT_EQ(f.detector->calls, 1);
}

TEST(Detection, RefusesFramesAndTilesThatDoNotFit) {
  auto f = fake_engine(testing::map_with({}), always(testing::word_reading("a")), always(testing::word_reading("a")));
  auto px = white(100, 50);
  EXPECT_FALSE(f.engine->recognize_regions({std::span(px).first(100), 100, 50}, plan_tiles(100, 50)));
  std::vector<Box> outside{{50, 0, 60, 50}};
  EXPECT_FALSE(f.engine->recognize_regions({px, 100, 50}, outside));
  EXPECT_FALSE(f.engine->recognize_regions({px, 0, 50}, plan_tiles(0, 50)));
  auto lines = f.engine->recognize_regions({px, 100, 50}, plan_tiles(100, 50));
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());  // no text is an empty list
}

struct WindowsCase {
  const char* what;
  std::size_t side, window, margin;
  std::size_t count;
};

class DetectorWindows : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(DetectorWindows, OverlapByTwiceTheMarginAndKeepEveryPlaceOnce) {
  const auto& c = GetParam();
  const auto windows = detector_windows(c.side, c.window, c.margin);
  ASSERT_EQ(windows.size(), c.count);
  if (c.side <= c.window) {
    EXPECT_EQ(windows[0], (DetectorWindow{0, (c.side + 31) / 32 * 32, 0, c.side}));
    return;
  }
  std::size_t kept_to = 0;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const DetectorWindow& w = windows[k];
    EXPECT_EQ(w.size, c.window) << k;
    EXPECT_LE(w.start + w.size, c.side) << k;
    EXPECT_EQ(w.keep_from, kept_to) << k;  // no place kept twice, none left out
    kept_to = w.keep_to;
    EXPECT_LT(w.keep_from, w.keep_to) << k;
    // A margin from every edge that is not the tile's own.
    if (k > 0) {
      EXPECT_GE(windows[k - 1].start + c.window, w.start + 2 * c.margin) << k;
      EXPECT_GE(w.keep_from, w.start + c.margin) << k;
    }
    if (k + 1 < windows.size()) {
      EXPECT_LE(w.keep_to + c.margin, w.start + w.size) << k;
    }
  }
  EXPECT_EQ(windows.front().start, 0u);
  EXPECT_EQ(windows.back().start + c.window, c.side);
  EXPECT_EQ(kept_to, c.side);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, DetectorWindows,
    ::testing::Values(WindowsCase{"a short side is one window rounded up to 32", 580, 640, 64, 1},
                      WindowsCase{"a side of one window", 768, 768, 64, 1},
                      WindowsCase{"one more column", 769, 768, 64, 2},
                      WindowsCase{"full HD across", 1920, 768, 64, 3},
                      WindowsCase{"a 4K tile's height", 774, 640, 64, 2},
                      WindowsCase{"a 4K tile's width", 2100, 768, 64, 4},
                      WindowsCase{"just past two steps", 768 + 2 * 640 + 1, 768, 64, 4},
                      WindowsCase{"an odd side", 1283, 640, 32, 3}),
    testkit::named_by_what);

// A detector whose map is 1 where the input is dark: what it finds in a
// place depends on that place alone, so windows must find what one run
// over the whole tile finds. It keeps the shapes it was given.
class InkModel final : public ModelRun {
 public:
  platform::Result<Tensor> run(std::span<const std::int64_t> shape, std::span<const float> input) const override {
    std::lock_guard lock(mutex_);
    shapes.emplace_back(shape.begin(), shape.end());
    const auto H = static_cast<std::size_t>(shape[2]), W = static_cast<std::size_t>(shape[3]);
    Tensor out{{1, 1, shape[2], shape[3]}, std::vector<float>(H * W, 0.0f)};
    for (std::size_t at = 0; at < H * W; ++at) out.data[at] = input[at] < 0 ? 1.0f : 0.0f;
    return out;
  }
  void release_working_memory(std::span<const std::int64_t>) const override { ++released; }
  mutable std::mutex mutex_;
  mutable std::vector<std::vector<std::int64_t>> shapes;
  mutable int released = 0;
};

TEST(Detection, RunsAWideTileInWindowsAndFindsWhatTheWholeTileShows) {
  constexpr std::uint32_t kWidth = 1920, kHeight = 580;
  auto px = white(kWidth, kHeight);
  // Lines of words, some across the places where two windows' parts meet
  // (672 and 1248) and one across a whole window.
  for (int y = 20; y + 14 < static_cast<int>(kHeight); y += 37) {
    for (int x = 16 + (y % 5) * 23; x + 40 < static_cast<int>(kWidth); x += 97 + (x / 7) % 61) {
      paint(px, kWidth, x, y, 40 + (x + y) % 70, 12, 0, 0, 0);
    }
  }
  paint(px, kWidth, 300, 560, 1300, 14, 0, 0, 0);
  const FrameView frame{px, kWidth, kHeight};
  const auto tiles = plan_tiles(kWidth, kHeight);
  ASSERT_EQ(tiles.size(), 1u);

  auto model = std::make_unique<InkModel>();
  InkModel* ink = model.get();
  auto latin = std::make_unique<ScriptedReader>(always(testing::word_reading("a")));
  auto cyrillic = std::make_unique<ScriptedReader>(always(testing::word_reading("a")));
  OcrEngine engine(std::move(model), std::move(latin), std::move(cyrillic), std::nullopt, [] { return 0; });
  auto lines = engine.detect(frame, tiles);
  ASSERT_TRUE(lines);

  // Six windows of one shape, none larger than a window, whose working
  // memory stays for the next frame; a frame detected before runs nothing.
  ASSERT_EQ(ink->shapes.size(), 6u);
  ASSERT_TRUE(engine.detect(frame, tiles));
  EXPECT_EQ(ink->shapes.size(), 6u);
  EXPECT_EQ(ink->released, 0);
  for (const auto& shape : ink->shapes) {
    EXPECT_EQ(shape, (std::vector<std::int64_t>{1, 3, static_cast<std::int64_t>(kDetectorWindowHeight),
                                                static_cast<std::int64_t>(kDetectorWindowWidth)}));
  }
  // What the whole tile's map shows.
  const std::size_t W = 1920, H = 608;
  InkModel whole;
  auto out = whole.run(std::array<std::int64_t, 4>{1, 3, static_cast<std::int64_t>(H), static_cast<std::int64_t>(W)},
                       fill_det_input(TileView{px, kWidth, 0, 0, kWidth, kHeight}, W, H));
  ASSERT_TRUE(out);
  const std::vector<std::vector<TextBox>> per_tile{tile_components(out->data, W, kWidth, kHeight)};
  const auto expected = group_lines(per_tile, tiles, kWidth, kHeight);
  ASSERT_GT(expected.size(), 100u);
  ASSERT_EQ(lines->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*lines)[i].crop, expected[i].crop) << i;
    EXPECT_EQ((*lines)[i].boxes.size(), expected[i].boxes.size()) << i;
  }
}

// A page of lines of word-like blocks under a still bar, shown from line
// `first`, with `typed` more words on its fourth line.
std::vector<std::uint8_t> page_frame(int first, int typed) {
  constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
  auto px = white(kWidth, kHeight);
  for (int x = 20; x < 600; x += 70) paint(px, kWidth, x, 14, 50, 12, 30, 30, 30);
  for (int shown = 0; 60 + shown * 17 + 11 < static_cast<int>(kHeight); ++shown) {
    const int line = first + shown;
    const int y = 60 + shown * 17;
    int x = 12;
    for (int word = 0; word < 14 + line % 9 + (shown == 3 ? typed : 0); ++word) {
      const int w = 18 + (line * 7 + word * 13) % 60;
      paint(px, kWidth, x, y, w, 11, 20, 20, 20);
      x += w + 9;
    }
  }
  return px;
}

// Detected by the engine that saw the frame before, a frame detects as it
// would alone, the detector run only where it changed: round a few typed
// words, or on the rows a page scrolled by whole rows brought in and those
// near the tiles' edges.
TEST(Detection, RunsTheDetectorOnlyWhereTheFrameChangedAndFindsWhatItWouldAlone) {
  struct Case {
    const char* what;
    int first, typed;
    double most;  // of the first frame's detector input
  };
  const Case cases[] = {{"a few words typed", 0, 3, 0.12}, {"scrolled three lines", 3, 0, 0.75},
                        {"the same again", 0, 0, 0.0}};
  constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
  const auto tiles = plan_tiles(kWidth, kHeight);
  auto inputs = [](const InkModel& ink, std::size_t from) {
    double area = 0;
    for (std::size_t i = from; i < ink.shapes.size(); ++i) area += static_cast<double>(ink.shapes[i][2] * ink.shapes[i][3]);
    return area;
  };
  auto engine_of = [](std::unique_ptr<InkModel> model) {
    return OcrEngine(std::move(model), std::make_unique<ScriptedReader>(always(testing::word_reading("a"))),
                     std::make_unique<ScriptedReader>(always(testing::word_reading("a"))), std::nullopt,
                     [] { return 0; });
  };
  for (const Case& c : cases) {
    auto model = std::make_unique<InkModel>();
    InkModel* ink = model.get();
    OcrEngine engine = engine_of(std::move(model));
    const auto before = page_frame(0, 0);
    ASSERT_TRUE(engine.detect({before, kWidth, kHeight}, tiles));
    const double whole = inputs(*ink, 0);
    const std::size_t runs = ink->shapes.size();
    const auto now = page_frame(c.first, c.typed);
    auto lines = engine.detect({now, kWidth, kHeight}, tiles);
    ASSERT_TRUE(lines) << c.what;
    EXPECT_LE(inputs(*ink, runs), c.most * whole) << c.what;

    OcrEngine alone = engine_of(std::make_unique<InkModel>());
    auto expected = alone.detect({now, kWidth, kHeight}, tiles);
    ASSERT_TRUE(expected);
    ASSERT_EQ(lines->size(), expected->size()) << c.what;
    for (std::size_t i = 0; i < expected->size(); ++i) {
      EXPECT_EQ((*lines)[i].crop, (*expected)[i].crop) << c.what << ", line " << i;
      EXPECT_EQ((*lines)[i].boxes.size(), (*expected)[i].boxes.size()) << c.what << ", line " << i;
    }
  }
}

// -------------------------------------------------------------- recognition

TEST(Decoding, MergesRepeatsSplitsAtBlanksAndReadsTheSpaceClass) {
  const std::vector<std::string> list{"a", "b"};  // C = 4, class 3 the space
  auto r = decode_ctc(rows_won_by({1, 1, 0, 1, 3, 2}, 4), 6, 4, list, 12, 12);
  ASSERT_EQ(r.chars.size(), 4u);
  EXPECT_EQ(r.chars[0].text, "a");
  EXPECT_EQ(r.chars[0].start, 0u);
  EXPECT_EQ(r.chars[0].end, 4u);  // two steps, two columns each
  EXPECT_EQ(r.chars[1].text, "a");
  EXPECT_EQ(r.chars[2].text, " ");
  EXPECT_EQ(r.chars[3].text, "b");
  EXPECT_FLOAT_EQ(r.confidence, 0.8f);  // the space is not counted

  // Equal maxima: the last class wins.
  std::vector<float> tie{0.5f, 0.5f, 0.5f, 0.1f};
  EXPECT_EQ(decode_ctc(tie, 1, 4, list, 4, 4).chars.at(0).text, "b");
}

TEST(Decoding, ABlankOnlyCropHasNoConfidenceAndItsWholeWidthAsGap) {
  const std::vector<std::string> list{"a"};
  auto r = decode_ctc(rows_won_by({0, 2, 0}, 3), 3, 3, list, 96, 96);
  EXPECT_EQ(r.confidence, 0.0f);
  EXPECT_DOUBLE_EQ(r.gap, 2.0);
  EXPECT_TRUE(needs_retry(r));
}

TEST(ScriptChoice, RetriesBelow09OrAbove15Only) {
  LineReading r = testing::word_reading("a", 0.9f);
  r.gap = 1.5;
  EXPECT_FALSE(needs_retry(r));
  r.confidence = std::nextafter(0.9f, 0.0f);
  EXPECT_TRUE(needs_retry(r));
  r.confidence = 0.9f;
  r.gap = std::nextafter(1.5, 2.0);
  EXPECT_TRUE(needs_retry(r));
}

TEST(ScriptChoice, TakesCyrillicOnlyWithADistinctLetterAndMoreOrSurerCharacters) {
  const LineReading latin = testing::word_reading("P", 0.5f);
  EXPECT_FALSE(cyrillic_wins(latin, testing::word_reading("Р", 0.99f)));  // a look-alike only
  EXPECT_TRUE(cyrillic_wins(latin, testing::word_reading("Ж", 0.6f)));
  EXPECT_FALSE(cyrillic_wins(latin, testing::word_reading("Ж", 0.5f)));  // a tie keeps Latin
  LineReading two = testing::word_reading("Ж", 0.1f);
  two.chars.push_back({"Д", 11, 20});
  EXPECT_TRUE(cyrillic_wins(latin, two));
  LineReading none = testing::word_reading("P", 0.99f);
  none.chars.push_back({"x", 11, 20});
  EXPECT_FALSE(cyrillic_wins(none, testing::word_reading("Ж", 0.99f)));
}

// ---------------------------------------------------------- second readings

struct CyrillicCase {
  const char* what;
  const char* latin;
  float confidence;
  bool cyrillic_likely;
  bool reread;
};

class CyrillicRereading : public ::testing::TestWithParam<CyrillicCase> {};

TEST_P(CyrillicRereading, IsAskedForUnsureAndLookAlikeLinesOnly) {
  const CyrillicCase& c = GetParam();
  EXPECT_EQ(wants_cyrillic_reading(testing::letters_reading(c.latin, c.confidence), c.cyrillic_likely), c.reread);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CyrillicRereading,
    ::testing::Values(
        CyrillicCase{"a sure plain Latin line keeps its one reading", "Open the settings and choose a folder", 0.97f,
                     false, false},
        CyrillicCase{"a sure plain Latin line of a Cyrillic user keeps its one reading", "Save the report first",
                     0.97f, true, false},
        CyrillicCase{"a camel case Latin name keeps its one reading", "Pay with PayPal or iPhone", 0.97f, false, false},
        CyrillicCase{"a look-alike word with a capital inside is read again", "MockBa", 0.97f, false, true},
        CyrillicCase{"an address read in look-alike letters is read again", "yn. JIeHnHa, 5", 0.95f, false, true},
        CyrillicCase{"a labelled address read in look-alike letters is read again", "AnpeC: yn. eHWHa, 5", 0.95f,
                     false, true},
        CyrillicCase{"a look-alike word with the Greek letter read for a Cyrillic one", "TeneΦoH: +7 495", 0.95f,
                     false, true},
        CyrillicCase{"a look-alike word with a dotless i", "MiyıukuHa, 10", 0.95f, false, true},
        CyrillicCase{"a word with a Cyrillic letter the Latin reader has", "Anpec: yn. JeHИHa", 0.95f, false, true},
        CyrillicCase{"a Latin word with a letter that is no look-alike", "Größe 12", 0.95f, false, false},
        CyrillicCase{"a short look-alike word alone stays Latin for a Latin user", "yn. 5", 0.95f, false, false},
        CyrillicCase{"a short look-alike word is read again for a Cyrillic user", "yn. 5", 0.95f, true, true},
        CyrillicCase{"a Latin sentence with one look-alike word stays Latin for a Cyrillic user",
                     "Open the report folder", 0.97f, true, false},
        CyrillicCase{"an unsure line is read again", "Open", 0.5f, false, true}),
    testkit::named_by_what);

TEST(ScriptChoice, ALookAlikeReadingGivesWayToASureCyrillicOneThatIsShorter) {
  const LineReading latin = testing::letters_reading("yn. JIeHnHa", 0.95f);  // "ЛИ" broken into three
  EXPECT_TRUE(cyrillic_wins(latin, testing::letters_reading("ул. Ленина", 0.7f)));
  EXPECT_FALSE(cyrillic_wins(latin, testing::letters_reading("ул. Ленина", 0.4f)));  // unsure
  EXPECT_FALSE(cyrillic_wins(latin, testing::letters_reading("Ле", 0.9f)));          // far shorter
  // A plain Latin word is no look-alike reading: the counts decide.
  EXPECT_FALSE(cyrillic_wins(testing::letters_reading("Hello", 0.95f), testing::letters_reading("Нелл", 0.9f)));
}

struct FullLatinCase {
  const char* what;
  const char* fast;
  float confidence;
  float lowest;
  bool reread;
};

class FullLatinRereading : public ::testing::TestWithParam<FullLatinCase> {};

TEST_P(FullLatinRereading, IsAskedForUnsureLinesAndLettersTheFastReaderLacks) {
  const FullLatinCase& c = GetParam();
  EXPECT_EQ(wants_full_latin_reading(testing::letters_reading(c.fast, c.confidence, c.lowest)), c.reread);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FullLatinRereading,
    ::testing::Values(FullLatinCase{"a sure line of sure letters keeps its one reading", "Save changes", 0.97f, 0.9f,
                                    false},
                      FullLatinCase{"a capital B between small letters", "HauptstraBe 12", 0.97f, 0.9f, true},
                      FullLatinCase{"a question mark glued to a letter", "Calle Mayor n?5", 0.97f, 0.9f, true},
                      FullLatinCase{"one unsure letter", "Muller 7", 0.97f, 0.4f, true},
                      FullLatinCase{"words run together", "Ship to:221BakerStreet", 0.97f, 0.9f, true},
                      FullLatinCase{"a number run into a word", "Calle Mayor5", 0.97f, 0.9f, true},
                      FullLatinCase{"an unsure line with a number", "Parametres 2", 0.8f, 0.7f, true},
                      FullLatinCase{"an unsure line with neither number nor at sign", "Parametres", 0.8f, 0.7f, false},
                      FullLatinCase{"a secret's name run into its value", "apikey:someSecretValue", 0.97f, 0.9f,
                                    true},
                      FullLatinCase{"a label that names no secret run into its value", "Name:JohnSmith", 0.97f, 0.9f,
                                    false},
                      FullLatinCase{"a line without letters", "12 345", 0.5f, 0.3f, false}),
    testkit::named_by_what);

// Only the words round what wants the full-Latin reading are read again,
// each stretch from the middle of a space to the middle of a space.
TEST(ScriptChoice, AFullLatinReadingIsAskedOnlyForTheWordsRoundWhatWantsIt) {
  struct Case {
    const char* what;
    const char* fast;
    const char* unsure;  // a word whose letters the reader was unsure of, or none
    std::vector<std::string> parts;  // the fast reading's text in each part asked
  };
  const Case cases[] = {
      {"a letter the reader lacks in a long line",
       "Please send the papers by Friday to the office at HauptstraBe 12 in Berlin and call us before noon", nullptr,
       {"at HauptstraBe 12"}},
      {"an unsure word and words run together, far apart",
       "Mail 2 to jane@example.org or call Muller on the phone today or see 221BakerStreet London", "Muller",
       {"call Muller on", "see 221BakerStreet London"}},
      {"wanted words that cover most of the line", "Ship to:221BakerStreet now", nullptr, {"Ship to:221BakerStreet now"}},
      {"a line that wants none", "Save the 2 changes", nullptr, {}},
  };
  for (const Case& c : cases) {
    LineReading fast = testing::letters_reading(c.fast, 0.97f, 0.9f);
    if (c.unsure != nullptr) {
      const std::size_t at = std::string_view(c.fast).find(c.unsure);
      for (std::size_t i = at; i < at + std::strlen(c.unsure); ++i) fast.chars[i].sure = 0.4f;
      fast.lowest = 0.4f;
    }
    const std::uint64_t own = fast.chars.size() * 8;
    const Box crop{100, 40, static_cast<double>(own) / 2, 24};  // 48 rows read from 24: two columns a pixel
    std::vector<std::string> texts;
    for (const LinePart& part : full_latin_parts(fast, crop)) {
      std::string text;
      for (const DecodedChar& ch : part_reading(fast, part).chars) text += ch.text;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      while (!text.empty() && text.front() == ' ') text.erase(0, 1);
      texts.push_back(text);
      EXPECT_DOUBLE_EQ(part.crop.x, crop.x + static_cast<double>(part.start) / 2) << c.what;
      EXPECT_DOUBLE_EQ(part.crop.width, static_cast<double>(part.end - part.start) / 2) << c.what;
      EXPECT_EQ(part.crop.y, crop.y) << c.what;
    }
    EXPECT_EQ(texts, c.parts) << c.what;
  }
}

TEST(ScriptChoice, AFullLatinReadingWinsWithALetterTheFastReaderLacksAtAboutTheSameLength) {
  const std::vector<std::string> fast_list{"H", "a", "u", "p", "t", "s", "r", "B", "e", " ", "1", "2"};
  const LineReading fast = testing::letters_reading("HauptstraBe 12");
  EXPECT_TRUE(full_latin_wins(fast, testing::letters_reading("Hauptstraße 12", 0.85f), fast_list));
  EXPECT_FALSE(full_latin_wins(fast, testing::letters_reading("Hauptstrasse 12", 0.95f), fast_list));  // nothing new
  EXPECT_FALSE(full_latin_wins(fast, testing::letters_reading("Hauptstraße 12", 0.4f), fast_list));    // unsure
  EXPECT_FALSE(full_latin_wins(fast, testing::letters_reading("Hauptstraße 12, 10115 Berlin", 0.9f), fast_list));
  // The spaces the fast reader dropped, and nothing else changed.
  const std::vector<std::string> street_list{"2", "1", "B", "a", "k", "e", "r", "S", "t"};
  const LineReading run_together = testing::letters_reading("221BakerStreet");
  EXPECT_TRUE(full_latin_wins(run_together, testing::letters_reading("221 Baker Street", 0.8f), street_list));
  EXPECT_FALSE(full_latin_wins(run_together, testing::letters_reading("221 Baker Streat", 0.8f), street_list));
  // A part cut from a line keeps the space before it, which breaks no word.
  const LineReading cut_part = testing::letters_reading(" 221 BakerStreet");
  EXPECT_TRUE(full_latin_wins(cut_part, testing::letters_reading("221 Baker Street", 0.8f), street_list));
  EXPECT_FALSE(full_latin_wins(testing::letters_reading(" 221 Baker Street "),
                               testing::letters_reading("221 Baker Street", 0.8f), street_list));
}

TEST(SecondReadings, ArePaidOnlyByTheLinesThatWantThemAndTheBetterReadingIsKept) {
  // Lines by their top: 0 plain sure Latin, 40 a look-alike address, 80 a
  // lone look-alike word the screen's Cyrillic makes worth reading, 120 a
  // German street the fast reader lacks a letter for.
  auto fast = [](const Box& crop) -> platform::Result<LineReading> {
    if (crop.y < 20) return testing::letters_reading("Open the settings", 0.97f);
    if (crop.y < 60) return testing::letters_reading("yn. JIeHnHa", 0.95f);
    if (crop.y < 100) return testing::letters_reading("yn.", 0.95f);
    return testing::letters_reading("HauptstraBe 12", 0.95f);
  };
  auto cyrillic = [](const Box& crop) -> platform::Result<LineReading> {
    return testing::letters_reading(crop.y < 60 ? "ул. Ленина" : "ул.", 0.8f);
  };
  std::vector<Box> full_latin_asked;
  auto full = [&](const Box& crop) -> platform::Result<LineReading> {
    full_latin_asked.push_back(crop);
    return testing::letters_reading("Hauptstraße 12", 0.9f);
  };
  auto d = std::make_unique<ScriptedModel>(testing::map_with({}));
  auto l = std::make_unique<ScriptedReader>(fast);
  l->set_characters({"O", "p", "e", "n", " ", "t", "h", "s", "i", "g", "y", ".", "J", "I", "H", "a", "u", "r", "B",
                     "1", "2"});
  auto c = std::make_unique<ScriptedReader>(cyrillic);
  auto t = std::make_unique<ScriptedReader>(full);
  ScriptedReader* cyrillic_reader = c.get();
  OcrEngine engine(std::move(d), std::move(l), std::move(c), std::nullopt, [] { return fake_epoch.load(); },
                   std::move(t), [] { return false; });
  auto px = white(400, 200);
  std::vector<LineGroup> lines;
  for (double top : {0.0, 40.0, 80.0, 120.0}) lines.push_back(LineGroup{{}, {}, Box{10, top + 1, 200 + top, 20}});
  auto read = engine.read_lines({px, 400, 200}, lines);
  ASSERT_TRUE(read);
  auto text = [](const std::vector<DecodedChar>& chars) {
    std::string out;
    for (const DecodedChar& c : chars) out += c.text;
    return out;
  };
  EXPECT_EQ(text(read->at(0)), "Open the settings");
  EXPECT_EQ(text(read->at(1)), "ул. Ленина");
  EXPECT_EQ(text(read->at(2)), "ул.");
  EXPECT_EQ(text(read->at(3)), "Hauptstraße 12");
  EXPECT_EQ(cyrillic_reader->calls, 2);  // the address, then the lone word
  ASSERT_EQ(full_latin_asked.size(), 1u);
  EXPECT_EQ(full_latin_asked[0].y, 121);
}

}  // namespace engine_test
}  // namespace recorder::capture::ocr::engine

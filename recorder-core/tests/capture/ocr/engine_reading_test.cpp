// The engine's reading of lines: their parts, the batches the readers run,
// the cache of readings, the device probe and the assembly of located lines.

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "capture/ocr/engine_fixture.hpp"
#include "capture/ocr/ocr_fakes.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::ocr::engine {
namespace engine_reading_test {

using testing::ScriptedModel;
using testing::ScriptedReader;
using testing::ScriptedSession;
using namespace engine_fixture;

// --------------------------------------------------------------- line parts

// A white 800 × 100 frame whose lines at the given tops hold two runs of
// black ink 16 rows high, 12..192 (with a word's gap at 92..100) and
// 300..500; the line's crop is 600 × 24 at x 10 (1200 resized columns, half
// a pixel each).
std::vector<std::uint8_t> two_column_pixels(std::initializer_list<int> tops) {
  auto px = white(800, 100);
  for (int top : tops) {
    paint(px, 800, 12, top + 4, 80, 16, 0, 0, 0);
    paint(px, 800, 100, top + 4, 92, 16, 0, 0, 0);
    paint(px, 800, 300, top + 4, 200, 16, 0, 0, 0);
  }
  return px;
}

Box two_column_crop(int top = 0) { return Box{10, static_cast<double>(top), 600, 24}; }

TEST(LineParts, AreCutInTheMiddleOfTheWideGapsInTheInkAndTileTheLine) {
  const auto px = two_column_pixels({0});
  const FrameView frame{px, 800, 100};
  const auto parts = line_parts(frame, two_column_crop());
  // The 8-pixel gap at 92..100 is a word's; the one at 192..300 a column's.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].crop, (Box{10, 0, 236, 24}));
  EXPECT_EQ(parts[1].crop, (Box{246, 0, 364, 24}));
  EXPECT_EQ(parts[0].start, 0u);
  EXPECT_EQ(parts[0].end, 472u);
  EXPECT_EQ(parts[1].start, 472u);
  EXPECT_EQ(parts[1].end, 1200u);

  // One run of ink, and a gap narrower than 0.8 of the ink's height.
  EXPECT_TRUE(line_parts(frame, Box{10, 0, 260, 24}).empty());
  auto near = white(800, 100);
  paint(near, 800, 12, 4, 80, 16, 0, 0, 0);
  paint(near, 800, 104, 4, 80, 16, 0, 0, 0);
  EXPECT_TRUE(line_parts({near, 800, 100}, two_column_crop()).empty());
  // A line whose every word is set as far apart (a terminal's face) is one
  // part.
  auto spaced = white(800, 100);
  for (int x : {12, 120, 228, 336}) paint(spaced, 800, x, 4, 94, 16, 0, 0, 0);
  EXPECT_TRUE(line_parts({spaced, 800, 100}, two_column_crop()).empty());
  // Light ink on dark ground is cut the same.
  auto dark = two_column_pixels({0});
  for (std::size_t at = 0; at < dark.size(); at += 4) {
    for (int ch = 0; ch < 3; ++ch) dark[at + ch] = static_cast<std::uint8_t>(255 - dark[at + ch]);
  }
  EXPECT_EQ(line_parts({dark, 800, 100}, two_column_crop()).size(), 2u);
}

// Two readings side by side: `left` from column `at_left`, `right` from
// `at_right`, a space between; the texts must outlive the reading.
LineReading side_by_side(std::string_view left, std::uint64_t at_left, std::string_view right,
                         std::uint64_t at_right, float confidence = 0.97f) {
  LineReading line = testing::letters_reading(left, confidence);
  for (DecodedChar& c : line.chars) c.start += at_left, c.end += at_left;
  line.chars.push_back({" ", line.chars.back().end, at_right});
  for (DecodedChar c : testing::letters_reading(right).chars) line.chars.push_back({c.text, c.start + at_right, c.end + at_right});
  return line;
}

std::string text_of(std::span<const DecodedChar> chars) {
  std::string out;
  for (const DecodedChar& c : chars) out += c.text;
  return out;
}

TEST(LineParts, APartsReadingTakesThePlaceOfItsCharactersAtTheLinesColumns) {
  const auto px = two_column_pixels({0});
  const Box crop = two_column_crop();
  const auto parts = line_parts({px, 800, 100}, crop);
  ASSERT_EQ(parts.size(), 2u);
  LineReading line = side_by_side("Address: 5", 10, "AnpeC: yn.", 600);
  EXPECT_EQ(text_of(part_reading(line, parts[0]).chars), "Address: 5 ");
  EXPECT_EQ(text_of(part_reading(line, parts[1]).chars), "AnpeC: yn.");

  // Read alone, the part's crop starts at pixel 246, half a pixel a column
  // like the line's: its column 100 is the line's column 572.
  LineReading alone = testing::letters_reading(" ул.");
  for (DecodedChar& c : alone.chars) c.start += 92, c.end += 92;
  splice_part(line, crop, parts[1], alone);
  EXPECT_EQ(text_of(line.chars), "Address: 5 ул.");
  ASSERT_EQ(line.chars.size(), 14u);
  EXPECT_EQ(line.chars[11].text, "у");
  EXPECT_EQ(line.chars[11].start, 572u);
  EXPECT_EQ(line.chars[11].end, 580u);
  EXPECT_EQ(line.chars[13].end, 596u);

  // Spliced into the first part, a space still parts it from the second.
  LineReading other = side_by_side("Address: 5", 10, "AnpeC: yn.", 472);
  splice_part(other, crop, parts[0], testing::letters_reading("Adresse:5"));
  EXPECT_EQ(text_of(other.chars), "Adresse:5 AnpeC: yn.");
}

struct PartCase {
  const char* what;
  const char* text;
  bool cyrillic_likely;
  PartScript script;
};

class PartScripts : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartScripts, AreToldFromTheFastReadingOfThePartAlone) {
  const PartCase& c = GetParam();
  EXPECT_EQ(part_script(testing::letters_reading(c.text), c.cyrillic_likely), c.script);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, PartScripts,
    ::testing::Values(PartCase{"an English label and street", "Address: 221 Baker Street", false, PartScript::latin},
                      PartCase{"a Russian label and street in look-alikes", "AnpeC: yn. eHWHa, 5", false,
                               PartScript::lookalike},
                      PartCase{"a phone number", "+7 495 123-45-67", false, PartScript::neither},
                      PartCase{"a short look-alike word for a Latin user", "yn. 5", false, PartScript::neither},
                      PartCase{"a label and a short word in look-alikes where Cyrillic is likely", "Anpec: yn. 5",
                               true, PartScript::lookalike},
                      PartCase{"a lone look-alike word where Cyrillic is likely", "cerrar", true,
                               PartScript::neither},
                      PartCase{"a Latin part where Cyrillic is likely", "Mail: jane.doe@example.com", true,
                               PartScript::latin},
                      PartCase{"an English word that looks Cyrillic", "OK", false, PartScript::neither}),
    testkit::named_by_what);

struct MixCase {
  const char* what;
  const char* left;
  const char* right;
  bool mixes;
};

class MixedLines : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixedLines, AreThoseWithAPlainLatinPartAndALookAlikePart) {
  const MixCase& c = GetParam();
  const auto px = two_column_pixels({0});
  const auto parts = line_parts({px, 800, 100}, two_column_crop());
  EXPECT_EQ(mixes_scripts(side_by_side(c.left, 10, c.right, 600), parts, false), c.mixes);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MixedLines,
    ::testing::Values(MixCase{"an English column beside a Russian one", "Address: 5", "AnpeC: yn. eHWHa", true},
                      MixCase{"a Russian column beside an English one", "JIeHnHa, 5", "Phone: 12", true},
                      MixCase{"two English columns", "Open the report", "Save changes", false},
                      MixCase{"two Russian columns", "AnpeC:", "yn. JIeHnHa", false},
                      MixCase{"an English column beside numbers", "Phone:", "+7 495 12", false}),
    testkit::named_by_what);

TEST(SecondReadings, ALineOfTwoScriptsIsReadAgainOnlyWhereItsPartIsInLookAlikes) {
  // Line 0 (top 0) an English column beside a Russian one read in
  // look-alikes; line 1 (top 40) two English columns.
  auto fast = [](const Box& crop) -> platform::Result<LineReading> {
    if (crop.y < 20) return side_by_side("Address: 221 Baker St", 10, "AnpeC: yn. eHWHa, 5", 600);
    return side_by_side("Open the report", 10, "Save changes", 600);
  };
  std::vector<Box> cyrillic_asked;
  std::mutex asked_lock;
  auto cyrillic = [&](const Box& crop) -> platform::Result<LineReading> {
    std::lock_guard lock(asked_lock);
    cyrillic_asked.push_back(crop);
    // The whole line read in Cyrillic garbles its English half.
    if (crop.width > 400) return testing::letters_reading("Аддресс: 221 Вакер Ст Адрес: ул. Ленина, 5", 0.8f);
    return testing::letters_reading("Адрес: ул. Ленина, 5", 0.8f);
  };
  auto f = fake_engine(testing::map_with({}), fast, cyrillic);
  const auto px = two_column_pixels({0, 40});
  const std::vector<LineGroup> lines{{{}, {}, two_column_crop(0)}, {{}, {}, two_column_crop(40)}};
  const FrameView frame{px, 800, 100};
  auto read = f.engine->read_lines(frame, lines);
  ASSERT_TRUE(read);
  EXPECT_EQ(text_of(read->at(0)), "Address: 221 Baker St Адрес: ул. Ленина, 5");
  EXPECT_EQ(text_of(read->at(1)), "Open the report Save changes");
  ASSERT_EQ(cyrillic_asked.size(), 1u);
  EXPECT_EQ(cyrillic_asked[0], (Box{246, 0, 364, 24}));
  // The Russian half lies in the line's columns of its part, after the
  // English half's.
  const auto& chars = read->at(0);
  const auto first_russian = std::find_if(chars.begin(), chars.end(), [](const DecodedChar& c) { return c.text == "А"; });
  ASSERT_NE(first_russian, chars.end());
  EXPECT_EQ(first_russian->start, 472u);
  EXPECT_GE(chars.back().end, 472u + 19 * 8);
  EXPECT_LE(chars.back().end, 1200u);

  // Read again from the cache.
  ASSERT_TRUE(f.engine->read_lines(frame, lines));
  EXPECT_EQ(f.latin->calls, 2);
  EXPECT_EQ(f.cyrillic->calls, 1);
}

TEST(Batches, SixtyFiveEqualCropsRunAs64And1OnTheGpu) {
  gpu::GpuSessions gpu;
  const std::size_t C = 4;
  auto* latin = new ScriptedSession([&](std::span<const std::int64_t> shape) -> platform::Result<gpu::Tensor> {
    const auto n = static_cast<std::size_t>(shape[0]);
    std::vector<float> data;
    for (std::size_t k = 0; k < n; ++k) {
      auto rows = rows_won_by({1, 0}, C, 0.95f);
      data.insert(data.end(), rows.begin(), rows.end());
    }
    return gpu::Tensor{{shape[0], 2, static_cast<std::int64_t>(C)}, data};
  });
  gpu.latin.session.reset(latin);
  gpu.detector.session = std::make_unique<ScriptedSession>(testing::failing_session());
  gpu.cyrillic.session = std::make_unique<ScriptedSession>(testing::failing_session());
  auto f = fake_engine(testing::map_with({}), always(testing::word_reading("cpu")), always(testing::word_reading("a")),
                       std::move(gpu));
  f.latin->set_characters({"a", "b"});
  auto px = white(400, 100);
  std::vector<Box> crops(65, Box{10, 10, 40, 20});
  auto readings = f.engine->recognize_batch(Script::latin, {px, 400, 100}, crops);
  ASSERT_TRUE(readings);
  ASSERT_EQ(latin->shapes.size(), 2u);
  EXPECT_EQ(latin->shapes[0], (std::vector<std::int64_t>{64, 3, 48, 96}));
  EXPECT_EQ(latin->shapes[1], (std::vector<std::int64_t>{1, 3, 48, 96}));
  EXPECT_EQ(readings->at(64).chars.at(0).text, "a");
  EXPECT_EQ(f.latin->calls, 0);
  EXPECT_FALSE(f.engine->gpu_failed());
}

TEST(Batches, AWrongGpuShapeRereadsEveryCropOnTheCpu) {
  auto nine_classes = [](std::span<const std::int64_t> shape) {
    return platform::Result<gpu::Tensor>(gpu::Tensor{{shape[0], 2, 9}, std::vector<float>(shape[0] * 18, 0.1f)});
  };
  auto f = fake_engine(testing::map_with({}), always(testing::word_reading("cpu")), always(testing::word_reading("a")),
                       sessions(testing::failing_session(), nine_classes));
  f.latin->set_characters({"a", "b"});
  auto px = white(400, 100);
  std::vector<Box> crops{{10, 10, 40, 20}, {10, 40, 80, 20}};
  auto readings = f.engine->recognize_batch(Script::latin, {px, 400, 100}, crops);
  ASSERT_TRUE(readings);
  EXPECT_TRUE(f.engine->gpu_failed());
  EXPECT_EQ(f.latin->calls, 2);
  EXPECT_EQ(readings->at(1).chars.at(0).text, "cpu");
}

TEST(Batches, OneWrongClassCountOnTheCpuFailsTheWholeList) {
  Recognizer recognizer{std::make_unique<ScriptedModel>([](std::span<const std::int64_t> shape) {
                          const std::int64_t C = shape[3] == 16 ? 5 : 4;  // the narrow crop answers 5 classes
                          return platform::Result<gpu::Tensor>(
                              gpu::Tensor{{1, 3, C}, rows_won_by({1, 0, 2}, static_cast<std::size_t>(C))});
                        }),
                        {"a", "b"}};
  OnnxCropReader reader(std::move(recognizer));
  auto px = white(200, 100);
  std::vector<Box> crops{{0, 0, 100, 20}, {0, 30, 10, 30}, {0, 70, 100, 20}};
  EXPECT_FALSE(read_crops_on_cpu(reader, {px, 200, 100}, crops));
  std::vector<Box> good{crops[0], crops[2]};
  auto readings = read_crops_on_cpu(reader, {px, 200, 100}, good);
  ASSERT_TRUE(readings);
  EXPECT_EQ(readings->size(), 2u);
}

TEST(Batches, EachCpuReadingLandsAtItsOwnCropWhateverOrderTheyAreReadIn) {
  static const std::vector<std::string> widths{"20", "40", "80", "120", "160"};
  ScriptedReader reader([](const Box& crop) -> platform::Result<LineReading> {
    return testing::word_reading(*std::find(widths.begin(), widths.end(), std::to_string(static_cast<int>(crop.width))));
  });
  auto px = white(200, 100);
  std::vector<Box> crops;
  for (double w : {40, 160, 20, 120, 80}) crops.push_back(Box{0, 0, w, 20});
  auto readings = read_crops_on_cpu(reader, {px, 200, 100}, crops);
  ASSERT_TRUE(readings);
  ASSERT_EQ(readings->size(), crops.size());
  for (std::size_t i = 0; i < crops.size(); ++i) {
    EXPECT_EQ(readings->at(i).chars.at(0).text, std::to_string(static_cast<int>(crops[i].width)));
  }
  EXPECT_EQ(reader.calls, 5);
}

// -------------------------------------------------------------------- cache

TEST(Cache, AnIdenticalFrameIsReadFromTheCacheUntilTheEpochMoves) {
  auto f = fake_engine(testing::map_with({{10, 10, 40, 12}}), always(testing::word_reading("Hello")),
                       always(testing::word_reading("a")));
  auto px = white(100, 50);
  paint(px, 100, 12, 12, 36, 8, 0, 0, 0);
  const FrameView frame{px, 100, 50};
  ASSERT_TRUE(f.engine->recognize_regions(frame, plan_tiles(100, 50)));
  EXPECT_EQ(f.latin->calls, 1);
  auto again = f.engine->recognize_regions(frame, plan_tiles(100, 50));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at(0).text, "Hello");
  EXPECT_EQ(f.latin->calls, 1);
  fake_epoch.fetch_add(1);
  ASSERT_TRUE(f.engine->recognize_regions(frame, plan_tiles(100, 50)));
  EXPECT_EQ(f.latin->calls, 2);
}

TEST(Cache, ATileIsDetectedAgainOnlyWhenItsPixelsChangedOrTheEpochMoved) {
  auto f = fake_engine(testing::map_with({{10, 10, 40, 12}}), always(testing::word_reading("Hello")),
                       always(testing::word_reading("a")));
  // Full HD is cut into two tiles, one above the other.
  const auto tiles = plan_tiles(1920, 1080);
  ASSERT_EQ(tiles.size(), 2u);
  // Each tile runs as six windows, three across and two down.
  constexpr int kRuns = 6;
  auto px = white(1920, 1080);
  paint(px, 1920, 12, 12, 36, 8, 0, 0, 0);
  auto first = f.engine->recognize_regions({px, 1920, 1080}, tiles);
  ASSERT_TRUE(first);
  EXPECT_EQ(f.detector->calls, 2 * kRuns);
  EXPECT_EQ(f.engine->detections_cached(), 2u);

  auto same = f.engine->recognize_regions({px, 1920, 1080}, tiles);
  ASSERT_TRUE(same);
  EXPECT_EQ(f.detector->calls, 2 * kRuns) << "an unchanged frame runs no tile again";
  ASSERT_EQ(same->size(), first->size());
  for (std::size_t i = 0; i < same->size(); ++i) EXPECT_EQ((*same)[i].box, (*first)[i].box);

  paint(px, 1920, 900, 1000, 4, 4, 0, 0, 0);  // inside the lower tile only
  ASSERT_TRUE(f.engine->recognize_regions({px, 1920, 1080}, tiles));
  EXPECT_EQ(f.detector->calls, 2 * kRuns + 1) << "only the changed place runs again, in one window";

  fake_epoch.fetch_add(1);
  ASSERT_TRUE(f.engine->recognize_regions({px, 1920, 1080}, tiles));
  EXPECT_EQ(f.detector->calls, 4 * kRuns + 1) << "a new recording keeps nothing of the last";
}

TEST(Cache, IsEmptiedWhenANewPassWouldPassTheLimit) {
  auto f = fake_engine(testing::map_with({}), always(testing::word_reading("x")), always(testing::word_reading("a")));
  auto px = white(1000, 1000);
  const FrameView frame{px, 1000, 1000};
  auto lines_from = [](int first, int count) {
    std::vector<LineGroup> lines;
    for (int i = first; i < first + count; ++i) {
      lines.push_back(LineGroup{{}, {}, Box{static_cast<double>(i % 500), static_cast<double>(i / 500), 20 + i / 1024.0, 10}});
    }
    return lines;
  };
  ASSERT_TRUE(f.engine->read_lines(frame, lines_from(0, 8000)));
  EXPECT_EQ(f.engine->cached(), 8000u);
  ASSERT_TRUE(f.engine->read_lines(frame, lines_from(8000, 200)));
  EXPECT_EQ(f.engine->cached(), 200u);
}

// A line shown again elsewhere (a page scrolled) is read from the cache,
// though the detector's box around it came out wider and at another
// fraction of a pixel, and its characters stay on the same ink; other ink
// is read anew.
TEST(Cache, ALineShownElsewhereIsFoundByItsInk) {
  auto f = fake_engine(testing::map_with({}), always(testing::word_reading("Hello")),
                       always(testing::word_reading("a")));
  auto px = white(200, 200);
  paint(px, 200, 20, 20, 60, 10, 0, 0, 0);
  paint(px, 200, 20, 120, 60, 10, 0, 0, 0);  // the same ink, 100 px lower
  paint(px, 200, 20, 160, 50, 10, 0, 0, 0);  // other ink
  const FrameView frame{px, 200, 200};
  const Box first_crop{15.5, 16.25, 70, 18};
  const Box moved_crop{14.75, 115.5, 72, 19};
  auto first = f.engine->read_lines(frame, std::vector{LineGroup{{}, {}, first_crop}});
  ASSERT_TRUE(first);
  ASSERT_EQ(f.latin->calls, 1);
  auto again = f.engine->read_lines(frame, std::vector{LineGroup{{}, {}, moved_crop}, LineGroup{{}, {}, {15, 156, 60, 18}}});
  ASSERT_TRUE(again);
  EXPECT_EQ(f.latin->calls, 2) << "only the other ink is read";
  ASSERT_EQ(again->at(0).size(), 1u);
  auto frame_x = [](const Box& crop, std::uint64_t column) {
    return crop.x + static_cast<double>(column) * crop.width / resized_width(crop.width, crop.height);
  };
  const double per_column = moved_crop.width / resized_width(moved_crop.width, moved_crop.height);
  EXPECT_NEAR(frame_x(moved_crop, again->at(0)[0].start), frame_x(first_crop, first->at(0)[0].start), per_column);
  EXPECT_NEAR(frame_x(moved_crop, again->at(0)[0].end), frame_x(first_crop, first->at(0)[0].end), per_column);
  // The same crop again: the same columns.
  auto same = f.engine->read_lines(frame, std::vector{LineGroup{{}, {}, first_crop}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->at(0)[0].start, first->at(0)[0].start);
  EXPECT_EQ(same->at(0)[0].end, first->at(0)[0].end);
}

// Lines as close as an editor sets them: the crop around a line takes in
// some rows of its neighbours, more or fewer wherever the detector's box
// came out. The page scrolled, the line is found by its own ink; a line
// whose own ink changed, or whose neighbour's ink within its reach did, is
// read again.
TEST(Cache, ALineAmongCloseNeighboursIsFoundByItsOwnInkWhateverOfTheirsItsCropTakesIn) {
  auto f = fake_engine(testing::map_with({}), always(testing::word_reading("Hello")),
                       always(testing::word_reading("a")));
  auto px = white(200, 300);
  for (int shift : {0, 100}) {
    // The line above, its descenders down to two rows clear of the line.
    paint(px, 200, 20, 24 + shift, 80, 8, 0, 0, 0);
    for (int x : {30, 62, 90}) paint(px, 200, x, 32 + shift, 3, 6, 0, 0, 0);
    paint(px, 200, 20, 40 + shift, 60, 10, 0, 0, 0);  // the line
    // The line below, its capitals from two rows under the line.
    for (int x : {24, 70}) paint(px, 200, x, 52 + shift, 4, 4, 0, 0, 0);
    paint(px, 200, 20, 56 + shift, 70, 8, 0, 0, 0);
  }
  paint(px, 200, 20, 240, 60, 10, 0, 0, 0);  // the line alone, no neighbour near
  const FrameView frame{px, 200, 300};
  ASSERT_TRUE(f.engine->read_lines(frame, std::vector{LineGroup{{}, {}, Box{15, 35.5, 72, 18}}}));
  ASSERT_EQ(f.latin->calls, 1);
  // 100 rows lower, the crop clear of the line above and into the line below.
  ASSERT_TRUE(f.engine->read_lines(frame, std::vector{LineGroup{{}, {}, Box{14.5, 139, 71, 16}}}));
  EXPECT_EQ(f.latin->calls, 1);
  ASSERT_TRUE(f.engine->read_lines(frame, std::vector{LineGroup{{}, {}, Box{15, 236, 72, 18}}}));
  EXPECT_EQ(f.latin->calls, 2);
}

// The recording's first read of a screen gives way to a click's frame. The
// lines it read by then whose fast reading is final (no second reading of
// any kind wants them) are kept, so the click's read does not read them
// again; a line a second reading wants is read again whole. It gives way
// in the fast reading (after its first two lines) or in the Cyrillic one
// (every line read fast).
TEST(Cache, AReadThatGaveWayKeepsTheLinesItFinishedWhoseReadingIsFinal) {
  struct Case {
    int give_way_after;
    std::size_t kept;
    std::vector<double> read_again;  // the tops of the lines the next read reads fast
  };
  for (const Case& c : {Case{2, 1, {40, 80, 120}}, Case{4, 2, {40, 120}}}) {
    SCOPED_TRACE(c.give_way_after);
    // By their top, widest first: 0 and 80 plain sure Latin, 40 a look-alike
    // address, 120 a German street the fast reader lacks a letter for.
    std::atomic<int> fast_calls{0};
    std::mutex asked_lock;
    std::vector<double> fast_asked;
    auto fast = [&](const Box& crop) -> platform::Result<LineReading> {
      ++fast_calls;
      {
        std::lock_guard lock(asked_lock);
        fast_asked.push_back(crop.y - 1);
      }
      if (crop.y < 20) return testing::letters_reading("Open the settings", 0.97f);
      if (crop.y < 60) return testing::letters_reading("yn. JIeHnHa", 0.95f);
      if (crop.y < 100) return testing::letters_reading("Save the report", 0.97f);
      return testing::letters_reading("HauptstraBe 12", 0.95f);
    };
    auto cyrillic = [](const Box&) -> platform::Result<LineReading> {
      return testing::letters_reading("ул. Ленина", 0.8f);
    };
    auto full = [](const Box&) -> platform::Result<LineReading> {
      return testing::letters_reading("Hauptstraße 12", 0.9f);
    };
    auto l = std::make_unique<ScriptedReader>(fast);
    l->set_characters({"O", "p", "e", "n", " ", "t", "h", "s", "i", "g", "y", ".", "J", "I", "H", "a", "u", "r", "B",
                       "1", "2", "S", "v", "o"});
    OcrEngine engine(std::make_unique<ScriptedModel>(testing::map_with({})), std::move(l),
                     std::make_unique<ScriptedReader>(cyrillic), std::nullopt, [] { return fake_epoch.load(); },
                     std::make_unique<ScriptedReader>(full), [] { return false; });
    auto px = white(400, 200);
    std::vector<LineGroup> lines;
    for (double top : {0.0, 40.0, 80.0, 120.0}) lines.push_back(LineGroup{{}, {}, Box{10, top + 1, 300 - top, 20}});
    // One reading at a time, so that the give-way comes after a known count.
    tbb::task_arena one(1);
    one.execute([&] {
      engine.give_way_when([&] { return fast_calls.load() >= c.give_way_after; });
      EXPECT_FALSE(engine.read_lines({px, 400, 200}, lines));
      EXPECT_EQ(engine.cached(), c.kept);
      engine.give_way_when({});
      fast_asked.clear();
      auto read = engine.read_lines({px, 400, 200}, lines);
      ASSERT_TRUE(read);
      std::vector<std::string> texts;
      for (const auto& chars : *read) {
        std::string text;
        for (const DecodedChar& ch : chars) text += ch.text;
        texts.push_back(text);
      }
      EXPECT_EQ(texts, (std::vector<std::string>{"Open the settings", "ул. Ленина", "Save the report", "Hauptstraße 12"}));
      EXPECT_EQ(fast_asked, c.read_again);
    });
  }
}

// A read given up after its detection tells, of the lines it found, those
// it had read to the end, each assembled with its own text at its place:
// they can be masked as read, and only the others covered.
TEST(Cache, AReadGivenUpTellsTheLinesItHadReadToTheEnd) {
  auto text_at = [](double y) { return y < 30 ? "Open" : y < 60 ? "the" : "door"; };
  auto f = fake_engine(testing::map_with({{10, 10, 40, 12}, {10, 40, 40, 12}, {10, 70, 40, 12}}),
                       [&](const Box& crop) -> platform::Result<LineReading> { return testing::word_reading(text_at(crop.y)); },
                       always(testing::word_reading("a")));
  // Inks of their own: the cache finds a line by its ink wherever it sits.
  auto px = white(100, 100);
  for (int top : {12, 42, 72}) paint(px, 100, 12, top, 36 - top / 6, 8, 0, 0, 0);
  std::size_t found = 0;
  std::optional<std::vector<LocatedLine>> told;
  f.engine->report_progress_to({{}, [&](std::span<const Box> lines) { found = lines.size(); },
                                [&](std::vector<LocatedLine> lines) { told = std::move(lines); }});
  tbb::task_arena one(1);
  one.execute([&] {
    f.engine->give_way_when([&] { return f.latin->calls.load() >= 2; });
    EXPECT_FALSE(f.engine->recognize_regions({px, 100, 100}, plan_tiles(100, 100)));
  });
  EXPECT_EQ(found, 3u);
  ASSERT_TRUE(told);
  ASSERT_EQ(told->size(), 2u);
  for (const LocatedLine& line : *told) EXPECT_EQ(line.text, text_at(line.box.y));
}

TEST(CropKey, IsSipHash13UnderTheZeroKey) {
  std::vector<std::uint8_t> bytes(77);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{77}}) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    ASSERT_NE(mac, nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    unsigned char key[16] = {};
    unsigned int size = 8, c_rounds = 1, d_rounds = 3;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_construct_end()};
    ASSERT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
    ASSERT_EQ(EVP_MAC_update(ctx, bytes.data(), length), 1);
    unsigned char out[8];
    std::size_t written = 0;
    ASSERT_EQ(EVP_MAC_final(ctx, out, &written, sizeof out), 1);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    std::uint64_t expected = 0;
    for (int i = 0; i < 8; ++i) expected |= static_cast<std::uint64_t>(out[i]) << (8 * i);
    EXPECT_EQ(siphash13(std::span(bytes).first(length)), expected) << length;
  }
}

TEST(CropKey, CoversTheRowAboveAndTheColumnLeftOfTheCrop) {
  auto px = white(50, 50);
  const FrameView frame{px, 50, 50};
  const Box crop{10.5, 10.25, 20, 10};
  const std::uint64_t key = crop_key(frame, crop);
  paint(px, 50, 9, 9, 1, 1, 0, 0, 0);  // one row above, one column left
  EXPECT_NE(crop_key(frame, crop), key);
  std::fill(px.begin(), px.end(), 255);
  paint(px, 50, 8, 15, 1, 1, 0, 0, 0);  // two columns left: outside
  EXPECT_EQ(crop_key(frame, crop), key);
  EXPECT_NE(crop_key(frame, Box{10.75, 10.25, 20, 10}), key);  // another sub-pixel position
}

// -------------------------------------------------------------------- probe

class FakeHost final : public gpu::ProbeHost {
 public:
  std::optional<std::string> program_folder() const override { return "/opt/vorsel"; }
  bool is_file(const std::string& path) const override {
    return std::find(files.begin(), files.end(), path) != files.end();
  }
  std::optional<gpu::Adapter> adapter(std::uint32_t index) const override {
    if (index >= adapters.size()) return std::nullopt;
    return adapters[index];
  }
  bool load_library(const std::string&) override { return true; }
  bool start_runtime(const std::string&) override { return true; }
  platform::Result<std::unique_ptr<gpu::Session>> new_gpu_session(std::uint32_t d,
                                                                  std::span<const std::uint8_t>) override {
    device = d;
    if (++made == fail_at) return platform::Error{"no session"};
    return std::unique_ptr<gpu::Session>(std::make_unique<ScriptedSession>(testing::failing_session()));
  }
  std::vector<std::string> files{"/opt/vorsel/libonnxruntime.so.1", "/opt/vorsel/libonnxruntime_providers_gpu.so"};
  std::vector<gpu::Adapter> adapters;
  int made = 0;
  int fail_at = 0;
  std::uint32_t device = 99;
};

TEST(Probe, NeedsBothLibrariesAndAHardwareAdapterAmongTheFirst16) {
  FakeHost host;
  host.adapters = {{true}, {false}};
  ASSERT_TRUE(gpu::probe_gpu_ocr(host, {}, {}, {}));
  EXPECT_EQ(host.device, 1u);

  FakeHost one_library;
  one_library.files.pop_back();
  one_library.adapters = {{false}};
  EXPECT_FALSE(gpu::probe_gpu_ocr(one_library, {}, {}, {}));

  FakeHost software_only;
  software_only.adapters = {{true}};
  EXPECT_FALSE(gpu::probe_gpu_ocr(software_only, {}, {}, {}));

  FakeHost late;
  late.adapters.assign(16, {true});
  late.adapters.push_back({false});
  EXPECT_FALSE(gpu::probe_gpu_ocr(late, {}, {}, {}));

  FakeHost third_fails;
  third_fails.adapters = {{false}};
  third_fails.fail_at = 3;
  EXPECT_FALSE(gpu::probe_gpu_ocr(third_fails, {}, {}, {}));

  EXPECT_FALSE(gpu::probe_gpu_ocr(*gpu::system_probe_host(), {}, {}, {}));  // no provider on this system
}

// ------------------------------------------------------------ located lines

TEST(InkFitting, KeepsAFlatBoxAndFitsDarkTextWithAOnePixelMargin) {
  auto px = white(100, 60);
  const FrameView frame{px, 100, 60};
  const TextBox box{0, 20, 20, 40, 20, 10, 10, 60, 40, false};
  paint(px, 100, 0, 0, 100, 60, 240, 240, 240);
  paint(px, 100, 30, 30, 10, 10, 220, 220, 220);  // within 32 of the background
  EXPECT_EQ(fit_box_to_ink(frame, box), (Box{10, 10, 60, 40}));

  std::fill(px.begin(), px.end(), 255);
  paint(px, 100, 25, 15, 20, 15, 0, 0, 0);  // touches the component's top and grows up to row 15
  EXPECT_EQ(fit_box_to_ink(frame, box), (Box{24, 14, 22, 17}));
}

LineGroup group_over(const Box& crop) {
  TextBox b{0, crop.x + 2, crop.y + 2, crop.width - 4, crop.height - 4, crop.x, crop.y, crop.width, crop.height,
            false};
  return LineGroup{{0, 0, 200, 100}, {b}, crop};
}

TEST(LineAssembly, TrimsOuterSpacesKeepsInnerOnesAndMeetsHalfway) {
  auto px = white(200, 100);
  paint(px, 200, 10, 10, 96, 20, 0, 0, 0);
  const FrameView frame{px, 200, 100};
  const LineGroup group = group_over({8, 8, 100, 24});  // resized width 200, 0.5 px a column
  std::vector<DecodedChar> chars{{" ", 0, 4}, {"a", 10, 20}, {" ", 24, 26}, {"b", 40, 60}, {" ", 190, 200}};
  auto line = assemble_line(group, chars, frame);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "a b");
  ASSERT_EQ(line->chars.size(), 2u);
  EXPECT_EQ(line->chars[0].byte_start, 0u);
  EXPECT_EQ(line->chars[1].byte_start, 2u);
  EXPECT_EQ(line->box, (Box{9, 9, 98, 22}));
  // "a" ends halfway to the space (20 + 2 columns), "b" starts halfway from it (40 − 7).
  EXPECT_DOUBLE_EQ(line->chars[0].x, 9);
  EXPECT_DOUBLE_EQ(line->chars[0].x + line->chars[0].width, 8 + 22 * 0.5);
  EXPECT_DOUBLE_EQ(line->chars[1].x, 8 + 33 * 0.5);
  EXPECT_DOUBLE_EQ(line->chars[1].x + line->chars[1].width, 107);  // stretched to the line's end

  std::vector<DecodedChar> one{{"a", 50, 60}};
  line = assemble_line(group, one, frame);
  ASSERT_TRUE(line);
  EXPECT_DOUBLE_EQ(line->chars[0].x, line->box.x);
  EXPECT_DOUBLE_EQ(line->chars[0].width, line->box.width);

  std::vector<DecodedChar> blanks{{" ", 0, 4}};
  EXPECT_FALSE(assemble_line(group, blanks, frame));
}

}  // namespace engine_reading_test
}  // namespace recorder::capture::ocr::engine

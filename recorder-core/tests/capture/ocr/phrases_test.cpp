#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "recorder/ocr/capture/ocr/phrases.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "testkit/testkit.hpp"

namespace recorder::capture::ocr {
namespace phrases_test {

namespace fs = std::filesystem;
using records::FrameFile;
using records::Mark;
using records::MarkKind;
using records::PercentBox;

std::string webp_of(std::uint32_t width, std::uint32_t height, std::uint8_t alpha = 255) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 200);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = alpha;
  auto bytes = tables::encode_webp_at(rgba, width, height, 80);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

FrameFile frame_file(std::string name, std::uint32_t width, std::uint32_t height) {
  FrameFile frame;
  frame.file = std::move(name);
  frame.pixelWidth = width;
  frame.pixelHeight = height;
  frame.scale = 1.5;
  return frame;
}

TEST(DecodeFrameFile, ExactSizeOrTheOneFailure) {
  auto picture = decode_frame_file(webp_of(40, 20), 40, 20);
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->pixels.size(), 40u * 20u * 4u);
  EXPECT_EQ(picture->pixels[3], 255);  // no alpha in the file: opaque
  auto translucent = decode_frame_file(webp_of(40, 20, 128), 40, 20);
  ASSERT_TRUE(translucent);
  EXPECT_NEAR(translucent->pixels[3], 128, 2);  // alpha in the file is kept
  for (auto failed : {decode_frame_file(webp_of(40, 20), 40, 21), decode_frame_file("not a picture", 40, 20),
                      decode_frame_file("", 0, 0)}) {
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "the kept frame could not be read");
  }
}

TEST(RecogniseStepFrame, ReadsOnlyPlainFramesOfTheFolderAtTheirSize) {
  testkit::TempFolder temp;
  const fs::path folder = temp.path() / "rec";
  put(folder / "step-000001.webp", webp_of(64, 32));
  put(folder / "step-.webp", webp_of(64, 32));
  put(folder / "step-000001.png", webp_of(64, 32));
  put(folder / "sub" / "step-000001.webp", webp_of(64, 32));
  int calls = 0;
  StepFrameRecogniser recognise = [&](const StepPicture& step, const LineScanner& words) {
    ++calls;
    EXPECT_EQ(step.picture.width, 64u);
    EXPECT_EQ(step.frame.scale, 1.5);
    EXPECT_EQ(words("two words").size(), 2u);
    return std::optional<std::vector<FrameLine>>(std::vector<FrameLine>{{"Hello", {1, 2, 30, 10}, {}}});
  };
  auto lines = recognise_step_frame(folder, frame_file("step-000001.webp", 64, 32), recognise);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->at(0).text, "Hello");
  struct Row {
    const char* what;
    FrameFile frame;
  };
  const Row refused[] = {
      {"no digits", frame_file("step-.webp", 64, 32)},
      {"another extension", frame_file("step-000001.png", 64, 32)},
      {"a folder part", frame_file("sub/step-000001.webp", 64, 32)},
      {"a way out of the folder", frame_file("../rec/step-000001.webp", 64, 32)},
      {"stored at another size", frame_file("step-000001.webp", 64, 48)},
      {"missing", frame_file("step-000002.webp", 64, 32)},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(recognise_step_frame(folder, row.frame, recognise));
  }
  EXPECT_EQ(calls, 1);
  // A recogniser that fails gives nothing.
  EXPECT_FALSE(recognise_step_frame(folder, frame_file("step-000001.webp", 64, 32),
                                    [](const StepPicture&, const LineScanner&) { return std::nullopt; }));
}

TEST(WordsWithBoxes, OwnBoxElseTheLineBoxAndWholeCharactersOnly) {
  FrameLine line{"ab \xC3\xA9t\xC3\xA9", {0, 0, 100, 10}, {TextBox{0, 0, 20, 10}}};
  const std::vector<ByteSpan> spans = {{0, 2}, {3, 8}, {4, 8}};
  auto words = words_with_boxes(line, spans);
  ASSERT_EQ(words.size(), 2u);  // the third span starts inside a character
  EXPECT_EQ(words[0].text, "ab");
  EXPECT_EQ(words[0].box, (TextBox{0, 0, 20, 10}));
  EXPECT_EQ(words[1].text, "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(words[1].box, line.box);
}

TEST(PhraseBoxes, FindsWordsOnOneLineOutsideMaskedAreas) {
  // Frame 1000 × 500. Line one: "Save the file now", a word box each.
  const std::vector<FrameLine> lines = {
      {"Save the file now", {0, 48, 400, 20},
       {TextBox{0, 50, 40, 16}, TextBox{50, 50, 30, 16}, TextBox{100, 50, 96, 16}, TextBox{210, 50, 40, 16}}},
      {"file now again", {300, 200, 200, 20}, {}},
      {"Save", {600, 300, 40, 16}, {}},
  };
  struct Row {
    const char* what;
    std::vector<std::vector<std::string>> phrases;
    std::vector<Mark> masked;
    std::vector<PercentBox> boxes;
  };
  // "file" on line one widens to 98..198 × 48..68.
  const PercentBox file_one{9.8, 9.6, 10, 4};
  const Row rows[] = {
      {"a box at the left edge starts at 0", {{"Save"}}, {}, {{0, 9.6, 4.2, 4}, {59.8, 59.6, 4.4, 4}}},
      {"two words on one line", {{"file", "now"}}, {}, {{9.8, 9.6, 15.4, 4}, {29.8, 39.6, 20.4, 4.8}}},
      {"never across lines", {{"now", "file"}}, {}, {}},
      {"case matters", {{"save"}}, {}, {}},
      {"punctuation glued on screen is another word", {{"now."}}, {}, {}},
      {"85 % masked is left out", {{"file"}}, {{MarkKind::email, 98, 48, 85, 20}}, {{29.8, 39.6, 20.4, 4.8}}},
      {"75 % masked is reported", {{"file"}}, {{MarkKind::email, 98, 48, 75, 20}}, {file_one, {29.8, 39.6, 20.4, 4.8}}},
      {"an empty phrase finds nothing", {{}}, {}, {}},
      {"longer than the line", {{"Save", "the", "file", "now", "x"}}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto boxes = phrase_boxes(lines, row.phrases, 1000, 500, row.masked);
    ASSERT_EQ(boxes.size(), row.boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_NEAR(boxes[i].x, row.boxes[i].x, 1e-9);
      EXPECT_NEAR(boxes[i].y, row.boxes[i].y, 1e-9);
      EXPECT_NEAR(boxes[i].width, row.boxes[i].width, 1e-9);
      EXPECT_NEAR(boxes[i].height, row.boxes[i].height, 1e-9);
    }
  }
}

TEST(PhraseBoxes, OverlapsClampingNanAndZeroSides) {
  // "a a a": the phrase "a a" stands twice, overlapping.
  const std::vector<FrameLine> repeated = {
      {"a a a", {0, 0, 50, 10}, {TextBox{0, 0, 10, 10}, TextBox{20, 0, 10, 10}, TextBox{40, 0, 10, 10}}}};
  const std::vector<std::vector<std::string>> twice = {{"a", "a"}};
  EXPECT_EQ(phrase_boxes(repeated, twice, 100, 100, {}).size(), 2u);
  // A NaN edge is passed over; the right edge is clamped to the frame.
  const std::vector<FrameLine> odd = {{"x", {0, 0, 0, 0}, {TextBox{std::nanf(""), 10, 10, 10}}}};
  const std::vector<std::vector<std::string>> x = {{"x"}};
  EXPECT_TRUE(phrase_boxes(odd, x, 100, 100, {}).empty());  // no left edge: right is not past it
  const std::vector<FrameLine> edge = {{"x", {0, 0, 0, 0}, {TextBox{95, 10, 10, 10}}}};
  auto clamped = phrase_boxes(edge, x, 100, 100, {});
  ASSERT_EQ(clamped.size(), 1u);
  EXPECT_DOUBLE_EQ(clamped[0].width, 7);  // 93 to 100
  // A frame of width 0 leaves nothing with an area.
  EXPECT_TRUE(phrase_boxes(edge, x, 0, 100, {}).empty());
}

}  // namespace phrases_test
}  // namespace recorder::capture::ocr

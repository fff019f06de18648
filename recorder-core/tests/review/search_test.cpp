#include "recorder/session/review/search.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "recorder/records/tables/step_picture.hpp"
#include "recorder/wording/capture/text/words.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace search_test {

namespace fs = std::filesystem;
using namespace recorder::review;
using recorder::capture::ocr::FrameLine;
using recorder::capture::ocr::TextBox;
using recorder::records::Mark;
using recorder::records::MarkKind;
using recorder::records::PctRect;

Mark box(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) { return {MarkKind::byHand, x, y, w, h}; }

// The words of `text` 10 pixels wide and high, each 20 pixels right of the
// one before, starting at x 0.
FrameLine spaced(std::string text, float y) {
  FrameLine line;
  const auto words = recorder::capture::text::word_spans(text).size();
  line.text = std::move(text);
  line.box = {0, y, 20.0f * words - 10, 10};
  for (std::size_t i = 0; i < words; ++i) line.word_boxes.push_back(TextBox{20.0f * i, y, 10, 10});
  return line;
}

FrameLine placed(std::string text, std::vector<TextBox> boxes) {
  FrameLine line;
  line.text = std::move(text);
  line.box = boxes.front();
  for (const auto& b : boxes) line.word_boxes.emplace_back(b);
  return line;
}

FrameLine unboxed(std::string text, TextBox line_box) { return {std::move(text), line_box, {}}; }

struct Frame {
  std::uint64_t seq;
  std::vector<FrameLine> lines;
  std::vector<Mark> covers = {box(0, 0, 100, 100)};
  bool on_disk = true;
  std::uint32_t size = 100;       // of the picture on disk
  std::uint32_t step_size = 100;  // as the step records it
};

struct SearchCase {
  const char* what;
  std::vector<Frame> frames;
  Mark box;
  std::optional<std::vector<TextHit>> hits;
  std::uint64_t picked = 1;
};

class FindTextInRecording : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FindTextInRecording, FindsThePhrasesUnderTheBoxWordForWordWithinLines) {
  const auto& c = GetParam();
  testkit::TempFolder folder;
  std::vector<SearchStep> steps;
  std::vector<recorder::records::FrameFile> frames;
  std::map<std::string, std::vector<FrameLine>> lines_of;
  for (const Frame& f : c.frames) {
    const std::string name = "step-00000" + std::to_string(f.seq) + ".webp";
    if (f.on_disk) {
      std::vector<std::uint8_t> white(std::size_t{f.size} * f.size * 4, 255);
      auto webp = recorder::tables::encode_step_picture(white, f.size, f.size);
      ASSERT_TRUE(webp.ok());
      std::ofstream(folder.path() / name, std::ios::binary) << *webp;
    }
    lines_of[name] = f.lines;
    steps.push_back({f.seq, f.step_size, f.step_size, f.covers});
    frames.push_back({name, f.size, f.size, 1, {}});
  }
  int reads = 0;
  recorder::capture::ocr::StepFrameRecogniser recognise =
      [&](const recorder::capture::ocr::StepPicture& picture, const recorder::capture::ocr::LineScanner&) {
        ++reads;
        return std::optional(lines_of.at(picture.frame.file));
      };
  auto found = find_text_in_recording(c.picked, c.box, steps, folder.path(), frames, recognise);
  ASSERT_EQ(found.has_value(), c.hits.has_value());
  if (!found) return;
  // Every frame on disk is read once: the picked one serves its own pass.
  int on_disk = 0;
  for (const Frame& f : c.frames) on_disk += f.on_disk;
  EXPECT_EQ(reads, on_disk);
  ASSERT_EQ(found->size(), c.hits->size());
  for (std::size_t i = 0; i < found->size(); ++i) {
    EXPECT_EQ((*found)[i].seq, (*c.hits)[i].seq) << i;
    EXPECT_DOUBLE_EQ((*found)[i].area.x, (*c.hits)[i].area.x) << i;
    EXPECT_DOUBLE_EQ((*found)[i].area.y, (*c.hits)[i].area.y) << i;
    EXPECT_DOUBLE_EQ((*found)[i].area.width, (*c.hits)[i].area.width) << i;
    EXPECT_DOUBLE_EQ((*found)[i].area.height, (*c.hits)[i].area.height) << i;
  }
}

using Hits = std::vector<TextHit>;

INSTANTIATE_TEST_SUITE_P(
    Cases, FindTextInRecording,
    ::testing::Values(
        SearchCase{"the middle word",
                   {{1, {spaced("alpha beta gamma", 10)}}, {2, {spaced("beta", 50)}, {}}},
                   box(18, 8, 14, 14),
                   Hits{{2, {0, 48, 12, 14}}}},
        SearchCase{"the first and third words take the second along",
                   {{1,
                     {placed("alpha beta gamma", {{0, 10, 10, 10}, {20, 40, 10, 10}, {40, 10, 10, 10}})},
                     {box(0, 8, 52, 14)}},
                    {2, {spaced("alpha beta gamma", 60), spaced("alpha gamma", 80)}, {}}},
                   box(0, 8, 52, 14),
                   // The box hides too little of its own step's place to leave it out.
                   Hits{{1, {0, 8, 52, 44}}, {2, {0, 58, 52, 14}}}},
        SearchCase{"two lines give two phrases sought on their own",
                   {{1, {spaced("one two", 10), placed("three", {{20, 30, 10, 10}})}},
                    {2, {spaced("two three", 60)}, {}}},
                   box(18, 12, 14, 30),
                   Hits{{2, {0, 58, 12, 14}}, {2, {18, 58, 14, 14}}}},
        SearchCase{"a phrase never runs across two lines",
                   {{1, {spaced("two three", 10)}}, {2, {spaced("two", 50), spaced("three", 70)}, {}}},
                   box(0, 8, 32, 14),
                   Hits{}},
        SearchCase{"without word boxes the line's centre decides",
                   {{1, {unboxed("sign in now", {0, 10, 50, 10})}},
                    {2, {unboxed("sign in now", {10, 60, 50, 10})}, {}}},
                   box(20, 10, 10, 10),
                   Hits{{2, {8, 58, 54, 14}}}},
        SearchCase{"without word boxes and the line's centre outside",
                   {{1, {unboxed("sign in now", {0, 10, 50, 10})}}, {2, {}, {}}},
                   box(0, 10, 10, 10),
                   std::nullopt},
        SearchCase{"capitals and a colon count",
                   {{1, {spaced("Email", 10)}}, {2, {spaced("email Email:", 50)}, {}}},
                   box(0, 8, 12, 14),
                   Hits{}},
        SearchCase{"twice in a line",
                   {{1, {spaced("ok", 10)}}, {2, {spaced("ok x ok", 50)}, {}}},
                   box(0, 8, 12, 14),
                   Hits{{2, {0, 48, 12, 14}}, {2, {38, 48, 14, 14}}}},
        SearchCase{"overlapping places all count",
                   {{1, {spaced("la la", 10)}}, {2, {spaced("la la la", 50)}, {}}},
                   box(0, 8, 32, 14),
                   Hits{{2, {0, 48, 32, 14}}, {2, {18, 48, 34, 14}}}},
        SearchCase{"a missing frame is skipped",
                   {{1, {spaced("pin", 10)}}, {2, {spaced("pin", 50)}, {}, false}, {3, {spaced("pin", 50)}, {}}},
                   box(0, 8, 12, 14),
                   Hits{{3, {0, 48, 12, 14}}}},
        SearchCase{"a cover of 80 percent hides a place and one of 79 does not",
                   {{1, {spaced("pin", 10)}},
                    {2, {placed("pin", {{52, 52, 96, 96}})}, {box(50, 50, 100, 80)}, true, 200, 200},
                    {3, {placed("pin", {{52, 52, 96, 96}})}, {box(50, 50, 100, 79)}, true, 200, 200}},
                   box(0, 8, 12, 14),
                   Hits{{3, {25, 25, 50, 50}}}},
        SearchCase{"a place at the edge is clamped to the frame",
                   {{1, {spaced("pin", 10)}}, {2, {placed("pin", {{95, 50, 5, 10}})}, {}}},
                   box(0, 8, 12, 14),
                   Hits{{2, {93, 48, 7, 14}}}},
        SearchCase{"a step of zero size gives no place",
                   {{1, {spaced("pin", 10)}}, {2, {spaced("pin", 50)}, {}, true, 100, 0}},
                   box(0, 8, 12, 14),
                   Hits{}},
        SearchCase{"two equal lines give the same place twice",
                   {{1, {spaced("pin", 10), spaced("pin", 30)}}, {2, {spaced("pin", 60)}, {}}},
                   box(0, 8, 12, 34),
                   Hits{{2, {0, 58, 12, 14}}, {2, {0, 58, 12, 14}}}},
        SearchCase{"the picked step is not there", {{1, {spaced("pin", 10)}}}, box(0, 8, 12, 14), std::nullopt, 9},
        SearchCase{"the picked frame does not read",
                   {{1, {spaced("pin", 10)}, {}, false}, {2, {spaced("pin", 10)}}},
                   box(0, 8, 12, 14),
                   std::nullopt}),
    testkit::named_by_what);

TEST(TextSearchOfDraft, CopiesTheHandDrawnCoversAndThePlainFramesInTheFolder) {
  recorder::session::ReviewDraft draft;
  draft.folder = "/rec";
  recorder::storage::DraftStep covered;
  covered.seq = 3;
  covered.frame = "http://qmframe.localhost/a";
  covered.framePath = "/rec/step-000003-covered-2.webp";
  covered.pixelWidth = 40;
  covered.pixelHeight = 30;
  covered.redactions = std::vector<Mark>{{MarkKind::email, 1, 1, 1, 1}, box(2, 2, 2, 2), box(5, 5, 5, 5)};
  recorder::storage::DraftStep elsewhere = covered;
  elsewhere.seq = 4;
  elsewhere.frame = "http://qmframe.localhost/b";
  elsewhere.framePath = "/other/step-000004.webp";
  elsewhere.redactions.reset();
  draft.steps = {covered, elsewhere};

  const TextSearch search = text_search_of_draft(draft);
  ASSERT_EQ(search.steps.size(), 2u);
  EXPECT_EQ(search.steps[0], (SearchStep{3, 40, 30, {box(2, 2, 2, 2), box(5, 5, 5, 5)}}));
  EXPECT_EQ(search.frames[0].file, "step-000003.webp");
  EXPECT_TRUE(search.steps[1].covers.empty());
  EXPECT_EQ(search.frames[1].file, "");

  EXPECT_EQ(pick_cover(draft, "http://qmframe.localhost/a", 1).value(), (PickedCover{3, box(5, 5, 5, 5)}));
  EXPECT_EQ(pick_cover(draft, "http://qmframe.localhost/a", 2).error(), EditRefusal::noSuchBox);
  EXPECT_EQ(pick_cover(draft, "http://qmframe.localhost/b", 0).error(), EditRefusal::noSuchBox);
  EXPECT_EQ(pick_cover(draft, "http://qmframe.localhost/c", 0).error(), EditRefusal::noSuchStep);
}

TEST(TextHits, AreWrittenWithSeqThenAreaUnrounded) {
  const TextHit hits[] = {{2, PctRect{1.0 / 3, 0, 12.5, 100}}};
  EXPECT_EQ(text_hits_json(hits),
            R"([{"seq":2,"area":{"x":0.3333333333333333,"y":0.0,"width":12.5,"height":100.0}}])");
  EXPECT_EQ(text_hits_json({}), "[]");
}

}  // namespace search_test

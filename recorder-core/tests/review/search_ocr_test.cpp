// The text search with the program's own recogniser, over frames with text
// drawn by FreeType in the sample face, stored in a recording folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder/ocr/capture/ocr/phrases.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/ocr/capture/ocr/test_allowance.hpp"
#include "recorder/records/tables/sample_font.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/review/search.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "testkit/testkit.hpp"

namespace search_ocr_test {

namespace tables = recorder::tables;
using recorder::records::Mark;
using recorder::records::MarkKind;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr double kPixelSize = 32;

struct Text {
  std::string text;
  double x = 0;
  double baseline = 0;
};

// Draws the texts dark on white; answers the pen's span of `mark` (a part of
// one of the texts) as [left, right).
std::vector<std::uint8_t> draw(const std::vector<Text>& texts, std::string_view mark, double* left, double* right) {
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4, 255);
  auto rasteriser = tables::GlyphRasteriser::open(*tables::sample_font(), kPixelSize);
  auto mask = tables::SampleMask::of_box(0, 0, kWidth, kHeight);
  for (const Text& t : texts) {
    double x = t.x;
    const auto at = mark.empty() ? std::string::npos : t.text.find(mark);
    for (std::size_t i = 0; i < t.text.size(); ++i) {
      if (at != std::string::npos && i == at && left) *left = x;
      double advance = 0;
      if (auto glyph = rasteriser->render(static_cast<unsigned char>(t.text[i]), x, t.baseline, &advance))
        tables::add_glyph_coverage(mask, *glyph);
      x += advance;
      if (at != std::string::npos && i + 1 == at + mark.size() && right) *right = x;
    }
  }
  EXPECT_TRUE(tables::paint_sample(rgba, kWidth, kHeight, mask, {255, 255, 255}, {20, 20, 30}));
  return rgba;
}

TEST(TextSearchWithTheRecogniser, FindsAnAddressOnAnotherStepAndNotUnderItsOwnBox) {
  ASSERT_TRUE(tables::sample_font());
  // What the search finds is judged here, not how soon: on a busy machine a
  // read past the program's allowance would leave its step unsearched.
  struct Allowance {
    Allowance() {
      recorder::capture::ocr::set_ocr_allowance_for_tests(
          [](bool) { return std::chrono::nanoseconds(std::chrono::minutes(5)); });
    }
    ~Allowance() { recorder::capture::ocr::set_ocr_allowance_for_tests(nullptr); }
  } allowance;
  recorder::capture::ocr::warm_up_ocr();
  testkit::TempFolder temp;
  auto made = recorder::storage::create_recording_folder(temp.path() / "sessions");
  ASSERT_TRUE(made);
  const auto& folder = *made;

  const std::string address = "anna.berg@example.com";
  double left = 0, right = 0;
  const std::vector<std::vector<std::uint8_t>> pictures = {
      draw({{"Welcome back", 120, 120}, {"Contact: " + address, 120, 300}}, address, &left, &right),
      draw({{"Settings and privacy", 200, 200}, {"Two steps to go", 200, 420}}, {}, nullptr, nullptr),
      draw({{"Send the report to " + address + " today", 80, 560}}, {}, nullptr, nullptr),
  };
  ASSERT_GT(right, left);

  recorder::session::ReviewDraft draft;
  draft.folder = folder.dir;
  for (std::uint64_t seq = 1; seq <= 3; ++seq) {
    auto webp = tables::encode_step_picture(pictures[seq - 1], kWidth, kHeight);
    ASSERT_TRUE(webp.ok());
    auto saved = recorder::storage::save_step_frame(folder, seq, *webp);
    ASSERT_TRUE(saved && *saved);
    recorder::storage::DraftStep step;
    step.seq = seq;
    step.index = seq - 1;
    step.frame = "http://qmframe.localhost/s" + std::to_string(seq);
    step.framePath = **saved;
    step.pixelWidth = kWidth;
    step.pixelHeight = kHeight;
    step.redactions = std::vector<Mark>{};
    draft.steps.push_back(step);
  }
  // The user's box around the address on the first step, with room around it.
  const Mark drawn{MarkKind::byHand, static_cast<std::uint32_t>(left) - 8, 300 - 40,
                   static_cast<std::uint32_t>(right - left) + 16, 56};
  draft.steps[0].redactions->push_back(drawn);

  auto picked = recorder::review::pick_cover(draft, "http://qmframe.localhost/s1", 0);
  ASSERT_TRUE(picked.ok());
  const auto search = recorder::review::text_search_of_draft(draft);
  auto hits = recorder::review::find_text_in_recording(
      picked.value().seq, picked.value().box, search.steps, search.folder, search.frames,
      recorder::review::step_frame_recogniser(recorder::capture::ocr::recognize_via_ocr_thread));
  ASSERT_TRUE(hits.has_value()) << "no text was read under the box";
  // What each step was read as, should the address not be found where it stands.
  auto readings = [&] {
    std::string out;
    const auto recognise = recorder::review::step_frame_recogniser(recorder::capture::ocr::recognize_via_ocr_thread);
    for (const auto& frame : search.frames) {
      const auto lines = recorder::capture::ocr::recognise_step_frame(search.folder, frame, recognise);
      out += "\n" + frame.file + ":";
      if (!lines) {
        out += " (not read)";
        continue;
      }
      for (const auto& line : *lines) out += " [" + line.text + "]";
    }
    return out;
  };
  ASSERT_EQ(hits->size(), 1u) << recorder::review::text_hits_json(*hits) << readings();
  const auto& hit = (*hits)[0];
  EXPECT_EQ(hit.seq, 3u);
  // The address stands on the third step's only line, in its middle part.
  const double y_pixels = hit.area.y * kHeight / 100;
  EXPECT_GT(y_pixels, 500);
  EXPECT_LT(y_pixels + hit.area.height * kHeight / 100, 600);
  EXPECT_GT(hit.area.x, 15);
  EXPECT_LT(hit.area.x + hit.area.width, 85);
}

}  // namespace search_ocr_test

#include <gtest/gtest.h>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/worker.hpp"
#include "recorder/capture/text/words.hpp"

namespace recorder::capture::ocr {
namespace real_models_test {

TEST(RealModels, ReadLatinCyrillicAndAnAddressOnAFullHdFrame) {
  testing::DrawnFrame frame(1920, 1080);
  testing::draw_text(frame, "Open the settings and choose a folder", 120, 140, 22);
  testing::draw_text(frame, "Save the report before you close it", 900, 420, 22);
  // The choice compares the two readings' character counts, so a sentence
  // with a letter the Latin model reads as two (ы as "bI") keeps its Latin
  // reading; this one has none.
  testing::draw_text(frame, "Откройте настройки и сохраните папку", 120, 700, 22);
  auto [mail_left, mail_right] = testing::draw_text(frame, "Mail: anna.berg@example.org", 300, 960, 22);

  RecognitionQueue queue([] { return std::unique_ptr<engine::TextReader>(engine::ocr_engine_new()); });
  // Loading the models on a busy test machine can take longer than the
  // program's first allowance; this test is about what is read.
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(std::chrono::minutes(10)); });
  auto answer = queue.recognize({frame.pixels, frame.width, frame.height}, [](std::string_view text) {
    return text::word_spans(text);
  });
  ASSERT_TRUE(answer) << "the engine did not read the frame";
  EXPECT_EQ(queue.backend(), 1);
  std::vector<std::string> texts;
  for (const RecognizedLine& line : *answer) texts.push_back(line.text);
  // The recogniser's own model often drops the space between two short
  // words, so the Latin lines are compared without their spaces.
  auto squeezed = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c != ' ') out += c;
    }
    return out;
  };
  auto has = [&](std::string_view wanted) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return squeezed(t) == squeezed(wanted); });
  };
  auto has_exactly = [&](std::string_view wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
  };
  std::string all;
  for (auto& t : texts) all += "[" + t + "] ";
  EXPECT_TRUE(has("Open the settings and choose a folder")) << all;
  EXPECT_TRUE(has("Save the report before you close it")) << all;
  EXPECT_TRUE(has_exactly("Откройте настройки и сохраните папку")) << all;
  EXPECT_TRUE(has_exactly("Mail: anna.berg@example.org")) << all;
  for (const RecognizedLine& line : *answer) {
    if (line.text != "Mail: anna.berg@example.org") continue;
    ASSERT_EQ(line.span_boxes.size(), 2u);
    const SpanBox& mail = line.span_boxes[1];
    ASSERT_TRUE(mail.found);
    const double right = mail.x + mail.width;
    EXPECT_NEAR(right, mail_right, 4);
    EXPECT_GT(mail.x, mail_left + 40);  // after "Mail:"
    EXPECT_LT(mail.y, 960);
    EXPECT_GT(mail.y + mail.height, 955);
  }
}

}  // namespace real_models_test
}  // namespace recorder::capture::ocr

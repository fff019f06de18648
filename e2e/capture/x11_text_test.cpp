// Text read off the X11 desktop: the fixture's main window with a Latin and
// a Cyrillic label, grabbed through the display grab and read through the
// program's text recogniser.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "harness.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/ocr/capture/ocr/test_allowance.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace ocr = recorder::capture::ocr;

namespace x11_text_test {

using namespace e2e::desktop;

bool inside(const recorder::capture::Box& box, const platform::desktop::Rect& r) {
  return box.x >= r.x && box.y >= r.y && box.x + box.width <= r.x + r.width && box.y + box.height <= r.y + r.height;
}

TEST(X11Text, TheFixturesLatinAndCyrillicLabelsReadBackInsideItsWindow) {
  // Read on a busy machine after other tests have used the recogniser: what
  // it reads is judged here, not how fast.
  ocr::set_ocr_allowance_for_tests([](bool) { return std::chrono::seconds(120); });
  // As at a recording's start: the worker loads its models while the
  // window comes up.
  ocr::warm_up_ocr();
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  const auto main = fixture->window("main");
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(fixture->command("rename ready-text Шрифт для заголовков"));
  ASSERT_TRUE(fixture->command("where ready-text"));

  std::optional<platform::desktop::Rect> bounds;
  for (const auto& w : x11().top_level_windows()) {
    if (w.id == main) bounds = w.bounds;
  }
  ASSERT_TRUE(bounds);
  auto displays = x11().displays();
  ASSERT_FALSE(displays.empty());
  ASSERT_EQ(displays[0].bounds.x, 0);
  ASSERT_EQ(displays[0].bounds.y, 0);
  // The fixture answers once the label holds its new text; the app paints
  // it on its next frame, so a grab may still show the old one. Read again
  // while the old label is what the screen shows.
  const auto left = static_cast<std::uint32_t>(std::max(bounds->x, 0));
  const auto top = static_cast<std::uint32_t>(std::max(bounds->y, 0));
  ocr::OcrAnswer answer = std::vector<ocr::RecognizedLine>{};
  for (int attempt = 0; attempt < 25; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto grabbed = x11().display_grab(displays[0].id);
    ASSERT_TRUE(grabbed.ok());
    const auto& frame = *grabbed;

    // The grab is BGRA with a row pitch; the recogniser takes packed RGBA. Only
    // the part of the screen under the window is read.
    const std::uint32_t width = std::min<std::uint32_t>(static_cast<std::uint32_t>(bounds->width), frame.width - left);
    const std::uint32_t height = std::min<std::uint32_t>(static_cast<std::uint32_t>(bounds->height), frame.height - top);
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* s = frame.bgra.data() + std::size_t{top + y} * frame.row_pitch + std::size_t{left + x} * 4;
        std::uint8_t* d = rgba.data() + (std::size_t{y} * width + x) * 4;
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
      }
    }
    answer = ocr::recognize_via_ocr_thread({rgba, width, height},
                                           [](std::string_view text) { return recorder::capture::text::word_spans(text); });
    if (!answer.ok()) break;
    const bool old_label = std::any_of(answer->begin(), answer->end(),
                                       [](const ocr::RecognizedLine& l) { return l.text == "Fixture ready"; });
    if (!old_label) break;
  }
  ASSERT_TRUE(answer.ok()) << "the recogniser answered error " << static_cast<int>(answer.error());
  // Back into the screen's coordinates.
  for (auto& line : *answer) {
    line.box.x += left, line.box.y += top;
    for (auto& span : line.span_boxes) span.x += left, span.y += top;
  }
  std::string all;
  for (const auto& line : *answer) all += "[" + line.text + "] ";
  for (std::string_view wanted : {"Remember me", "Шрифт для заголовков"}) {
    auto line = std::find_if(answer->begin(), answer->end(), [&](const ocr::RecognizedLine& l) { return l.text == wanted; });
    ASSERT_NE(line, answer->end()) << wanted << " not in " << all;
    EXPECT_TRUE(inside(line->box, *bounds)) << wanted;
    ASSERT_EQ(line->span_boxes.size(), recorder::capture::text::word_spans(wanted).size());
    for (const auto& span : line->span_boxes) {
      EXPECT_TRUE(span.found) << wanted;
      EXPECT_TRUE(inside({span.x, span.y, span.width, span.height}, *bounds)) << wanted;
    }
  }
  EXPECT_EQ(ocr::ocr_backend(), 1);
  EXPECT_TRUE(ocr::ocr_answered());
}

}  // namespace x11_text_test

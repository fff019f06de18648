// Masking whole frames with a scripted recogniser: the size recognition
// reads, secure fields, spans, failures, and what comes back.

#include "recorder/masking/redact.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame_lines.hpp"
#include "recorder/masking/sample_register.hpp"
#include "recorder/records/tables/blur_switches.hpp"

namespace recorder::masking {
namespace redact_test {

using capture::Box;
using capture::CapturedFrame;
using capture::ocr::FrameView;
using capture::ocr::LineScanner;
using capture::ocr::OcrAnswer;
using capture::ocr::OcrError;
using capture::ocr::RecognizedLine;
using records::Mark;
using records::MarkKind;
using testing_support::line_at;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CapturedFrame frame_of(std::uint32_t width, std::uint32_t height, double scale, Box area = {}) {
  CapturedFrame f;
  f.width = width;
  f.height = height;
  f.scale = scale;
  f.area = area;
  f.pixels.assign(std::size_t{width} * height * 4, 255);
  return f;
}

// Answers with fixed lines in the size it was asked at, and notes that size.
struct Scripted {
  std::vector<RecognizedLine> lines;
  std::uint32_t seen_width = 0;
  std::uint32_t seen_height = 0;
  std::optional<OcrError> failure;

  capture::ocr::TextRecognizer recognizer() {
    return [this](const FrameView& view, const LineScanner& scanner) -> OcrAnswer {
      seen_width = view.width;
      seen_height = view.height;
      if (failure) return *failure;
      std::vector<RecognizedLine> out = lines;
      for (RecognizedLine& l : out) {
        if (l.span_boxes.empty()) l.span_boxes.resize(scanner(l.text).size());
      }
      return out;
    };
  }
};

struct SizeCase {
  std::uint32_t width, height;
  double scale;
  std::uint32_t read_width, read_height;
};

TEST(RedactFrame, RecognitionReadsTheLogicalSizeAndLinesComeBackInFramePixels) {
  const SizeCase cases[] = {{2560, 1440, 2, 1280, 720}, {1000, 600, 1.5, 667, 400}, {300, 200, 1, 300, 200},
                            {300, 200, kNaN, 300, 200}, {1, 30, 3, 1, 10}};
  for (const SizeCase& c : cases) {
    Scripted script;
    script.lines = {line_at("Hello", 10, 20, 30, 6)};
    auto out = redact_frame(frame_of(c.width, c.height, c.scale), {}, 0, nullptr, script.recognizer());
    ASSERT_TRUE(out.ok()) << c.width;
    EXPECT_EQ(script.seen_width, c.read_width) << c.width;
    EXPECT_EQ(script.seen_height, c.read_height) << c.width;
    const double fx = c.read_width == c.width ? 1 : static_cast<double>(c.width) / c.read_width;
    const double fy = c.read_height == c.height ? 1 : static_cast<double>(c.height) / c.read_height;
    ASSERT_EQ(out->lines.size(), 1u);
    EXPECT_EQ(out->lines[0].box, (Box{10 * fx, 20 * fy, 30 * fx, 6 * fy})) << c.width;
    EXPECT_EQ(out->lines[0].text, "Hello");
  }
}

TEST(RedactFrame, SecureFieldsBecomePasswordMarksClampedToTheFrame) {
  Scripted script;
  const std::vector<Box> fields{{40, 10, 30, 10}, {200, 10, 30, 10}, {5, 5, 0, 10}};
  // The frame shows points 20..120 across at 2 pixels a point.
  auto out = redact_frame(frame_of(200, 100, 2, {20, 0, 100, 50}), fields, 0, nullptr, script.recognizer());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->marks, (std::vector{Mark{MarkKind::password, 39, 19, 62, 22}}));
  auto half = redact_frame(frame_of(200, 100, 2, {20, 0, 100, 50}), std::vector<Box>{{110, 10, 30, 10}}, 0, nullptr,
                           script.recognizer());
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(half->marks, (std::vector{Mark{MarkKind::password, 179, 19, 21, 22}}));
  EXPECT_EQ(half->frame.pixels[(30 * 200 + 179) * 4], 235);  // its outline, inside the frame
}

TEST(RedactFrame, ASecureFieldThatCannotBePlacedFailsTheFrame) {
  Scripted script;
  const auto recognizer = script.recognizer();
  EXPECT_EQ(redact_frame(frame_of(100, 100, 1), std::vector<Box>{{kNaN, 1, 10, 10}}, 0, nullptr, recognizer).error(),
            OcrError::Failed);
  for (double scale : {kNaN, 0.0}) {
    EXPECT_EQ(redact_frame(frame_of(100, 100, scale), std::vector<Box>{{1, 1, 10, 10}}, 0, nullptr, recognizer).error(),
              OcrError::Failed);
  }
  auto beyond = redact_frame(frame_of(100, 100, 1), std::vector<Box>{{150, 1, 10, 10}}, 0, nullptr, recognizer);
  ASSERT_TRUE(beyond.ok());
  EXPECT_TRUE(beyond->marks.empty());
}

TEST(RedactFrame, TheRecognisersFailureComesBackAsItsByte) {
  for (OcrError e : {OcrError::TimedOut, OcrError::Unreachable, OcrError::Failed}) {
    Scripted script;
    script.failure = e;
    auto out = redact_frame(frame_of(50, 50, 1), std::vector<Box>{{1, 1, 10, 10}}, 0, nullptr, script.recognizer());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), e);
  }
}

TEST(RedactFrame, DetectedSpansAreMarkedUnlessTheirKindIsSwitchedOff) {
  Scripted script;
  RecognizedLine line = line_at("Mail jane.smith@corp.example today", 10, 40, 340, 20);
  script.lines = {line};
  auto out = redact_frame(frame_of(400, 100, 1), {}, 0x0, nullptr, script.recognizer());
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->marks.size(), 1u);
  EXPECT_EQ(out->marks[0].kind, MarkKind::email);
  EXPECT_EQ(out->unblurred, 0);
  // Without a usable box of its own the span takes the whole line.
  EXPECT_EQ(out->marks[0], (Mark{MarkKind::email, 8, 36, 344, 28}));

  const tables::UnblurredSet no_email = tables::unblurred_set_of_kinds(std::vector{MarkKind::email});
  auto off = redact_frame(frame_of(400, 100, 1), {}, no_email, nullptr, script.recognizer());
  ASSERT_TRUE(off.ok());
  EXPECT_TRUE(off->marks.empty());
  EXPECT_EQ(off->unblurred, no_email);
}

TEST(RedactFrame, AKeyBlockIsMarkedAsOneSecret) {
  Scripted script;
  script.lines = {line_at("-----BEGIN OPENSSH PRIVATE KEY-----", 20, 20, 350, 16),
                  line_at("b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ", 20, 40, 350, 16),
                  line_at("-----END OPENSSH PRIVATE KEY-----", 20, 60, 330, 16)};
  auto out = redact_frame(frame_of(800, 200, 1), {}, 0, nullptr, script.recognizer());
  ASSERT_TRUE(out.ok());
  ASSERT_FALSE(out->marks.empty());
  const Mark& m = out->marks.back();
  EXPECT_EQ(m.kind, MarkKind::secret);
  EXPECT_LE(m.y, 20u);
  EXPECT_GE(m.y + m.height, 76u);
}

TEST(RedactFrame, WithoutLinesOrFieldsNothingIsMarked) {
  Scripted script;
  auto out = redact_frame(frame_of(64, 64, 1), {}, 0, std::make_shared<SampleRegister>(), script.recognizer());
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->marks.empty());
  EXPECT_EQ(out->frame.pixels, frame_of(64, 64, 1).pixels);
}

}  // namespace redact_test
}  // namespace recorder::masking

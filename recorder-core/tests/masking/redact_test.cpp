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

// A frame whose text could not be read is kept, covered where it was not
// read: each line the recogniser had detected, in frame pixels, or the
// whole frame when it had detected none. The password field stays marked
// as such; no text comes back.
TEST(RedactFrame, AFrameTheRecogniserCouldNotReadIsCoveredWhereItWasNotRead) {
  struct Case {
    const char* name;
    OcrError error;
    std::optional<std::vector<Box>> detected;  // in the recogniser's pixels, at scale 2
    std::vector<Mark> covers;
  };
  const Case cases[] = {
      {"timed out before detection", OcrError::TimedOut, std::nullopt, {{MarkKind::other, 0, 0, 80, 60}}},
      {"unreachable", OcrError::Unreachable, std::nullopt, {{MarkKind::other, 0, 0, 80, 60}}},
      {"failed, nothing detected", OcrError::Failed, std::vector<Box>{}, {{MarkKind::other, 0, 0, 80, 60}}},
      {"timed out after detection", OcrError::TimedOut, std::vector<Box>{{5, 5, 10, 3}, {5, 20, 20, 4}},
       {{MarkKind::other, 9, 9, 22, 8}, {MarkKind::other, 9, 39, 42, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedFrame f = frame_of(80, 60, 2);
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
      const std::size_t x = (i / 4) % 80, y = (i / 4) / 80;
      f.pixels[i] = f.pixels[i + 1] = f.pixels[i + 2] = (x + y) % 2 ? 0 : 255;  // fine detail the blur evens out
    }
    const std::vector<std::uint8_t> before = f.pixels;
    const capture::ocr::CoveringRecognizer recognizer = [&c](const FrameView&, const LineScanner&,
                                                             capture::ocr::ReadSoFar& so_far) -> OcrAnswer {
      so_far.lines = c.detected;
      return c.error;
    };
    auto out = redact_frame(std::move(f), std::vector<Box>{{1, 25, 4, 4}}, 0, nullptr, recognizer);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out->text_unread);
    EXPECT_TRUE(out->lines.empty());
    std::vector<Mark> expected{{MarkKind::password, 1, 49, 10, 10}};
    expected.insert(expected.end(), c.covers.begin(), c.covers.end());
    EXPECT_EQ(out->marks, expected);
    auto changed = [&](std::uint32_t x, std::uint32_t y) {
      const std::size_t at = (std::size_t{y} * 80 + x) * 4;
      return out->frame.pixels[at] != before[at];
    };
    for (const Mark& m : c.covers) EXPECT_TRUE(changed(m.x + m.width / 2, m.y + m.height / 2)) << m.x;
    EXPECT_EQ(changed(70, 30), c.covers.size() == 1) << "a part of the frame no cover holds was blurred, or not";
  }
  Scripted read;
  auto kept = redact_frame(frame_of(80, 60, 1), {}, 0, nullptr, read.recognizer());
  ASSERT_TRUE(kept.ok());
  EXPECT_FALSE(kept->text_unread);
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

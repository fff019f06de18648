// Second readings of lines whose likely item failed its check: which lines
// want one, what the reader is shown, and which reading is kept.

#include "masking/second_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_lines.hpp"
#include "recorder/program/recording_epoch.hpp"
#include "testkit/case_name.hpp"

namespace recorder::masking::frame {
namespace second_reading_test {

using capture::ocr::FrameView;
using capture::ocr::LineScanner;
using capture::ocr::OcrAnswer;
using capture::ocr::OcrError;
using testing_support::line_at;

struct Wanted {
  std::string what;
  std::string text;
  bool wanted;
};
void PrintTo(const Wanted& row, std::ostream* out) { *out << row.what; }

class SecondReadings : public ::testing::TestWithParam<Wanted> {};

TEST_P(SecondReadings, AreWantedWhereAnItemsCheckFailed) {
  const Wanted& row = GetParam();
  EXPECT_EQ(wants_second_reading(row.text, find_personal_spans(row.text)), row.wanted) << row.text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SecondReadings,
    ::testing::Values(
        Wanted{"an account number failing its check digits", "IBAN: DE89 3704 0044 0532 0130 01", true},
        Wanted{"an account number that passes", "IBAN: DE89 3704 0044 0532 0130 00", false},
        Wanted{"a card failing the Luhn check", "Visa 4111 1111 1111 1112", true},
        Wanted{"a card that passes", "Visa 4111 1111 1111 1111", false},
        Wanted{"an at sign in no address", "Mail: jane.doe@ example", true},
        Wanted{"an address", "Mail: jane.doe@example.com", false},
        Wanted{"the word IBAN with no account number", "IBAN: DE8g 37O4 OO44", true},
        Wanted{"a phone label before digits that make no number", "Telefon: 3O 12 34 5 67 8", true},
        Wanted{"a phone label before a number", "Telefon: +49 30 1234 5678", false},
        Wanted{"a phone label with no digits", "Call us today", false},
        Wanted{"a version and a date", "Build 4.2.1 released on 2024-03-01", false},
        Wanted{"a plain line", "Save changes before you close the window", false}),
    testkit::named_by_what);

// A white frame with one failing line at 12 pixels and a plain line.
struct Frame {
  std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t{640} * 200 * 4, 255);
  FramePixels pixels() const { return {rgba, 640, 200}; }
};

TEST(SecondReadings, ALineReadAgainEnlargedIsKeptWhereItFindsMoreAndPlacedBackOnTheFirst) {
  const Frame frame;
  const std::string failing = "IBAN: DE89 3704 0044 0532 0130 01";
  const std::string right = "IBAN: DE89 3704 0044 0532 0130 00";
  std::vector<RecognizedLine> lines = {line_at("Account", 20, 20, 80, 12), line_at(failing, 20, 60, 300, 12),
                                       line_at("Save the file", 20, 100, 120, 12)};
  std::vector<std::vector<PersonalSpan>> spans;
  for (const RecognizedLine& l : lines) spans.push_back(find_personal_spans(l.text));

  std::uint32_t seen_height = 0;
  std::uint32_t seen_width = 0;
  int calls = 0;
  const capture::ocr::TextRecognizer reader = [&](const FrameView& view, const LineScanner&) -> OcrAnswer {
    ++calls;
    seen_width = view.width;
    seen_height = view.height;
    // The line as it stands in the enlarged picture: the middle rows, the
    // crop's padding and the gap round it enlarged with it.
    RecognizedLine again = line_at(right, 0, 0, 0, 0);
    const double scale = 40.0 / 12;
    again.box = {24 + 0.35 * 12 * scale, 24 + 0.35 * 12 * scale, 300 * scale, 12 * scale};
    return std::vector<RecognizedLine>{again};
  };
  EXPECT_EQ(read_failed_lines_again(frame.pixels(), lines, spans, reader, {}), 1u);
  EXPECT_EQ(calls, 1);
  // One strip of about 40 pixels a line, the crop's padding round it.
  EXPECT_GE(seen_height, 40u);
  EXPECT_LE(seen_height, 40u + 2 * 24 + 40);
  EXPECT_GE(seen_width, 1000u);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, right);
  EXPECT_NEAR(lines[1].box.x, 20, 1.5);
  EXPECT_NEAR(lines[1].box.y, 60, 1.5);
  EXPECT_NEAR(lines[1].box.width, 300, 1.5);
  EXPECT_NEAR(lines[1].box.height, 12, 1.5);
  ASSERT_EQ(spans[1].size(), 1u);
  EXPECT_EQ(spans[1][0].kind, SpanKind::iban);
  EXPECT_EQ(lines[0].text, "Account");
  EXPECT_EQ(lines[2].text, "Save the file");
}

TEST(SecondReadings, TheFirstReadingStaysWhereTheSecondFindsNoMoreOrTheCallFails) {
  const Frame frame;
  const std::string failing = "Visa 4111 1111 1111 1112";
  auto first = [&] { return std::vector<RecognizedLine>{line_at(failing, 20, 60, 200, 12)}; };
  // Failing first: a failed call keeps nothing to stand in for the next.
  for (const bool fails : {true, false}) {
    std::vector<RecognizedLine> lines = first();
    std::vector<std::vector<PersonalSpan>> spans{find_personal_spans(failing)};
    const capture::ocr::TextRecognizer reader = [&](const FrameView&, const LineScanner&) -> OcrAnswer {
      if (fails) return OcrError::TimedOut;
      RecognizedLine again = line_at("Visa 4111 1111 1111 1113", 30, 40, 600, 40);
      return std::vector<RecognizedLine>{again};
    };
    EXPECT_EQ(read_failed_lines_again(frame.pixels(), lines, spans, reader, {}), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, failing);
    EXPECT_EQ(lines[0].box.x, 20);
  }
}

TEST(SecondReadings, NoMoreThanEightLinesOfAFrameAreReadAgainInOneCall) {
  const Frame frame;
  std::vector<RecognizedLine> lines;
  std::vector<std::vector<PersonalSpan>> spans;
  for (int i = 0; i < 12; ++i) {
    lines.push_back(line_at("Mail: a@ b", 20, 4 + 16.0 * i, 100, 12));
    spans.push_back(find_personal_spans(lines.back().text));
  }
  int calls = 0;
  const capture::ocr::TextRecognizer reader = [&](const FrameView&, const LineScanner&) -> OcrAnswer {
    ++calls;
    return std::vector<RecognizedLine>{};
  };
  EXPECT_EQ(read_failed_lines_again(frame.pixels(), lines, spans, reader, {}), kSecondReadingsAFrame);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lines.size(), 12u);
}

// A line that stays in view is read again once a recording: the next frame
// that shows the same crop gets the same second reading, placed on the
// frame as the first was, with no call. Other pixels, or a recording that
// ended, read it again.
TEST(SecondReadings, ACropReadAgainIsNotReadAgainWhileTheRecordingLasts) {
  session::recording_epoch().fetch_add(1);
  Frame frame;
  const std::string failing = "Telefon: 3O 12 34 5 67 8";
  int calls = 0;
  const capture::ocr::TextRecognizer reader = [&](const FrameView&, const LineScanner&) -> OcrAnswer {
    ++calls;
    const double scale = 40.0 / 12;
    RecognizedLine again = line_at("Telefon: 030 12 34 56 78", 0, 0, 0, 0);
    again.box = {24 + 0.35 * 12 * scale, 24 + 0.35 * 12 * scale, 200 * scale, 12 * scale};
    return std::vector<RecognizedLine>{again};
  };
  auto read = [&] {
    std::vector<RecognizedLine> lines = {line_at(failing, 20, 60, 200, 12)};
    std::vector<std::vector<PersonalSpan>> spans{find_personal_spans(failing)};
    EXPECT_EQ(read_failed_lines_again(frame.pixels(), lines, spans, reader, {}), 1u);
    return lines;
  };
  const std::vector<RecognizedLine> first = read();
  ASSERT_EQ(calls, 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].text, "Telefon: 030 12 34 56 78");
  const std::vector<RecognizedLine> second = read();
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].text, first[0].text);
  EXPECT_EQ(second[0].box.x, first[0].box.x);
  EXPECT_EQ(second[0].box.y, first[0].box.y);
  EXPECT_EQ(second[0].box.width, first[0].box.width);

  frame.rgba[(std::size_t{64} * 640 + 100) * 4] = 0;  // one pixel of the crop
  (void)read();
  EXPECT_EQ(calls, 2);
  session::recording_epoch().fetch_add(1);
  (void)read();
  EXPECT_EQ(calls, 3);
}

}  // namespace second_reading_test
}  // namespace recorder::masking::frame

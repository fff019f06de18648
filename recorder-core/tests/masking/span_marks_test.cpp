// Marks from the spans of recognised lines, and secrets that only the join
// of two lines shows.

#include <gtest/gtest.h>

#include "frame_lines.hpp"
#include "masking/frame_marks.hpp"
#include "recorder/records/tables/sample_table.hpp"

namespace recorder::masking::frame {
namespace span_marks_test {

using testing_support::line_at;

constexpr std::uint32_t kWidth = 1000;
constexpr std::uint32_t kHeight = 800;

struct Pass {
  std::vector<RecognizedLine> lines;
  std::vector<std::vector<PersonalSpan>> spans;
  tables::UnblurredSet unblurred = 0;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 255);

  void add(RecognizedLine line, std::vector<PersonalSpan> line_spans) {
    lines.push_back(std::move(line));
    spans.push_back(std::move(line_spans));
  }

  std::vector<MarkBox> run() {
    std::vector<Box> addresses, parts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (const PersonalSpan& s : spans[i]) {
        if (s.kind == SpanKind::address) addresses.push_back(lines[i].box);
        if (s.kind == SpanKind::locality) parts.push_back(lines[i].box);
      }
    }
    std::vector<MarkBox> marks;
    const SpanPassInput in{lines, spans, addresses, parts, unblurred, tables::sample_table().kinds,
                           FramePixels{pixels, kWidth, kHeight}};
    EXPECT_TRUE(append_span_marks(in, marks));
    return marks;
  }
};

PersonalSpan whole(std::string_view text, SpanKind kind) { return PersonalSpan{0, text.size(), kind}; }

TEST(SpanMarks, AddressPartsStayOnlyNearAnAddressWithNoOtherPartBetween) {
  Pass alone;
  alone.add(line_at("10115 Berlin", 10, 100, 120, 20), {whole("10115 Berlin", SpanKind::locality)});
  EXPECT_TRUE(alone.run().empty());

  Pass under;
  under.add(line_at("Musterstr. 5", 10, 100, 120, 20), {whole("Musterstr. 5", SpanKind::address)});
  under.add(line_at("10115 Berlin", 10, 124, 120, 20), {whole("10115 Berlin", SpanKind::locality)});
  auto marks = under.run();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].kind, MarkKind::address);

  Pass between = under;
  between.lines[1].box.y = 172;
  between.add(line_at("Hinterhaus", 10, 148, 120, 20), {whole("Hinterhaus", SpanKind::locality)});
  EXPECT_EQ(between.run().size(), 2u);  // the address and the middle part, not the far one

  Pass row;
  row.add(line_at("Musterstr. 5", 10, 100, 120, 20), {whole("Musterstr. 5", SpanKind::address)});
  row.add(line_at("10115 Berlin", 600, 102, 120, 20), {whole("10115 Berlin", SpanKind::locality)});
  EXPECT_EQ(row.run().size(), 2u);
}

TEST(SpanMarks, ACopyAtATileEdgeGivesWayToACopyInsideItsTile) {
  const Box upper_tile{0, 0, 1000, 420};
  const Box lower_tile{0, 380, 1000, 420};
  Pass p;
  p.add(line_at("a@b.io", 10, 382, 100, 20, lower_tile), {whole("a@b.io", SpanKind::email)});
  p.add(line_at("a@b.io", 10, 382, 100, 20, upper_tile), {whole("a@b.io", SpanKind::email)});
  auto marks = p.run();
  ASSERT_EQ(marks.size(), 1u);
  // A tile that starts at the frame's top has no top edge.
  Pass top;
  top.add(line_at("a@b.io", 10, 2, 100, 20, {0, 0, 1000, 420}), {whole("a@b.io", SpanKind::email)});
  top.add(line_at("a@b.io", 10, 2, 100, 20, {0, 0, 1000, 300}), {whole("a@b.io", SpanKind::email)});
  EXPECT_EQ(top.run().size(), 2u);
}

TEST(SpanMarks, ASpanBoxOutsideItsLineIsNotTrustedAndAWholeLineKeepsItsPiece) {
  Pass p;
  RecognizedLine line = line_at("a@b.io", 100, 100, 200, 20);
  line.span_boxes = {capture::ocr::SpanBox{true, 100, 100, 240, 20}};
  p.add(line, {whole("a@b.io", SpanKind::email)});
  auto marks = p.run();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].left, 98u);
  EXPECT_EQ(marks[0].width, 204u);
  ASSERT_EQ(marks[0].pieces.size(), 1u);
  EXPECT_TRUE(marks[0].pieces[0].has_box);
  EXPECT_EQ(marks[0].pieces[0].box, line.box);
  EXPECT_EQ(marks[0].pieces[0].text, "a@b.io");
}

// A value's last column may run a pixel or two past the line's ink; its
// box is still the value's, cut to the line, and its label stays readable.
TEST(SpanMarks, ASpanBoxJustPastItsLineIsCutToTheLine) {
  for (const double past : {2.0, -2.0}) {
    Pass p;
    const std::string text = "Répondre a marie@exemple.fr";
    RecognizedLine line = line_at(text, 100, 100, 300, 20);
    const double start = past > 0 ? 200 : 100 + past;
    const double end = past > 0 ? 400 + past : 160;
    line.span_boxes = {capture::ocr::SpanBox{true, start, 100, end - start, 20}};
    const PersonalSpan span = past > 0 ? PersonalSpan{text.find("marie"), text.size(), SpanKind::email}
                                       : PersonalSpan{0, text.find(" a "), SpanKind::email};
    p.add(line, {span});
    auto marks = p.run();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].left, past > 0 ? 198u : 97u) << past;
    EXPECT_EQ(marks[0].left + marks[0].width, past > 0 ? 403u : 162u) << past;
  }
}

TEST(SpanMarks, ASecretGrowsOverATokenRightBesideItOnly) {
  for (auto [gap, grows] : {std::pair{5.0, true}, std::pair{40.0, false}}) {
    Pass p;
    p.add(line_at("sk_live_51Hx", 100, 100, 120, 20), {whole("sk_live_51Hx", SpanKind::secret)});
    p.add(line_at("abc123XYZ", 220 + gap, 100, 90, 20), {});
    auto marks = p.run();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].left + marks[0].width > 300, grows) << gap;
  }
}

// The ink of a name run up to its value, as "DB_PASSWORD=Xk9vLq2mTzR4"
// draws it: strokes 2 pixels wide, 1 apart, with no wider gap anywhere,
// in the middle rows of the line.
TEST(SpanMarks, ASecretsMarkStopsAtTheSignBeforeItsValue) {
  // "DB_PASSWORD-": the dash a reader gave for the sign.
  for (const std::string name : {"DB_PASSWORD=", "password: ", "DB_PASSWORD-", "DB_PASSWORD"}) {
    Pass p;
    const std::string text = name + "Xk9vLq2mTzR4";
    for (std::uint32_t x = 100; x < 400; x += 3) {
      for (std::uint32_t y = 105; y < 115; ++y) {
        for (std::uint32_t dx = 0; dx < 2; ++dx) {
          std::uint8_t* px = p.pixels.data() + (std::size_t{y} * kWidth + x + dx) * 4;
          px[0] = px[1] = px[2] = 0;
        }
      }
    }
    RecognizedLine line = line_at(text, 100, 100, 300, 20);
    line.span_boxes = {capture::ocr::SpanBox{true, 220, 100, 180, 20}};
    p.add(line, {PersonalSpan{name.size(), text.size(), SpanKind::secret}});
    auto marks = p.run();
    ASSERT_EQ(marks.size(), 1u);
    // A value run into its name with no sign between may begin anywhere in
    // the ink, and takes it all.
    if (name == "DB_PASSWORD") {
      EXPECT_LE(marks[0].left, 100u) << name;
    } else {
      EXPECT_GE(marks[0].left, 217u) << name;
    }
  }
}

TEST(SpanMarks, AValueBoxStartingInsideItsNameStartsAtTheInkAfterTheSign) {
  // "DB_PASSWORD=ghp _…": the reader's box for the key starts inside the
  // name (at 130) after the space it put into the key; the name's capitals
  // run 100..196, the sign's bars 200..212, the key from 216.
  const std::string text = "DB_PASSWORD=ghp _Y9GUq3LmKnnTtaMqzD6n8a7aiMhojq8nEbo";
  auto fill = [](Pass& p, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) {
        std::uint8_t* px = p.pixels.data() + (std::size_t{y} * kWidth + x) * 4;
        px[0] = px[1] = px[2] = 0;
      }
    }
  };
  for (const bool sign_drawn : {true, false}) {
    Pass p;
    for (std::uint32_t x = 100; x < 196; x += 8) fill(p, x, x + 5, 102, 115);
    if (sign_drawn) {
      fill(p, 200, 212, 107, 109);
      fill(p, 200, 212, 111, 113);
    }
    for (std::uint32_t x = 216; x < 600; x += 8) fill(p, x, x + 5, 105, 115);
    RecognizedLine line = line_at(text, 100, 100, 500, 22);
    line.span_boxes = {capture::ocr::SpanBox{true, 130, 100, 470, 22}};
    p.add(line, {PersonalSpan{12, text.size(), SpanKind::secret}});
    auto marks = p.run();
    ASSERT_EQ(marks.size(), 1u);
    if (sign_drawn) {
      // The name keeps its letters; the key's first column is under the mark.
      EXPECT_GT(marks[0].left, 196u);
      EXPECT_LE(marks[0].left, 216u);
    } else {
      // No sign found: the reader's box stands.
      EXPECT_LE(marks[0].left, 130u);
    }
    EXPECT_GE(marks[0].left + marks[0].width, 597u);
  }
}

TEST(SpanMarks, AValueCutAtATileSideTakesTheNeighbouringTilesWord) {
  Pass p;
  p.add(line_at("call 0301234", 600, 100, 120, 20, {0, 0, 720, 800}), {PersonalSpan{5, 12, SpanKind::phone}});
  p.add(line_at("0301234567 now", 640, 100, 140, 20, {640, 0, 360, 800}), {});
  auto marks = p.run();
  ASSERT_EQ(marks.size(), 1u);
  // The word under x = 720 on the other copy ends at its 10th character.
  EXPECT_GE(marks[0].left + marks[0].width, 740u);
}

TEST(JoinedSecrets, ATokenWrappedOntoTheNextLineIsMarkedThere) {
  std::vector<RecognizedLine> lines{line_at("token: ghp_Q9x7Lm2Kp4Rt8Vw1Zy3A", 10, 100, 310, 20),
                                    line_at("b5Cd7Ef9Gh0Jk2Mn4Pq6", 10, 124, 200, 20)};
  std::vector<std::vector<PersonalSpan>> spans{find_personal_spans(lines[0].text), find_personal_spans(lines[1].text)};
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4, 255);
  std::vector<MarkBox> marks;
  ASSERT_TRUE(append_joined_secrets(lines, spans, FramePixels{pixels, kWidth, kHeight}, marks));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].kind, MarkKind::secret);
  EXPECT_EQ(marks[0].top, 120u);
  EXPECT_EQ(marks[0].left, 8u);  // the whole lower line, plus margins, no fitting
}

// No join takes in a line that does not go on with the line above: prose
// above, or a line below that opens with its own name, whose value the
// line's own spans mark already, that holds an item of another kind
// whose label the reader ran into it, or that holds a short word alone.
// A line and the line under it, as a wrapped value shows them, with the
// spans of each.
struct TwoLines {
  std::vector<RecognizedLine> lines;
  std::vector<std::vector<PersonalSpan>> spans;
  TwoLines(const char* upper, const char* lower)
      : lines{line_at(upper, 10, 100, 310, 20), line_at(lower, 10, 124, 200, 20)},
        spans{find_personal_spans(lines[0].text), find_personal_spans(lines[1].text)} {}
};

TEST(JoinedSecrets, ALineThatIsNoContinuationIsLeftAlone) {
  const struct {
    const char* upper;
    const char* lower;
  } cases[] = {
      {"See the notes for the details", "b5Cd7Ef9Gh0Jk2Mn4Pq6"},
      {"API_TOKEN=ghp_Q9x7Lm2Kp4Rt8Vw1Zy3A", "DB_PASSWORD=Xk9vLq2mTzR4"},
      {"MOT_DE_PASSE=AKIAHN24XJXIJGTLECZX", "v7.27"},
      {"token:ghp_eCckwUv8i9JH2x9BzvvmaBJNDYPnLkjXMr3n", "BeneficiarioES7581224620557469504758"},
  };
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4, 255);
  for (const auto& c : cases) {
    const TwoLines two(c.upper, c.lower);
    const auto& [lines, spans] = two;
    std::vector<MarkBox> marks;
    ASSERT_TRUE(append_joined_secrets(lines, spans, FramePixels{pixels, kWidth, kHeight}, marks));
    EXPECT_TRUE(marks.empty()) << c.upper << " / " << c.lower;
  }
}

// A value wrapped onto the line below is marked on both lines, each part
// that its own line leaves readable, with the value's kind; a line below
// that is no continuation, and a value whole on its own line, add nothing.
TEST(WrappedValues, AreMarkedOnBothLinesWhereTheJoinShowsThem) {
  const struct {
    const char* upper;
    const char* lower;
    std::vector<std::pair<MarkKind, std::uint32_t>> marks;  // kind and top of each
  } cases[] = {
      {"E-mail: tom_baker@", "company.org", {{MarkKind::email, 96}, {MarkKind::email, 120}}},
      {"Contact : p.durand", "@mail.be", {{MarkKind::email, 96}, {MarkKind::email, 120}}},
      {"IBAN: GB82 WEST 1234", "5698 7654 32", {{MarkKind::iban, 96}, {MarkKind::iban, 120}}},
      {"Authorization: Basic YXBwOnZlb", "HZldCFsdW1lbjczOQ==", {{MarkKind::secret, 96}}},
      {"Contact: jane@example.com", "Save changes", {}},
      {"See the notes for the details", "company.org", {}},
      {"Updated 04/10/2025", "11:28 by tom", {}},
  };
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4, 255);
  for (const auto& c : cases) {
    const TwoLines two(c.upper, c.lower);
    const auto& [lines, spans] = two;
    std::vector<MarkBox> marks;
    ASSERT_TRUE(append_wrapped_values(lines, spans, FramePixels{pixels, kWidth, kHeight}, marks));
    std::vector<std::pair<MarkKind, std::uint32_t>> got;
    for (const MarkBox& m : marks) got.emplace_back(m.kind, m.top);
    EXPECT_EQ(got, c.marks) << c.upper << " / " << c.lower;
  }
}

}  // namespace span_marks_test
}  // namespace recorder::masking::frame

#pragma once

// The working records of masking one frame and the passes that make them:
// marks from the spans of each line, secrets split over two lines, private
// key blocks, and the tidying of the finished list.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/tables/blur_switches.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::masking::frame {

using capture::Box;
using capture::ocr::RecognizedLine;
using records::MarkKind;

// One detected value under a mark, kept for its made-up replacement.
struct SamplePiece {
  bool has_box = false;
  Box box;  // meaningful only with has_box
  std::string text;
  friend bool operator==(const SamplePiece&, const SamplePiece&) = default;
};

// One mark while its frame is masked: the box with its margins, and the
// rows of the text band inside it.
struct MarkBox {
  std::vector<SamplePiece> pieces;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  MarkKind kind = MarkKind::other;
  std::uint32_t line_top = 0;
  std::uint32_t line_bottom = 0;
  friend bool operator==(const MarkBox&, const MarkBox&) = default;
};

// The text rectangle grown by the margins, rounded outwards and kept inside
// the frame; none when the rectangle is not finite, has no area, or lies
// wholly outside.
std::optional<MarkBox> mark_box_of_text(MarkKind kind, Box box, double margin_x, double margin_y,
                                        std::uint32_t frame_width, std::uint32_t frame_height);

// Whether a trimmed text of ASCII token characters reads as a machine token.
bool looks_like_token(std::string_view text);

// The left and right x of the word of the line at x, with every character
// given the same width.
std::pair<double, double> word_span_at(const RecognizedLine& line, double x);

// The pixels the passes fit marks to, not yet blurred.
struct FramePixels {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Whether a line's text runs into the edge of the screen or of a window
// drawn over it: the screen ends at the line's right side, or just right
// of it a column unlike the line's ground stands from above the line to
// below it, as a window's border or shadow does and no letter does.
bool cut_at_right(const Box& line, FramePixels pixels);

// The span pass: one mark per kept span, appended; false when a kept span's
// mark comes out empty, which fails the frame.
struct SpanPassInput {
  std::span<const RecognizedLine> lines;
  std::span<const std::vector<PersonalSpan>> spans;  // one list per line
  std::span<const Box> address_boxes;
  std::span<const Box> address_part_boxes;
  tables::UnblurredSet unblurred = 0;
  std::span<const MarkKind> sample_kinds;
  FramePixels pixels;
};
bool append_span_marks(const SpanPassInput& input, std::vector<MarkBox>& marks);

// Whether a line opens with the name of its own value, as "IBAN:DE89…",
// "Handy:0151…" or "API_TOKEN=ghp_…" do when a reader drops the spaces:
// three characters or more, one of them a letter, before a ":" or "=" that
// more than padding follows. Wrapped key material holds no such name (a
// key's text lists hex pairs, "00:c3:5a", with two-character parts).
bool names_its_value(std::string_view text);

// Secrets that only the join of a line with the line below reveals: the
// lower line's part, appended as secret marks; false when one comes out
// empty. A line that names its own value, holds an item of another kind
// or only a short word continues no line above it.
bool append_joined_secrets(std::span<const RecognizedLine> lines, std::span<const std::vector<PersonalSpan>> spans,
                           FramePixels pixels, std::vector<MarkBox>& marks);

// Values wrapped onto the line below ("olga_smirnova@" over "pochta.ru",
// an account number's groups over two lines, "Basic YXBw…" over the rest
// of its credentials) that only the join of the two lines shows: each part
// that its own line's spans leave readable, appended as a mark of the
// value's kind; false when one comes out empty.
bool append_wrapped_values(std::span<const RecognizedLine> lines, std::span<const std::vector<PersonalSpan>> spans,
                           FramePixels pixels, std::vector<MarkBox>& marks);

struct KeyBlock {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double line_height = 0;
  friend bool operator==(const KeyBlock&, const KeyBlock&) = default;
};
std::vector<KeyBlock> find_key_blocks(std::span<const RecognizedLine> lines, std::uint32_t frame_height);

// Overlapping marks of one kind joined, starting over after every join.
std::vector<MarkBox> merge_marks(std::vector<MarkBox> marks);
// Marks on neighbouring lines that overlap by their margins only share an
// edge between their text bands.
std::vector<MarkBox> split_stacked_marks(std::vector<MarkBox> marks);

inline double right_of(const Box& b) { return b.x + b.width; }
inline double bottom_of(const Box& b) { return b.y + b.height; }
// Two boxes stand on one text row when they overlap vertically by at least
// half the height of the lower one.
inline bool on_one_row(const Box& a, const Box& b) {
  return std::min(bottom_of(a), bottom_of(b)) - std::max(a.y, b.y) >= 0.5 * std::min(a.height, b.height);
}

}  // namespace recorder::masking::frame

#pragma once

// The two picture operations of masking: widening a text box to the ink it
// belongs to, and blurring the pixels under marks beyond reading.

#include <cstdint>
#include <optional>
#include <span>

#include "recorder/records/capture/box.hpp"
#include "recorder/records/marks.hpp"

namespace recorder::masking {

// Never shrinks the box and never moves y or height; a box or buffer it
// cannot use comes back unchanged.
capture::Box fit_mark_to_ink(capture::Box box, std::span<const std::uint8_t> rgba, std::uint32_t width,
                             std::uint32_t height, bool extend_left, bool extend_right);

// The box widened over the strokes its sides cut through: a box made from
// recognised character positions can end a pixel or two inside its first
// or last letter. From an edge column that holds ink, the run of ink
// columns goes on to its first blank column, at most one box height a side
// (no letter is wider), so that a word parted from the box by blank space
// stays out. With `glued_left`, the value's left neighbour is the sign
// that closes its name (`KEY=q4t…`), which a close face draws touching it:
// that side goes half a box height at most, about one letter. The same
// guarantees as fit_mark_to_ink.
capture::Box cover_cut_strokes(capture::Box box, std::span<const std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height, bool glued_left = false);

// The box carried right over ink that lies no more than `gap` blank columns
// past the ink before it, at most one box height in all: a value's last
// letter that a blank column parts from the rest (the "r" of ".fr"), which
// the reader's character columns leave out. A stem as tall as the box
// counts as ink too. The same guarantees as fit_mark_to_ink.
capture::Box cover_parted_letters(capture::Box box, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height, double gap);

// The box carried left over the first 1 of a value that begins with two
// (`116`, `119`): in a serif face a 1 stands as far from the next as one
// word from another, and the reader's columns can begin the value at the
// second. Taken: a run of ink a box height off at most, no wider than the
// box's first run and as tall as it within a pixel. The same guarantees as
// fit_mark_to_ink.
capture::Box cover_leading_one(capture::Box box, std::span<const std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height);

// The box widened on the sides asked for over the softest edge of the
// letter it ends in: from an edge column whose rows are not all one
// colour, on over the columns beside it that are not either, a quarter of
// a box height at most. The smoothing of a letter's round or serif (the
// hook of a "J", the foot of an "N") can reach a few columns past what the
// ink test of the functions above takes for ink. The same guarantees as
// fit_mark_to_ink.
capture::Box cover_faint_ends(capture::Box box, std::span<const std::uint8_t> rgba, std::uint32_t width,
                              std::uint32_t height, bool left_side, bool right_side);

// The first column of ink after the first `=` drawn between `from` and
// `to` in a line's box: a run of a quarter of a box height or more of
// columns whose ink lies in two level bars in the band between the top of
// a small letter and the line's base, with no stem beside it; none where no
// such run is or no ink follows it within a box height.
std::optional<double> ink_after_sign(capture::Box line, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height, double from, double to);

// Mosaic, box blur, wash and outline under every mark, all computed from
// the pixels as they were before the call. True when it refused a buffer
// shorter than width × height × 4 (nothing changed).
bool blur_marks(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, double scale,
                std::span<const records::Mark> marks);

// Whether one pixel column crosses ink between the two rows (end excluded):
// its luma range is above 48.
bool column_has_ink(std::span<const std::uint8_t> rgba, std::uint32_t row_length, std::uint32_t first_row,
                    std::uint32_t end_row, std::uint32_t column);

}  // namespace recorder::masking

#pragma once

// The simulated desktop's text: the program's one face rasterised by
// FreeType into grey coverage, at sizes in physical pixels.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop::sim {

// The code points of a UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::u32string decode_utf8(std::string_view text);

// One glyph's coverage (0 none … 255 full), rows of `width` bytes.
struct Glyph {
  std::vector<std::uint8_t> coverage;
  int width = 0;
  int rows = 0;
  int left = 0;  // from the pen to the bitmap's left edge
  int top = 0;   // from the baseline up to the bitmap's top row
};

// A glyph of a laid-out line, its pen position from the line's start.
struct PlacedGlyph {
  std::shared_ptr<const Glyph> glyph;
  int pen_x = 0;
};

struct Line {
  std::vector<PlacedGlyph> glyphs;
  int width = 0;      // the pen's advance over the whole line
  int ascender = 0;   // baseline below the line's top
  int descender = 0;  // below the baseline, positive
};

// Lays one line out at `size` pixels. Thread-safe: the face and its glyph
// cache are behind a lock of their own, a leaf lock that may be taken while
// State::mutex is held. An empty line when the face does not open.
Line lay_out_line(std::string_view utf8, int size);

}  // namespace platform::desktop::sim

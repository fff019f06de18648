#pragma once

// Lines of text drawn with FreeType in the program's own face (Inter) or a
// system face, in any colour on any ground of an RGBA frame, for reading
// back with the real models.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/utf8.h>

#include "platform/font.hpp"

namespace recorder::capture::ocr::testing {

struct DrawnFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  DrawnFrame(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 4, 255) {}
};

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The ink of one drawn text: its columns and rows, and where the pen ended.
struct Drawn {
  int left = 1 << 30, right = 0, top = 1 << 30, bottom = 0;
  int pen = 0;
};

// The bytes of a face file of the system; empty when it cannot be read.
inline std::string face_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void fill_rect(DrawnFrame& frame, int x, int y, int w, int h, Colour ground) {
  for (int r = std::max(0, y); r < std::min<int>(y + h, static_cast<int>(frame.height)); ++r) {
    for (int c = std::max(0, x); c < std::min<int>(x + w, static_cast<int>(frame.width)); ++c) {
      std::uint8_t* p = frame.pixels.data() + (static_cast<std::size_t>(r) * frame.width + c) * 4;
      p[0] = ground.r, p[1] = ground.g, p[2] = ground.b, p[3] = 255;
    }
  }
}

// Draws the text in the face with its baseline at `baseline`, blending the
// ink over what is there.
inline Drawn draw_in(DrawnFrame& frame, std::string_view face_bytes, std::string_view text, int x, int baseline,
                     int pixel_size, Colour ink = {}) {
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(face_bytes.data()),
                     static_cast<FT_Long>(face_bytes.size()), 0, &face);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size));
  Drawn drawn;
  int pen = x;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(text.size());) {
    UChar32 c;
    U8_NEXT(s, at, static_cast<std::int32_t>(text.size()), c);
    if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r) {
      for (unsigned col = 0; col < bm.width; ++col) {
        const int px = pen + face->glyph->bitmap_left + static_cast<int>(col);
        const int py = baseline - face->glyph->bitmap_top + static_cast<int>(r);
        const std::uint8_t a = bm.buffer[r * bm.pitch + col];
        if (a == 0 || px < 0 || py < 0 || px >= static_cast<int>(frame.width) || py >= static_cast<int>(frame.height))
          continue;
        drawn.left = std::min(drawn.left, px), drawn.right = std::max(drawn.right, px + 1);
        drawn.top = std::min(drawn.top, py), drawn.bottom = std::max(drawn.bottom, py + 1);
        std::uint8_t* p = frame.pixels.data() + (static_cast<std::size_t>(py) * frame.width + px) * 4;
        const std::uint8_t channels[3] = {ink.r, ink.g, ink.b};
        for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>((p[ch] * (255 - a) + channels[ch] * a) / 255);
      }
    }
    pen += static_cast<int>(face->glyph->advance.x >> 6);
  }
  drawn.pen = pen;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return drawn;
}

// Whether the marks (anything with x, y, width and height) cover the
// middle row of the ink from its first column to its last.
template <typename Marks>
bool marks_cover(const Marks& marks, const Drawn& ink) {
  const int middle = (ink.top + ink.bottom) / 2;
  std::vector<std::pair<int, int>> across;
  for (const auto& m : marks) {
    if (static_cast<int>(m.y) <= middle && middle < static_cast<int>(m.y + m.height)) {
      across.emplace_back(static_cast<int>(m.x), static_cast<int>(m.x + m.width));
    }
  }
  std::sort(across.begin(), across.end());
  int reach = ink.left;
  for (auto [from, to] : across) {
    if (from <= reach) reach = std::max(reach, to);
  }
  return reach >= ink.right;
}

// Draws the text in the program's own face, black; gives the ink's left
// and right edge.
inline std::pair<int, int> draw_text(DrawnFrame& frame, std::string_view text, int x, int baseline, int pixel_size) {
  const Drawn drawn = draw_in(frame, platform::text_face_bytes(), text, x, baseline, pixel_size);
  return {drawn.left, drawn.right};
}

}  // namespace recorder::capture::ocr::testing

#pragma once

// Lines of text drawn with FreeType in the program's own face (Inter) on a
// white RGBA frame, for reading back with the real models.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>

#include "platform/font.hpp"

namespace recorder::capture::ocr::testing {

struct DrawnFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  DrawnFrame(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 4, 255) {}
};

// Draws the text with its baseline at `baseline`; gives the ink's left and
// right edge.
inline std::pair<int, int> draw_text(DrawnFrame& frame, std::string_view text, int x, int baseline, int pixel_size) {
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  auto bytes = platform::text_face_bytes();
  FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0,
                     &face);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size));
  int pen = x, left = 1 << 30, right = 0;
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
        left = std::min(left, px), right = std::max(right, px + 1);
        std::uint8_t* p = frame.pixels.data() + (static_cast<std::size_t>(py) * frame.width + px) * 4;
        for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>(p[ch] * (255 - a) / 255);
      }
    }
    pen += static_cast<int>(face->glyph->advance.x >> 6);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return {left, right};
}

}  // namespace recorder::capture::ocr::testing

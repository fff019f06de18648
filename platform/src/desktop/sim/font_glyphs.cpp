#include "font_glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/font.hpp"

namespace platform::desktop::sim {

std::u32string decode_utf8(std::string_view text) {
  // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    int extra = byte < 0x80 ? 0 : (byte & 0xE0) == 0xC0 ? 1 : (byte & 0xF0) == 0xE0 ? 2 : (byte & 0xF8) == 0xF0 ? 3 : -1;
    bool good = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    char32_t point = extra == 0 ? byte : extra == 1 ? byte & 0x1F : extra == 2 ? byte & 0x0F : byte & 0x07;
    for (int k = 1; good && k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      good = (next & 0xC0) == 0x80;
      point = (point << 6) | (next & 0x3F);
    }
    if (good && (point < kLeast[extra] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)) good = false;
    if (good) {
      out.push_back(point);
      i += static_cast<std::size_t>(extra) + 1;
    } else {
      out.push_back(U'\uFFFD');
      ++i;
    }
  }
  return out;
}

namespace {

// The face, opened on first use, and every glyph rendered so far.
class Face {
 public:
  Face() {
    auto bytes = platform::text_face_bytes();
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    if (FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &face_) != 0) {
      face_ = nullptr;
    }
  }
  ~Face() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  Line lay_out(std::string_view utf8, int size) {
    Line line;
    std::lock_guard lock(mutex_);
    if (!face_ || size <= 0 || FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size)) != 0) return line;
    line.ascender = static_cast<int>((face_->size->metrics.ascender + 63) >> 6);
    line.descender = static_cast<int>((-face_->size->metrics.descender + 63) >> 6);
    FT_Pos pen = 0;  // 26.6
    for (char32_t point : decode_utf8(utf8)) {
      auto& entry = glyphs_[{size, point}];
      if (!entry.glyph) entry = render(point);
      if (entry.glyph->width > 0 && entry.glyph->rows > 0) {
        line.glyphs.push_back({entry.glyph, static_cast<int>((pen + 32) >> 6)});
      }
      pen += entry.advance;
    }
    line.width = static_cast<int>((pen + 32) >> 6);
    if (glyphs_.size() > kMostGlyphs) glyphs_.clear();  // the laid-out line keeps its own
    return line;
  }

 private:
  struct Entry {
    std::shared_ptr<const Glyph> glyph;
    FT_Pos advance = 0;
  };
  static constexpr std::size_t kMostGlyphs = 8192;

  Entry render(char32_t point) {
    auto glyph = std::make_shared<Glyph>();
    Entry entry;
    FT_UInt index = FT_Get_Char_Index(face_, static_cast<FT_ULong>(point));
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0 &&
        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bitmap = face_->glyph->bitmap;
      entry.advance = face_->glyph->advance.x;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        glyph->width = static_cast<int>(bitmap.width);
        glyph->rows = static_cast<int>(bitmap.rows);
        glyph->left = face_->glyph->bitmap_left;
        glyph->top = face_->glyph->bitmap_top;
        glyph->coverage.resize(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
        int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
          for (unsigned column = 0; column < bitmap.width; ++column) {
            glyph->coverage[row * bitmap.width + column] = static_cast<std::uint8_t>(source[column] * 255 / levels);
          }
        }
      }
    }
    entry.glyph = std::move(glyph);
    return entry;
  }

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::map<std::pair<int, char32_t>, Entry> glyphs_;
};

Face& shared_face() {
  static Face face;
  return face;
}

}  // namespace

Line lay_out_line(std::string_view utf8, int size) { return shared_face().lay_out(utf8, size); }

}  // namespace platform::desktop::sim

#include "recorder/records/tables/sample_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <limits>

#include "contracts/texts.hpp"

namespace recorder::tables {

struct GlyphRasteriser::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Handles() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

std::unique_ptr<GlyphRasteriser::Handles> open_face(std::string_view bytes) {
  auto handles = std::make_unique<GlyphRasteriser::Handles>();
  if (FT_Init_FreeType(&handles->library) != 0) return nullptr;
  // The face reads the bytes in place; they live as long as the program.
  if (FT_New_Memory_Face(handles->library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), 0, &handles->face) != 0) {
    handles->face = nullptr;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(handles->face)) return nullptr;
  return handles;
}

// Toward zero, saturating at the ends of the 64-bit range; not a number is 0.
std::int64_t whole(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<SampleFont> parse_sample_font(std::string_view bytes) {
  if (!open_face(bytes)) return std::nullopt;
  return SampleFont{bytes};
}

const std::optional<SampleFont>& sample_font() {
  static const std::optional<SampleFont> font = parse_sample_font(::contracts::sample_font_bytes());
  return font;
}

GlyphRasteriser::GlyphRasteriser(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
GlyphRasteriser::~GlyphRasteriser() = default;

std::unique_ptr<GlyphRasteriser> GlyphRasteriser::open(const SampleFont& font, double pixel_size) {
  auto handles = open_face(font.bytes);
  if (!handles) return nullptr;
  auto size = static_cast<FT_F26Dot6>(std::lround(pixel_size * 64.0));
  if (size <= 0 || FT_Set_Char_Size(handles->face, 0, size, 72, 72) != 0) return nullptr;
  return std::unique_ptr<GlyphRasteriser>(new GlyphRasteriser(std::move(handles)));
}

namespace {

// FreeType's coverage bitmap as the mask takes it.
GlyphRaster raster_of(const FT_Bitmap& bitmap, double left, double top) {
  GlyphRaster raster;
  raster.width = bitmap.width;
  raster.height = bitmap.rows;
  raster.left = left;
  raster.top = top;
  raster.accumulation.resize(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
  const float levels = bitmap.num_grays > 1 ? static_cast<float>(bitmap.num_grays - 1) : 255.0f;
  float previous = 0;
  std::size_t i = 0;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column, ++i) {
      float coverage = static_cast<float>(line[column]) / levels;
      raster.accumulation[i] = coverage - previous;
      previous = coverage;
    }
  }
  return raster;
}

}  // namespace

std::optional<GlyphRaster> GlyphRasteriser::render(char32_t character, double x, double y, double* advance) {
  FT_Face face = handles_->face;
  FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(character));
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return std::nullopt;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (advance) *advance = static_cast<double>(face->glyph->advance.x) / 64.0;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return std::nullopt;

  return raster_of(bitmap, x + face->glyph->bitmap_left, y - face->glyph->bitmap_top);
}

GlyphRasteriser::FaceFacts GlyphRasteriser::face_facts() const {
  const FT_Face face = handles_->face;
  return FaceFacts{static_cast<double>(face->units_per_EM), static_cast<double>(face->ascender),
                   static_cast<double>(face->descender)};
}

std::uint32_t GlyphRasteriser::glyph_index(char32_t character) const {
  return FT_Get_Char_Index(handles_->face, static_cast<FT_ULong>(character));
}

std::optional<GlyphRasteriser::GlyphFacts> GlyphRasteriser::glyph_facts(std::uint32_t index) {
  FT_Face face = handles_->face;
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) return std::nullopt;
  GlyphFacts facts;
  facts.advance = static_cast<double>(face->glyph->advance.x);
  if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_contours > 0) {
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    facts.has_outline = true;
    facts.x_min = static_cast<double>(box.xMin);
    facts.y_min = static_cast<double>(box.yMin);
    facts.x_max = static_cast<double>(box.xMax);
    facts.y_max = static_cast<double>(box.yMax);
  }
  return facts;
}

double GlyphRasteriser::kerning(std::uint32_t left, std::uint32_t right) const {
  if (!FT_HAS_KERNING(handles_->face)) return 0;
  FT_Vector delta{0, 0};
  if (FT_Get_Kerning(handles_->face, left, right, FT_KERNING_UNSCALED, &delta) != 0) return 0;
  return static_cast<double>(delta.x);
}

std::optional<GlyphRaster> GlyphRasteriser::render_scaled(std::uint32_t index, double x, double y, double x_scale,
                                                          double y_scale) {
  FT_Face face = handles_->face;
  const double em = face->units_per_EM;
  const auto across = static_cast<FT_F26Dot6>(std::lround(x_scale * em * 64.0));
  const auto down = static_cast<FT_F26Dot6>(std::lround(y_scale * em * 64.0));
  if (!std::isfinite(x) || !std::isfinite(y) || across <= 0 || down <= 0) return std::nullopt;
  if (FT_Set_Char_Size(face, across, down, 72, 72) != 0) return std::nullopt;
  // The whole pixels go to the bitmap's corner, the fraction to FreeType.
  const double ix = std::floor(x);
  const double iy = std::floor(y);
  FT_Vector delta{static_cast<FT_Pos>(std::lround((x - ix) * 64.0)), static_cast<FT_Pos>(std::lround(-(y - iy) * 64.0))};
  FT_Set_Transform(face, nullptr, &delta);
  const bool loaded = FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING) == 0 &&
                      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
  FT_Set_Transform(face, nullptr, nullptr);
  if (!loaded || face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return std::nullopt;
  return raster_of(face->glyph->bitmap, ix + face->glyph->bitmap_left, iy - face->glyph->bitmap_top);
}

SampleMask SampleMask::of_box(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  SampleMask mask{left, top, right, bottom, {}};
  if (right > left && bottom > top) mask.cells.assign(static_cast<std::size_t>((right - left) * (bottom - top)), 0.0f);
  return mask;
}

void add_glyph_coverage(SampleMask& mask, const GlyphRaster& glyph) {
  if (glyph.width == 0) return;
  const __int128 x0 = whole(glyph.left);
  const __int128 y0 = whole(glyph.top);
  const __int128 stride = mask.right - mask.left;
  const std::size_t count = std::min(glyph.accumulation.size(), static_cast<std::size_t>(glyph.width) * glyph.height);
  float sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += glyph.accumulation[i];
    // In 128 bits, so a corner saturated at the end of the 64-bit range
    // cannot overflow when a column or row is added.
    const __int128 x = x0 + static_cast<__int128>(i % glyph.width);
    const __int128 y = y0 + static_cast<__int128>(i / glyph.width);
    if (x < mask.left || x >= mask.right || y < mask.top || y >= mask.bottom) continue;
    auto cell = static_cast<std::size_t>((y - mask.top) * stride + (x - mask.left));
    if (cell >= mask.cells.size()) continue;
    mask.cells[cell] = std::min(1.0f, mask.cells[cell] + std::fabs(sum));
  }
}

bool paint_sample(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, const SampleMask& mask,
                  Rgb fill, Rgb ink) {
  if (std::none_of(mask.cells.begin(), mask.cells.end(), [](float a) { return a > 0.0f; })) return false;
  if (mask.left < 0 || mask.top < 0 || mask.right > static_cast<std::int64_t>(width) ||
      mask.bottom > static_cast<std::int64_t>(height) || mask.right <= mask.left || mask.bottom <= mask.top) {
    return false;
  }
  const auto box_width = static_cast<std::size_t>(mask.right - mask.left);
  const auto box_height = static_cast<std::size_t>(mask.bottom - mask.top);
  if (mask.cells.size() != box_width * box_height) return false;
  if (rgba.size() < static_cast<std::size_t>(width) * height * 4) return false;

  auto mix = [](float a, std::uint8_t ink_part, std::uint8_t fill_part) {
    // std::round takes halves away from zero.
    float value = std::round(a * static_cast<float>(ink_part) + (1.0f - a) * static_cast<float>(fill_part));
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
  };
  for (std::size_t row = 0; row < box_height; ++row) {
    for (std::size_t column = 0; column < box_width; ++column) {
      float a = mask.cells[row * box_width + column];
      // Soften the edges of the strokes so thin text stays readable.
      a = 1.0f - std::pow(1.0f - a, 1.5f);
      a = std::clamp(a, 0.0f, 1.0f);
      std::size_t at = ((static_cast<std::size_t>(mask.top) + row) * width + static_cast<std::size_t>(mask.left) + column) * 4;
      rgba[at] = mix(a, ink.red, fill.red);
      rgba[at + 1] = mix(a, ink.green, fill.green);
      rgba[at + 2] = mix(a, ink.blue, fill.blue);
      rgba[at + 3] = 255;
    }
  }
  return true;
}

}  // namespace recorder::tables

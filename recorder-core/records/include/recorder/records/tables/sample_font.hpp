#pragma once

// The face sample values are drawn with, the glyph rasteriser over it, and
// the painter's mask: glyph coverage added into it and the mask put onto the
// picture as fill and ink.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace recorder::tables {

// The embedded face's bytes, known to parse as face 0. Shared by every
// drawing; each drawing opens its own face over them, since a parsed face
// holds the glyph slot it renders into and cannot serve two threads at once.
struct SampleFont {
  std::string_view bytes;
};
std::optional<SampleFont> parse_sample_font(std::string_view bytes);
// Made once, on first use; none, for good, when the bytes do not parse.
const std::optional<SampleFont>& sample_font();

// One rendered glyph as the mask takes it: entry i is the coverage at flat
// index i (row by row, `width` to a row) minus the coverage at i − 1, so a
// running sum gives the coverage back. `left` and `top` are its corner in
// picture pixels.
struct GlyphRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double left = 0;
  double top = 0;
  std::vector<float> accumulation;
};

// One drawing's own face, at a pixel size.
class GlyphRasteriser {
 public:
  static std::unique_ptr<GlyphRasteriser> open(const SampleFont& font, double pixel_size);
  ~GlyphRasteriser();
  GlyphRasteriser(const GlyphRasteriser&) = delete;
  GlyphRasteriser& operator=(const GlyphRasteriser&) = delete;

  // The glyph of a character with its origin on the baseline at (x, y);
  // none when the face cannot render it. `advance` is set to the pen's move.
  std::optional<GlyphRaster> render(char32_t character, double x, double y, double* advance = nullptr);

  // What laying out text in font units needs, read without scaling.
  struct FaceFacts {
    double units_per_em = 0;
    double ascender = 0;
    double descender = 0;
  };
  struct GlyphFacts {
    double advance = 0;
    bool has_outline = false;  // white space has none
    double x_min = 0;
    double y_min = 0;
    double x_max = 0;
    double y_max = 0;
  };
  FaceFacts face_facts() const;
  // 0 when the face has no glyph for the character.
  std::uint32_t glyph_index(char32_t character) const;
  std::optional<GlyphFacts> glyph_facts(std::uint32_t index);
  // The kerning of a pair in font units; 0 when the face has no table.
  double kerning(std::uint32_t left, std::uint32_t right) const;
  // A glyph drawn with its origin at a fractional point (x, y), at
  // separate pixels per font unit across and down.
  std::optional<GlyphRaster> render_scaled(std::uint32_t index, double x, double y, double x_scale, double y_scale);

  struct Handles;

 private:
  explicit GlyphRasteriser(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

// A sample's mask: one float per pixel of its box, 0 at the start.
struct SampleMask {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  std::vector<float> cells;  // (right − left) to a row

  static SampleMask of_box(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
};

// Adds a glyph's coverage into the mask; pixels outside the box are dropped
// and a cell never passes 1.
void add_glyph_coverage(SampleMask& mask, const GlyphRaster& glyph);

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// Covers the box with the fill colour and the text in the ink colour.
// Nothing is painted when no cell is above 0, when the box is not wholly
// inside the picture, or when the mask does not hold one cell per pixel.
// The picture is RGBA, `width` × 4 bytes to a row. Answers whether it painted.
bool paint_sample(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, const SampleMask& mask,
                  Rgb fill, Rgb ink);

}  // namespace recorder::tables

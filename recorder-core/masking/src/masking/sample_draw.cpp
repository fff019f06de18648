#include "masking/sample_draw.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>

#include "masking/frame_marks.hpp"
#include "masking/frame_text.hpp"
#include "recorder/records/tables/sample_table.hpp"

namespace recorder::masking::frame {

namespace {

Colour pixel(FramePixels f, std::uint64_t x, std::uint64_t y) {
  const std::size_t at = static_cast<std::size_t>((y * f.width + x) * 4);
  return Colour{static_cast<double>(f.rgba[at]), static_cast<double>(f.rgba[at + 1]),
                static_cast<double>(f.rgba[at + 2])};
}

double distance(Colour a, Colour b) {
  return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
}

struct Mean {
  double r = 0, g = 0, b = 0;
  std::uint64_t n = 0;
  void add(Colour c) {
    r += c.r;
    g += c.g;
    b += c.b;
    ++n;
  }
  Colour colour() const { return n ? Colour{r / n, g / n, b / n} : Colour{}; }
};

std::uint32_t bucket_of(Colour c) {
  auto channel = [](double v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; };
  return ((channel(c.r) >> 4) << 8) | ((channel(c.g) >> 4) << 4) | (channel(c.b) >> 4);
}

tables::Rgb bytes_of(Colour c) {
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); };
  return tables::Rgb{byte(c.r), byte(c.g), byte(c.b)};
}

}  // namespace

std::optional<Colour> estimate_background_colour(FramePixels f, PixelRect box) {
  const std::uint64_t r0 = box.top >= 3 ? box.top - 3 : 0;
  const std::uint64_t r1 = std::min<std::uint64_t>(std::uint64_t{box.bottom} + 3, f.height);
  const std::uint64_t c0 = box.left >= 3 ? box.left - 3 : 0;
  const std::uint64_t c1 = std::min<std::uint64_t>(std::uint64_t{box.right} + 3, f.width);
  const std::uint64_t in_r0 = box.top >= 1 ? box.top - 1 : 0;
  const std::uint64_t in_c0 = box.left >= 1 ? box.left - 1 : 0;
  const std::uint64_t in_r1 = std::uint64_t{box.bottom} + 1;
  const std::uint64_t in_c1 = std::uint64_t{box.right} + 1;
  std::vector<Colour> ring;
  for (std::uint64_t y = r0; y < r1; ++y) {
    for (std::uint64_t x = c0; x < c1; ++x) {
      if (y >= in_r0 && y < in_r1 && x >= in_c0 && x < in_c1) continue;
      ring.push_back(pixel(f, x, y));
    }
  }
  if (ring.empty()) return std::nullopt;
  std::vector<std::uint32_t> counts(4096, 0);
  for (const Colour& c : ring) ++counts[bucket_of(c)];
  std::uint32_t mode = 0;
  for (std::uint32_t k = 0; k < 4096; ++k) {
    if (counts[k] >= counts[mode]) mode = k;
  }
  Mean in_mode;
  for (const Colour& c : ring) {
    if (bucket_of(c) == mode) in_mode.add(c);
  }
  const Colour m = in_mode.colour();
  Mean ground;
  for (const Colour& c : ring) {
    if (std::abs(c.r - m.r) <= 16 && std::abs(c.g - m.g) <= 16 && std::abs(c.b - m.b) <= 16) ground.add(c);
  }
  if (ground.n * 2 < ring.size()) return std::nullopt;
  return ground.colour();
}

std::optional<Colour> estimate_ink_colour(FramePixels f, PixelRect box, Colour background) {
  double largest = 0;
  for (std::uint64_t y = box.top; y < box.bottom; ++y) {
    for (std::uint64_t x = box.left; x < box.right; ++x) largest = std::max(largest, distance(pixel(f, x, y), background));
  }
  if (largest < 48) return std::nullopt;
  Mean ink;
  for (std::uint64_t y = box.top; y < box.bottom; ++y) {
    for (std::uint64_t x = box.left; x < box.right; ++x) {
      const Colour c = pixel(f, x, y);
      if (distance(c, background) >= 0.8 * largest) ink.add(c);
    }
  }
  return ink.colour();
}

std::optional<LineGeometry> measure_text_line(FramePixels f, PixelRect box, PixelRect mark, Colour background,
                                              Colour ink) {
  const double threshold = 0.5 * distance(ink, background);
  auto is_ink = [&](std::uint64_t x, std::uint64_t y) { return distance(pixel(f, x, y), background) >= threshold; };
  const std::int64_t h = std::int64_t{box.bottom} - box.top;
  const std::int64_t e = (h + 3) / 4;
  const std::int64_t first = std::max<std::int64_t>(std::int64_t{box.top} - e, mark.top);
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{box.bottom} + e, mark.bottom);
  if (first >= end) return std::nullopt;
  const double box_width = static_cast<double>(box.right) - box.left;
  std::vector<std::uint64_t> count(static_cast<std::size_t>(end - first), 0);
  for (std::int64_t y = first; y < end; ++y) {
    std::uint64_t n = 0;
    for (std::uint64_t x = box.left; x < box.right; ++x) n += is_ink(x, static_cast<std::uint64_t>(y)) ? 1 : 0;
    count[static_cast<std::size_t>(y - first)] = static_cast<double>(n) >= 0.7 * box_width ? 0 : n;
  }
  auto count_at = [&](std::int64_t y) { return count[static_cast<std::size_t>(y - first)]; };
  const std::int64_t middle = std::clamp<std::int64_t>((std::int64_t{box.top} + box.bottom) / 2, first, end - 1);
  std::optional<std::int64_t> seed;
  for (std::int64_t d = 0; d < end - first && !seed; ++d) {
    if (middle - d >= first && count_at(middle - d) > 0) {
      seed = middle - d;
    } else if (middle + d < end && count_at(middle + d) > 0) {
      seed = middle + d;
    }
  }
  if (!seed) return std::nullopt;
  const std::int64_t gap = std::max<std::int64_t>(h / 6, 2);
  std::int64_t top = *seed;
  for (std::int64_t y = *seed - 1, zeros = 0; y >= first; --y) {
    if (count_at(y) > 0) {
      top = y;
      zeros = 0;
    } else if (++zeros > gap) {
      break;
    }
  }
  std::int64_t last = *seed;
  for (std::int64_t y = *seed + 1, zeros = 0; y < end; ++y) {
    if (count_at(y) > 0) {
      last = y;
      zeros = 0;
    } else if (++zeros > gap) {
      break;
    }
  }
  std::uint64_t largest = 0;
  for (std::int64_t y = top; y <= last; ++y) largest = std::max(largest, count_at(y));
  std::int64_t base_row = top;
  for (std::int64_t y = top; y <= last; ++y) {
    if (static_cast<double>(count_at(y)) >= 0.3 * static_cast<double>(largest)) base_row = y;
  }
  LineGeometry g;
  g.top = static_cast<std::uint32_t>(top);
  g.bottom = static_cast<std::uint32_t>(last + 1);
  g.baseline = static_cast<std::uint32_t>(base_row + 1);
  auto column_inked = [&](std::uint64_t x, std::uint64_t r0, std::uint64_t r1) {
    for (std::uint64_t y = r0; y < r1; ++y) {
      if (is_ink(x, y)) return true;
    }
    return false;
  };
  auto first_from_left = [&](std::uint64_t r0, std::uint64_t r1) -> std::optional<std::uint32_t> {
    for (std::uint64_t x = box.left; x < box.right; ++x) {
      if (column_inked(x, r0, r1)) return static_cast<std::uint32_t>(x);
    }
    return std::nullopt;
  };
  const auto body_left = first_from_left(g.top, g.baseline);
  const auto ink_left = first_from_left(g.top, g.bottom);
  std::optional<std::uint32_t> ink_right;
  for (std::uint64_t x = box.right; x > box.left && !ink_right; --x) {
    if (column_inked(x - 1, g.top, g.bottom)) ink_right = static_cast<std::uint32_t>(x);
  }
  if (!body_left || !ink_left || !ink_right) return std::nullopt;
  g.body_left = *body_left;
  g.ink_left = *ink_left;
  g.ink_right = *ink_right;
  return g;
}

LineNeighbours find_line_neighbours(FramePixels f, const LineGeometry& line, Colour background, Colour ink) {
  const double d = distance(ink, background);
  auto reach_of = [&](std::uint64_t x, double share) {
    for (std::uint64_t y = line.top; y < line.bottom; ++y) {
      if (distance(pixel(f, x, y), background) >= share * d) return true;
    }
    return false;
  };
  auto faint = [&](std::uint64_t x) { return reach_of(x, 0.15); };
  auto strong = [&](std::uint64_t x) { return reach_of(x, 0.5); };
  std::uint64_t left = line.ink_left;
  for (int i = 0; i < 2 && left > 0 && faint(left - 1) && !strong(left - 1); ++i) --left;
  std::uint64_t right = line.ink_right;
  for (int i = 0; i < 2 && right < f.width && faint(right) && !strong(right); ++i) ++right;
  const std::uint64_t reach = 4 * std::max<std::int64_t>(std::int64_t{line.baseline} - line.top, 1);
  LineNeighbours out;
  const std::uint64_t lowest = left > reach ? left - reach : 0;
  for (std::uint64_t x = left; x > lowest; --x) {
    if (faint(x - 1)) {
      out.left_limit = static_cast<std::uint32_t>(x);
      break;
    }
  }
  const std::uint64_t highest = std::min<std::uint64_t>(right + reach, f.width);
  for (std::uint64_t x = right; x < highest; ++x) {
    if (faint(x)) {
      out.right_limit = static_cast<std::uint32_t>(x);
      break;
    }
  }
  return out;
}

namespace {


bool on_one_line(const Box& a, const Box& b) {
  return std::min(bottom_of(a), bottom_of(b)) - std::max(a.y, b.y) >= 0.5 * std::min(a.height, b.height);
}
bool side_by_side_overlap(const Box& a, const Box& b) {
  return std::min(right_of(a), right_of(b)) - std::max(a.x, b.x) >= 0.5 * std::min(a.width, b.width);
}

std::optional<PixelRect> pixel_rect(const Box& b, FramePixels f, PixelRect clip) {
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height) ||
      !(b.width > 0) || !(b.height > 0)) {
    return std::nullopt;
  }
  auto low = [](double v) { return v > 0 ? std::min(v, 4294967295.0) : 0.0; };
  PixelRect r;
  r.left = static_cast<std::uint32_t>(std::max<double>(low(std::floor(b.x)), clip.left));
  r.top = static_cast<std::uint32_t>(std::max<double>(low(std::floor(b.y)), clip.top));
  r.right = static_cast<std::uint32_t>(std::min({low(std::ceil(right_of(b))), static_cast<double>(f.width),
                                                 static_cast<double>(clip.right)}));
  r.bottom = static_cast<std::uint32_t>(std::min({low(std::ceil(bottom_of(b))), static_cast<double>(f.height),
                                                  static_cast<double>(clip.bottom)}));
  if (r.left >= r.right || r.top >= r.bottom) return std::nullopt;
  return r;
}

struct PlacedGlyph {
  std::uint32_t index = 0;
  double x = 0;
  double y = 0;
  double x_scale = 0;
  double y_scale = 0;
};

// Steps after the kind check; none when the mark gets no sample.
std::optional<DrawnSample> draw_checked(FramePixels f, const MarkBox& mark, SampleKind sample_kind, SampleMap& map,
                                        double scale) {
  const std::optional<tables::SampleFont>& font = tables::sample_font();
  if (!font) return std::nullopt;
  if (f.rgba.size() / 4 < std::uint64_t{f.width} * f.height) return std::nullopt;
  const PixelRect clipped{mark.left, mark.top,
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{mark.left} + mark.width, f.width)),
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{mark.top} + mark.height, f.height))};
  if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return std::nullopt;

  std::vector<const SamplePiece*> pieces;
  for (const SamplePiece& p : mark.pieces) {
    if (p.has_box) pieces.push_back(&p);
  }
  if (pieces.empty()) return std::nullopt;
  for (const SamplePiece* p : pieces) {
    if (!on_one_line(p->box, pieces.front()->box)) return std::nullopt;
  }
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const SamplePiece* a, const SamplePiece* b) { return std::strong_order(a->box.x, b->box.x) < 0; });
  std::vector<std::vector<const SamplePiece*>> groups;
  for (const SamplePiece* p : pieces) {
    const bool joins = !groups.empty() && std::any_of(groups.back().begin(), groups.back().end(), [&](const SamplePiece* q) {
      return on_one_line(p->box, q->box) && side_by_side_overlap(p->box, q->box);
    });
    if (joins) {
      groups.back().push_back(p);
    } else {
      groups.push_back({p});
    }
  }
  std::vector<const SamplePiece*> kept;
  for (const auto& g : groups) {
    const SamplePiece* best = g.front();
    for (const SamplePiece* p : g) {
      if (scalar_count(p->text) > scalar_count(best->text)) best = p;
    }
    kept.push_back(best);
  }
  std::vector<PixelRect> rects;
  PixelRect all{f.width, f.height, 0, 0};
  for (const SamplePiece* p : kept) {
    auto r = pixel_rect(p->box, f, clipped);
    if (!r) return std::nullopt;
    rects.push_back(*r);
    all = PixelRect{std::min(all.left, r->left), std::min(all.top, r->top), std::max(all.right, r->right),
                    std::max(all.bottom, r->bottom)};
  }
  const auto background = estimate_background_colour(f, all);
  if (!background) return std::nullopt;
  const auto ink = estimate_ink_colour(f, all, *background);
  if (!ink) return std::nullopt;
  std::vector<LineGeometry> lines;
  std::vector<LineNeighbours> neighbours;
  for (const PixelRect& r : rects) {
    auto line = measure_text_line(f, r, clipped, *background, *ink);
    if (!line) return std::nullopt;
    lines.push_back(*line);
  }
  for (const LineGeometry& l : lines) neighbours.push_back(find_line_neighbours(f, l, *background, *ink));

  const double top_limit = static_cast<double>(mark.top) + 1;
  const double bottom_limit = static_cast<double>(clipped.bottom) - 1;
  const double available_height = bottom_limit - top_limit;
  auto raster = tables::GlyphRasteriser::open(*font, 16);
  if (!raster) return std::nullopt;

  std::vector<PlacedGlyph> placed;
  for (std::size_t v = 0; v < kept.size(); ++v) {
    const LineGeometry& line = lines[v];
    const std::uint32_t number = number_sample_value(map, sample_kind, kept[v]->text);
    const std::optional<std::string> made = make_sample_value(mark.kind, kept[v]->text, number);
    if (!made) return std::nullopt;
    double tallest = 0;
    for (char32_t c : scalars_of(kept[v]->text)) {
      const std::uint32_t index = raster->glyph_index(c);
      if (index == 0) continue;
      const auto facts = raster->glyph_facts(index);
      if (facts && facts->has_outline) tallest = std::max(tallest, facts->y_max);
    }
    if (!(tallest > 0)) return std::nullopt;
    const double per_unit = (static_cast<double>(line.baseline) - line.top) / tallest;
    double space = 0;
    if (const std::uint32_t space_index = raster->glyph_index(U' '); space_index != 0) {
      if (auto facts = raster->glyph_facts(space_index)) space = facts->advance * per_unit;
    }
    const double extra = neighbours[v].right_limit
                             ? std::clamp(static_cast<double>(*neighbours[v].right_limit) - line.ink_right - space, 0.0, space)
                             : space;
    const double available_width = static_cast<double>(line.ink_right) + extra - line.body_left;

    struct Laid {
      std::uint32_t index;
      double pen;
    };
    std::vector<Laid> laid;
    double pen = 0;
    double ink_left = 0, ink_right = 0, ink_top = 0, ink_bottom = 0;
    bool any_outline = false;
    std::uint32_t previous = 0;
    for (char32_t c : scalars_of(*made)) {
      const std::uint32_t index = raster->glyph_index(c);
      if (index == 0) return std::nullopt;
      const auto facts = raster->glyph_facts(index);
      if (!facts) return std::nullopt;
      if (!laid.empty()) pen += raster->kerning(previous, index);
      laid.push_back(Laid{index, pen});
      if (facts->has_outline) {
        ink_left = any_outline ? std::min(ink_left, facts->x_min + pen) : facts->x_min + pen;
        ink_right = any_outline ? std::max(ink_right, facts->x_max + pen) : facts->x_max + pen;
        ink_top = any_outline ? std::max(ink_top, facts->y_max) : facts->y_max;
        ink_bottom = any_outline ? std::min(ink_bottom, facts->y_min) : facts->y_min;
        any_outline = true;
      }
      pen += facts->advance;
      previous = index;
    }
    if (!any_outline || ink_right <= ink_left || ink_top <= ink_bottom) return std::nullopt;
    const double s0 = std::min(per_unit, available_height / (ink_top - ink_bottom));
    const double squeeze = std::clamp(available_width / (s0 * (ink_right - ink_left)), 0.88, 1.0);
    const double s = std::min(s0, available_width / ((ink_right - ink_left) * squeeze));
    if (!std::isfinite(squeeze) || !std::isfinite(s) || (ink_top - ink_bottom) * s < 5 || s < 0.55 * per_unit) {
      return std::nullopt;
    }
    double baseline = line.baseline;
    if (baseline - ink_top * s < top_limit) baseline += top_limit - (baseline - ink_top * s);
    if (baseline - ink_bottom * s > bottom_limit) baseline -= (baseline - ink_bottom * s) - bottom_limit;
    const double origin = static_cast<double>(line.body_left) - ink_left * squeeze * s;
    for (const Laid& g : laid) placed.push_back(PlacedGlyph{g.index, origin + g.pen * squeeze * s, baseline, squeeze * s, s});
  }

  std::vector<tables::GlyphRaster> rasters;
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  for (const PlacedGlyph& g : placed) {
    auto r = raster->render_scaled(g.index, g.x, g.y, g.x_scale, g.y_scale);
    if (!r || r->width == 0 || r->height == 0) continue;
    const std::int64_t l = std::max<std::int64_t>(static_cast<std::int64_t>(r->left), 0);
    const std::int64_t t = std::max<std::int64_t>(static_cast<std::int64_t>(r->top), 0);
    const std::int64_t rr = std::max<std::int64_t>(static_cast<std::int64_t>(r->left) + r->width, 0);
    const std::int64_t bb = std::max<std::int64_t>(static_cast<std::int64_t>(r->top) + r->height, 0);
    if (rasters.empty()) {
      left = l, top = t, right = rr, bottom = bb;
    } else {
      left = std::min(left, l), top = std::min(top, t), right = std::max(right, rr), bottom = std::max(bottom, bb);
    }
    rasters.push_back(std::move(*r));
  }
  if (rasters.empty()) return std::nullopt;
  const std::int64_t fw = f.width;
  const std::int64_t fh = f.height;
  left = std::max<std::int64_t>(left - 1, 0);
  top = std::max<std::int64_t>(top - 1, 0);
  right = std::min<std::int64_t>(right + 1, fw);
  bottom = std::min<std::int64_t>(bottom + 1, fh);
  if (right <= left || bottom <= top) return std::nullopt;

  const std::int64_t pad =
      std::isfinite(scale) && scale > 0 ? std::max<std::int64_t>(static_cast<std::int64_t>(std::round(1.5 * std::min(scale, 1e6))), 1) : 2;
  std::int64_t wl = std::max<std::int64_t>(left - pad, 0);
  const std::int64_t wt = std::max<std::int64_t>(top - pad, 0);
  std::int64_t wr = std::min<std::int64_t>(right + pad, fw);
  const std::int64_t wb = std::min<std::int64_t>(bottom + pad, fh);
  if (neighbours.front().left_limit) wl = std::max<std::int64_t>(wl, std::min<std::int64_t>(*neighbours.front().left_limit, mark.left));
  if (neighbours.back().right_limit) wr = std::min<std::int64_t>(wr, std::max<std::int64_t>(*neighbours.back().right_limit, clipped.right));
  const std::int64_t ul = std::min<std::int64_t>(wl, clipped.left);
  const std::int64_t ut = std::min<std::int64_t>(wt, clipped.top);
  const std::int64_t ur = std::max<std::int64_t>(wr, clipped.right);
  const std::int64_t ub = std::max<std::int64_t>(wb, clipped.bottom);

  tables::SampleMask coverage = tables::SampleMask::of_box(left, top, right, bottom);
  for (const tables::GlyphRaster& r : rasters) tables::add_glyph_coverage(coverage, r);
  if (std::none_of(coverage.cells.begin(), coverage.cells.end(), [](float a) { return a > 0; })) return std::nullopt;

  DrawnSample out;
  out.patch = SamplePatch{std::move(coverage), bytes_of(*background), bytes_of(*ink)};
  out.left = static_cast<std::uint32_t>(ul);
  out.top = static_cast<std::uint32_t>(ut);
  out.width = static_cast<std::uint32_t>(ur - ul);
  out.height = static_cast<std::uint32_t>(ub - ut);
  out.kind = mark.kind;
  return out;
}

}  // namespace

std::optional<DrawnSample> draw_sample_value(FramePixels frame, const MarkBox& mark, SampleMap& map, double scale) {
  const auto& kinds = tables::sample_table().kinds;
  if (kinds.empty() || std::find(kinds.begin(), kinds.end(), mark.kind) == kinds.end()) return std::nullopt;
  const std::optional<SampleKind> sample_kind = sample_kind_of(mark.kind);
  if (!sample_kind) return std::nullopt;
  const std::uint32_t before = sample_count(map, *sample_kind);
  std::optional<DrawnSample> drawn = draw_checked(frame, mark, *sample_kind, map, scale);
  // A mark that gets no sample gives no number away.
  if (!drawn) withdraw_sample_numbers(map, *sample_kind, before);
  return drawn;
}

std::vector<SamplePatch> draw_marks_samples(FramePixels frame, std::vector<MarkBox>& marks, SampleMap& map,
                                            double scale) {
  std::vector<SamplePatch> patches;
  for (MarkBox& mark : marks) {
    std::optional<DrawnSample> drawn = draw_sample_value(frame, mark, map, scale);
    if (!drawn) continue;
    mark.left = drawn->left;
    mark.top = drawn->top;
    mark.width = drawn->width;
    mark.height = drawn->height;
    mark.kind = drawn->kind;
    patches.push_back(std::move(drawn->patch));
  }
  return patches;
}

void paint_sample_patches(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          std::span<const SamplePatch> patches) {
  // The painter refuses a patch that does not lie wholly inside the frame.
  for (const SamplePatch& p : patches) tables::paint_sample(rgba, width, height, p.coverage, p.background, p.ink);
}

}  // namespace recorder::masking::frame

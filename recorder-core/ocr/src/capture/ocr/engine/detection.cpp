#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "capture/ocr/engine/engine.hpp"
#include "recorder/ocr/capture/ocr/steps.hpp"

namespace recorder::capture::ocr {

std::vector<Box> plan_tiles(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {};
  const std::uint64_t W = width;
  const std::uint64_t H = height;
  auto ceil_div = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
  std::uint64_t best_area = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t c = 0, r = 0, tw = 0, th = 0;
  for (std::uint64_t cc = 1; cc <= 32; ++cc) {
    for (std::uint64_t rr = 1; rr <= 32; ++rr) {
      std::uint64_t w = std::min(W, ceil_div(W + 360 * (cc - 1), cc));
      std::uint64_t h = std::min(H, ceil_div(H + 80 * (rr - 1), rr));
      if (!((cc == 1 || w >= 721) && (rr == 1 || h >= 161) && w * h <= 1'638'400)) continue;
      std::uint64_t area = cc * rr * w * h;
      if (area < best_area) {
        best_area = area;
        c = cc, r = rr, tw = w, th = h;
      }
    }
  }
  if (c == 0) {
    c = r = 32;
    tw = std::min(W, (W + 11191) / 32);
    if (tw < 721) tw = W;
    th = std::min(H, (H + 2511) / 32);
    if (th < 161) th = H;
  }
  // std::round rounds half away from zero.
  auto place = [](std::uint64_t i, std::uint64_t span, std::uint64_t n) {
    if (n == 1) return 0.0;
    return std::round(static_cast<double>(i) * static_cast<double>(span) / static_cast<double>(n - 1));
  };
  std::vector<Box> tiles;
  tiles.reserve(c * r);
  for (std::uint64_t j = 0; j < r; ++j) {
    for (std::uint64_t i = 0; i < c; ++i) {
      tiles.push_back({place(i, W - tw, c), place(j, H - th, r), static_cast<double>(tw), static_cast<double>(th)});
    }
  }
  return tiles;
}

}  // namespace recorder::capture::ocr

namespace recorder::capture::ocr::engine {
namespace {

constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};

// A float's place in IEEE 754 total order, for sorting.
bool before_in_total_order(double a, double b) { return std::strong_order(a, b) < 0; }

std::size_t to_index(double v) {
  if (!(v > 0)) return 0;  // negative and NaN
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

}  // namespace

std::vector<float> fill_det_input(const TileView& tile, std::size_t W, std::size_t H) {
  float table[3][256];
  for (int p = 0; p < 3; ++p) {
    for (int v = 0; v < 256; ++v) table[p][v] = (static_cast<float>(v) / 255.0f - kMean[p]) / kStd[p];
  }
  std::vector<float> out(3 * H * W);
  const std::size_t plane = H * W;
  for (std::size_t y = 0; y < H; ++y) {
    const std::size_t row = tile.y0 + std::min(y, tile.h - 1);
    for (std::size_t x = 0; x < W; ++x) {
      const std::size_t column = tile.x0 + std::min(x, tile.w - 1);
      const std::uint8_t* px = tile.pixels.data() + 4 * (row * tile.stride + column);
      const std::size_t at = y * W + x;
      out[at] = table[0][px[2]];
      out[plane + at] = table[1][px[1]];
      out[2 * plane + at] = table[2][px[0]];
    }
  }
  return out;
}

std::vector<TextBox> tile_components(std::span<const float> map, std::size_t stride, std::size_t w, std::size_t h) {
  std::vector<TextBox> boxes;
  std::vector<std::uint8_t> seen(w * h, 0);
  std::vector<std::size_t> stack;
  auto text = [&](std::size_t x, std::size_t y) { return map[y * stride + x] > 0.3f; };
  for (std::size_t y0 = 0; y0 < h; ++y0) {
    for (std::size_t x0 = 0; x0 < w; ++x0) {
      if (seen[y0 * w + x0] || !text(x0, y0)) continue;
      std::size_t min_x = x0, max_x = x0, min_y = y0, max_y = y0;
      seen[y0 * w + x0] = 1;
      stack.assign(1, y0 * w + x0);
      while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        const std::size_t x = at % w, y = at / w;
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        auto visit = [&](std::size_t nx, std::size_t ny) {
          if (!seen[ny * w + nx] && text(nx, ny)) {
            seen[ny * w + nx] = 1;
            stack.push_back(ny * w + nx);
          }
        };
        if (x > 0) visit(x - 1, y);
        if (x + 1 < w) visit(x + 1, y);
        if (y > 0) visit(x, y - 1);
        if (y + 1 < h) visit(x, y + 1);
      }
      const std::size_t bw = max_x - min_x + 1, bh = max_y - min_y + 1;
      if (std::min(bw, bh) < 3) continue;
      const float sum = box_probability_sum(map.first(h * stride), stride, MapBox{min_y, max_y, min_x, max_x});
      if (sum / static_cast<float>(bw * bh) < 0.5f) continue;
      const double d = static_cast<double>(bw * bh) * 1.5 / (2.0 * static_cast<double>(bw + bh));
      const double x = std::max(static_cast<double>(min_x) - d, 0.0);
      const double yy = std::max(static_cast<double>(min_y) - d, 0.0);
      const double right = std::min(static_cast<double>(max_x + 1) + d, static_cast<double>(w));
      const double bottom = std::min(static_cast<double>(max_y + 1) + d, static_cast<double>(h));
      const double ew = right - x, eh = bottom - yy;
      if (std::min(ew, eh) < 5) continue;
      boxes.push_back(TextBox{0, static_cast<double>(min_x), static_cast<double>(min_y), static_cast<double>(bw),
                              static_cast<double>(bh), x, yy, ew, eh, false});
    }
  }
  return boxes;
}

std::vector<LineGroup> group_lines(std::span<const std::vector<TextBox>> per_tile, std::span<const Box> tiles,
                                   std::uint32_t frame_width, std::uint32_t frame_height) {
  // Placed in the frame, with the cut flags.
  std::vector<TextBox> all;
  const Box frame{0, 0, static_cast<double>(frame_width), static_cast<double>(frame_height)};
  for (std::size_t t = 0; t < per_tile.size(); ++t) {
    std::vector<RegionBox> region;
    region.reserve(per_tile[t].size());
    for (const TextBox& b : per_tile[t]) region.push_back({{b.left, b.top, b.width, b.height}, {b.x, b.y, b.w, b.h}});
    auto placed = place_region_boxes(region, tiles[t], frame, static_cast<std::uint32_t>(t));
    for (const PlacedBox& p : placed) {
      all.push_back(TextBox{t, p.box.x, p.box.y, p.box.width, p.box.height, p.edges.x, p.edges.y, p.edges.width,
                            p.edges.height, p.cut});
    }
  }
  // Copies found by two tiles: decided over the whole list first.
  std::vector<DetectedBox> detected;
  detected.reserve(all.size());
  for (const TextBox& b : all) {
    detected.push_back({static_cast<std::uint32_t>(b.tile), {b.left, b.top, b.width, b.height},
                        {b.x, b.y, b.w, b.h}, static_cast<std::uint8_t>(b.cut ? 1 : 0)});
  }
  const std::vector<bool> stays = boxes_not_nested(detected);

  std::vector<LineGroup> lines;
  for (std::size_t t = 0; t < tiles.size(); ++t) {
    std::vector<TextBox> kept;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (stays[i] && all[i].tile == t) kept.push_back(all[i]);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TextBox& a, const TextBox& b) { return before_in_total_order(a.x, b.x); });
    const std::size_t first_line = lines.size();
    for (const TextBox& b : kept) {
      bool joined = false;
      for (std::size_t l = first_line; l < lines.size() && !joined; ++l) {
        const TextBox& last = lines[l].boxes.back();
        const double overlap = std::min(last.y + last.h, b.y + b.h) - std::max(b.y, last.y);
        const double m = std::min(last.h, b.h);
        if (overlap >= 0.5 * m && b.x - (last.x + last.w) <= m) {
          lines[l].boxes.push_back(b);
          joined = true;
        }
      }
      if (!joined) lines.push_back(LineGroup{tiles[t], {b}, {}});
    }
  }
  for (LineGroup& line : lines) {
    double left = line.boxes[0].x, top = line.boxes[0].y, right = left + line.boxes[0].w,
           bottom = top + line.boxes[0].h;
    for (const TextBox& b : line.boxes) {
      left = std::min(left, b.x), top = std::min(top, b.y);
      right = std::max(right, b.x + b.w), bottom = std::max(bottom, b.y + b.h);
    }
    line.crop = Box{left, top, right - left, bottom - top};
  }
  return lines;
}

std::vector<DetectorWindow> detector_windows(std::size_t side, std::size_t window, std::size_t margin) {
  if (side == 0) return {};
  if (side <= window) return {{0, (side + 31) / 32 * 32, 0, side}};
  // As few windows as leave each overlap at least twice the margin, spread
  // evenly from one end of the side to the other.
  const std::size_t step = window - 2 * margin;
  const std::size_t n = (side - window + step - 1) / step + 1;
  std::vector<DetectorWindow> windows(n);
  for (std::size_t k = 0; k < n; ++k) {
    windows[k].start = k * (side - window) / (n - 1);
    windows[k].size = window;
  }
  // Each place goes to the window whose middle is nearest: the parts meet
  // in the middle of each overlap.
  windows.front().keep_from = 0;
  for (std::size_t k = 1; k < n; ++k) {
    const std::size_t meet = (windows[k].start + windows[k - 1].start + window) / 2;
    windows[k - 1].keep_to = meet;
    windows[k].keep_from = meet;
  }
  windows.back().keep_to = side;
  return windows;
}

// ------------------------------------------------------------ changed places

namespace {

// Rows and columns of context the detector needs round a place to see it as
// it would in the whole tile.
constexpr std::size_t kContext = kDetectorWindowMargin;

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  h ^= word;
  h *= 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 29);
}

}  // namespace

FrameBlocks frame_blocks(const FrameView& frame) {
  FrameBlocks out;
  out.width = frame.width, out.height = frame.height;
  out.across = (std::size_t{frame.width} + kBlock - 1) / kBlock;
  out.blocks.resize(std::size_t{frame.height} * out.across);
  out.rows.resize(frame.height);
  const std::size_t stride = std::size_t{frame.width} * 4;
  for (std::size_t y = 0; y < frame.height; ++y) {
    const std::uint8_t* row = frame.pixels.data() + y * stride;
    std::uint64_t whole = 0x243f6a8885a308d3ULL;
    for (std::size_t b = 0; b < out.across; ++b) {
      const std::size_t to = std::min(stride, (b + 1) * kBlock * 4);
      std::uint64_t h = 0x13198a2e03707344ULL;
      std::size_t at = b * kBlock * 4;
      for (; at + 8 <= to; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + at, 8);
        h = mix(h, word);
      }
      for (; at < to; ++at) h = mix(h, row[at]);
      out.blocks[y * out.across + b] = h;
      whole = mix(whole, h);
    }
    out.rows[y] = whole;
  }
  return out;
}

std::int64_t likely_shift(const FrameBlocks& now, const FrameBlocks& before) {
  if (now.height != before.height || now.width != before.width) return 0;
  // Each changed row votes for every place it stood on the frame before,
  // unless it stood in many: a blank row is everywhere and says nothing of
  // where the page moved.
  std::unordered_map<std::uint64_t, std::vector<std::int64_t>> where;
  for (std::size_t y = 0; y < before.height; ++y) where[before.rows[y]].push_back(static_cast<std::int64_t>(y));
  std::unordered_map<std::int64_t, std::size_t> votes;
  for (std::size_t y = 0; y < now.height; ++y) {
    if (now.rows[y] == before.rows[y]) continue;
    const auto it = where.find(now.rows[y]);
    if (it == where.end() || it->second.size() > kShiftCandidates) continue;
    for (const std::int64_t was : it->second) ++votes[static_cast<std::int64_t>(y) - was];
  }
  std::int64_t best = 0;
  std::size_t most = 0;
  for (const auto& [shift, count] : votes) {
    if (count > most || (count == most && std::abs(shift) < std::abs(best))) best = shift, most = count;
  }
  // A few rows alike by chance are no scroll.
  return most >= kShiftRows ? best : 0;
}

MapSources map_sources(const FrameBlocks& now, const FrameBlocks& before, std::int64_t shift, const Box& tile) {
  MapSources out;
  if (now.width != before.width || now.height != before.height) return out;
  const std::size_t tx = to_index(tile.x), ty = to_index(tile.y), tw = to_index(tile.width), th = to_index(tile.height);
  if (tw == 0 || th == 0 || tx + tw > now.width || ty + th > now.height) return out;
  out.x0 = tx, out.width = tw;
  out.first_block = tx / kBlock;
  out.across = (tx + tw - 1) / kBlock + 1 - out.first_block;
  out.rows = th;
  out.offset.assign(th * out.across, kNoSource);
  // Per offset, per block column: the rows up to each row that differ from
  // the frame before at that offset, so that a neighbourhood is one lookup.
  auto same = [&](std::int64_t offset, std::size_t r, std::size_t b) {
    const std::int64_t from = static_cast<std::int64_t>(ty + r) - offset;
    if (from < 0 || from >= static_cast<std::int64_t>(now.height)) return false;
    const std::size_t column = out.first_block + b;
    return now.blocks[(ty + r) * now.across + column] == before.blocks[static_cast<std::size_t>(from) * now.across + column];
  };
  const std::int64_t offsets[2] = {0, shift};
  const int candidates = shift == 0 ? 1 : 2;
  for (int k = 0; k < candidates; ++k) {
    const std::int64_t offset = offsets[k];
    std::vector<std::uint32_t> differ((th + 1) * out.across, 0);
    for (std::size_t b = 0; b < out.across; ++b) {
      for (std::size_t r = 0; r < th; ++r) {
        differ[(r + 1) * out.across + b] = differ[r * out.across + b] + (same(offset, r, b) ? 0 : 1);
      }
    }
    for (std::size_t r = 0; r < th; ++r) {
      // A moved row's map is taken only where it stood as far inside its
      // tile as it stands now, and far enough for the detector to have seen
      // all it sees round it.
      if (offset != 0) {
        const std::int64_t was = static_cast<std::int64_t>(r) - offset;
        if (was < 0 || was >= static_cast<std::int64_t>(th)) continue;
        const auto inside = [&](std::int64_t row) {
          return row >= static_cast<std::int64_t>(kContext) && row + static_cast<std::int64_t>(kContext) < static_cast<std::int64_t>(th);
        };
        if (!inside(static_cast<std::int64_t>(r)) || !inside(was)) continue;
      }
      const std::size_t from = r >= kContext ? r - kContext : 0, to = std::min(th, r + kContext + 1);
      for (std::size_t b = 0; b < out.across; ++b) {
        if (out.offset[r * out.across + b] != kNoSource) continue;
        bool clear = true;
        for (std::size_t n = b == 0 ? 0 : b - 1; n <= std::min(out.across - 1, b + 1) && clear; ++n) {
          clear = differ[to * out.across + n] == differ[from * out.across + n];
        }
        if (clear) out.offset[r * out.across + b] = offset;
      }
    }
  }
  return out;
}

std::vector<MapPatch> map_patches(const MapSources& sources) {
  std::vector<MapPatch> patches;
  const std::size_t tx = sources.x0, tw = sources.width;
  // Bands of rows that take something anew, each as wide as its widest row.
  std::optional<MapPatch> band;
  for (std::size_t r = 0; r <= sources.rows; ++r) {
    std::size_t left = tw, right = 0;
    for (std::size_t b = 0; r < sources.rows && b < sources.across; ++b) {
      if (sources.offset[r * sources.across + b] != kNoSource) continue;
      const std::size_t from = std::max((sources.first_block + b) * kBlock, tx) - tx;
      const std::size_t to = std::min((sources.first_block + b + 1) * kBlock, tx + tw) - tx;
      left = std::min(left, from), right = std::max(right, to);
    }
    if (left < right) {
      if (!band) band = MapPatch{left, r, right - left, 1};
      const std::size_t l = std::min(band->x, left), rr = std::max(band->x + band->w, right);
      band->x = l, band->w = rr - l, band->h = r + 1 - band->y;
      continue;
    }
    if (band) patches.push_back(*band);
    band.reset();
  }
  return patches;
}

namespace {

bool map_shaped(const Tensor& out, std::size_t W, std::size_t H) {
  return out.shape == std::vector<std::int64_t>{1, 1, static_cast<std::int64_t>(H), static_cast<std::int64_t>(W)} &&
         out.data.size() == W * H;
}

// A share of a tile's map made anew past which the whole tile is run: its
// windows cost less than patches that overlap by their context.
constexpr double kWholeTileShare = 0.6;

}  // namespace

std::optional<OcrEngine::TileMap> OcrEngine::tile_map(const TileView& tile) {
  auto shape_of = [](std::size_t W, std::size_t H) {
    return std::array<std::int64_t, 4>{1, 3, static_cast<std::int64_t>(H), static_cast<std::int64_t>(W)};
  };
  if (on_gpu()) {
    const std::size_t W = (tile.w + 31) / 32 * 32, H = (tile.h + 31) / 32 * 32;
    auto out = gpu::run_ocr_model_on_gpu(gpu_->detector, shape_of(W, H), fill_det_input(tile, W, H));
    if (out) {
      if (!map_shaped(*out, W, H)) return std::nullopt;
      return TileMap{std::move(out->data), W};
    }
    gpu_failed_ = true;  // the tile is done again on the CPU, and so is all later work
  }
  const auto columns = detector_windows(tile.w, kDetectorWindowWidth, kDetectorWindowMargin);
  const auto rows = detector_windows(tile.h, kDetectorWindowHeight, kDetectorWindowMargin);
  if (columns.size() == 1 && rows.size() == 1) {
    const std::size_t W = columns[0].size, H = rows[0].size;
    auto out = detector_->run(shape_of(W, H), fill_det_input(tile, W, H));
    if (!out || !map_shaped(*out, W, H)) return std::nullopt;
    return TileMap{std::move(out->data), W};
  }
  TileMap map{std::vector<float>(tile.w * tile.h), tile.w};
  for (const DetectorWindow& row : rows) {
    for (const DetectorWindow& column : columns) {
      if (giving_way()) return std::nullopt;
      const TileView part{tile.pixels, tile.stride, tile.x0 + column.start, tile.y0 + row.start,
                          std::min(column.size, tile.w - column.start), std::min(row.size, tile.h - row.start)};
      auto out = detector_->run(shape_of(column.size, row.size), fill_det_input(part, column.size, row.size));
      if (!out || !map_shaped(*out, column.size, row.size)) return std::nullopt;
      piece_done();
      for (std::size_t y = row.keep_from; y < row.keep_to; ++y) {
        const float* from = out->data.data() + (y - row.start) * column.size + (column.keep_from - column.start);
        std::copy(from, from + (column.keep_to - column.keep_from), map.data.data() + y * tile.w + column.keep_from);
      }
    }
  }
  return map;
}

std::optional<OcrEngine::TileMap> OcrEngine::changed_map(const TileView& tile, const MapSources& sources,
                                                        std::span<const float> before) {
  const std::vector<MapPatch> patches = map_patches(sources);
  std::size_t anew = 0;
  for (const MapPatch& p : patches) anew += p.w * p.h;
  if (static_cast<double>(anew) > kWholeTileShare * static_cast<double>(tile.w * tile.h)) return tile_map(tile);
  TileMap map{std::vector<float>(tile.w * tile.h, 0.0f), tile.w};
  for (std::size_t r = 0; r < tile.h; ++r) {
    for (std::size_t b = 0; b < sources.across; ++b) {
      const std::int64_t offset = sources.offset[r * sources.across + b];
      if (offset == kNoSource) continue;
      const std::size_t from = std::max((sources.first_block + b) * kBlock, tile.x0) - tile.x0;
      const std::size_t to = std::min((sources.first_block + b + 1) * kBlock, tile.x0 + tile.w) - tile.x0;
      const auto was = static_cast<std::size_t>(static_cast<std::int64_t>(r) - offset);
      std::copy(before.begin() + static_cast<std::ptrdiff_t>(was * tile.w + from),
                before.begin() + static_cast<std::ptrdiff_t>(was * tile.w + to),
                map.data.begin() + static_cast<std::ptrdiff_t>(r * tile.w + from));
    }
  }
  for (const MapPatch& p : patches) {
    if (giving_way()) return std::nullopt;
    // The patch with the context the detector needs round it.
    const std::size_t x = p.x > kContext ? p.x - kContext : 0, y = p.y > kContext ? p.y - kContext : 0;
    const std::size_t right = std::min(tile.w, p.x + p.w + kContext), bottom = std::min(tile.h, p.y + p.h + kContext);
    auto part = tile_map(TileView{tile.pixels, tile.stride, tile.x0 + x, tile.y0 + y, right - x, bottom - y});
    if (!part) return std::nullopt;
    for (std::size_t r = p.y; r < p.y + p.h; ++r) {
      const float* from = part->data.data() + (r - y) * part->stride + (p.x - x);
      std::copy(from, from + p.w, map.data.data() + r * tile.w + p.x);
    }
  }
  return map;
}

DetectedFrame* OcrEngine::frame_before(const FrameView& frame, std::span<const Box> tiles) {
  for (DetectedFrame& d : detected_) {
    if (d.blocks.width == frame.width && d.blocks.height == frame.height &&
        std::equal(d.tiles.begin(), d.tiles.end(), tiles.begin(), tiles.end(), [](const Box& a, const Box& b) {
          return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        })) {
      return &d;
    }
  }
  return nullptr;
}

std::optional<std::vector<LineGroup>> OcrEngine::detect(const FrameView& frame, std::span<const Box> tiles) {
  if (frame.width == 0 || frame.height == 0) return std::nullopt;
  const std::uint64_t area = static_cast<std::uint64_t>(frame.width) * frame.height;
  if (area > std::numeric_limits<std::size_t>::max() / 4 || frame.pixels.size() < area * 4) return std::nullopt;
  {
    std::lock_guard lock(cache_lock_);
    const std::uint64_t now = epoch_();
    if (now != detections_.epoch) {
      detections_.epoch = now;
      detections_.map.clear();
      detected_.clear();
    }
  }
  // On the CPU, what the frame shares with the frame before of its size is
  // not run through the detector again.
  const bool on_cpu = !on_gpu();
  DetectedFrame now;
  DetectedFrame* before = nullptr;
  std::int64_t shift = 0;
  if (on_cpu) {
    now.blocks = frame_blocks(frame);
    now.tiles.assign(tiles.begin(), tiles.end());
    now.maps.resize(tiles.size());
    before = frame_before(frame, tiles);
    if (before) shift = likely_shift(now.blocks, before->blocks);
  }
  std::vector<std::vector<TextBox>> per_tile;
  per_tile.reserve(tiles.size());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const Box& t = tiles[i];
    const std::size_t x = to_index(t.x), y = to_index(t.y), w = to_index(t.width), h = to_index(t.height);
    if (w == 0 || h == 0) return std::nullopt;
    if (x > frame.width || w > frame.width - x || y > frame.height || h > frame.height - y) return std::nullopt;
    const MapSources sources = before ? map_sources(now.blocks, before->blocks, shift, t) : MapSources{};
    const bool unchanged = before && !before->maps[i].empty() &&
                           std::none_of(sources.offset.begin(), sources.offset.end(),
                                        [](std::int64_t o) { return o != 0; });
    // The components depend on the tile's pixels only, in the tile's own
    // coordinates, so a tile that shows what it showed is not run again.
    const std::uint64_t key = crop_key(frame, t);
    {
      std::lock_guard lock(cache_lock_);
      if (auto kept = detections_.map.find(key); kept != detections_.map.end()) {
        per_tile.push_back(kept->second);
        if (unchanged) now.maps[i] = std::move(before->maps[i]);
        piece_done();
        continue;
      }
    }
    if (giving_way()) return std::nullopt;
    const TileView view{frame.pixels, frame.width, x, y, w, h};
    auto map = before && !before->maps[i].empty() ? changed_map(view, sources, before->maps[i]) : tile_map(view);
    if (!map) return std::nullopt;
    per_tile.push_back(tile_components(map->data, map->stride, w, h));
    if (on_cpu && !on_gpu()) {
      if (map->stride == w) {
        map->data.resize(w * h);
        now.maps[i] = std::move(map->data);
      } else {
        now.maps[i].resize(w * h);
        for (std::size_t r = 0; r < h; ++r) {
          std::copy_n(map->data.begin() + static_cast<std::ptrdiff_t>(r * map->stride), w,
                      now.maps[i].begin() + static_cast<std::ptrdiff_t>(r * w));
        }
      }
    }
    {
      std::lock_guard lock(cache_lock_);
      if (detections_.map.size() >= kDetectionCacheLimit) detections_.map.clear();
      detections_.map.insert_or_assign(key, per_tile.back());
    }
    piece_done();
  }
  if (on_cpu) {
    std::erase_if(detected_, [&](const DetectedFrame& d) {
      return d.blocks.width == frame.width && d.blocks.height == frame.height;
    });
    detected_.insert(detected_.begin(), std::move(now));
    if (detected_.size() > kFramesBefore) detected_.pop_back();
  }
  auto lines = group_lines(per_tile, tiles, frame.width, frame.height);
  if (progress_.lines_found) {
    std::vector<Box> crops;
    crops.reserve(lines.size());
    for (const LineGroup& line : lines) crops.push_back(line.crop);
    progress_.lines_found(crops);
  }
  return lines;
}

}  // namespace recorder::capture::ocr::engine

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>

#include "capture/ocr/engine/engine.hpp"
#include "recorder/ocr/capture/ocr/character_dict.hpp"
#include "recorder/ocr/capture/ocr/steps.hpp"
#include "recorder/wording/capture/text/lookalikes.hpp"

namespace recorder::capture::ocr::engine {

bool non_blank(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return true;
  }
  return false;
}

std::uint32_t resized_width(double width, double height) {
  const double w = std::ceil(width * 48.0 / height);
  if (!(w >= 1)) return 1;  // also NaN
  if (w >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(w);
}

// ---------------------------------------------------------------- crop keys

namespace {

class SipHash13 {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ % 8));
      if (++length_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }
  std::uint64_t finish() {
    compress(tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56));
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_, v1_ = std::rotl(v1_, 13), v1_ ^= v0_, v0_ = std::rotl(v0_, 32);
    v2_ += v3_, v3_ = std::rotl(v3_, 16), v3_ ^= v2_;
    v0_ += v3_, v3_ = std::rotl(v3_, 21), v3_ ^= v0_;
    v2_ += v1_, v1_ = std::rotl(v1_, 17), v1_ ^= v2_, v2_ = std::rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  // The all-zero key.
  std::uint64_t v0_ = 0x736f6d6570736575ULL, v1_ = 0x646f72616e646f6dULL, v2_ = 0x6c7967656e657261ULL,
                v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

void add_double(SipHash13& hash, double value) {
  std::uint8_t bytes[8];
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  hash.add(bytes);
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  SipHash13 hash;
  hash.add(bytes);
  return hash.finish();
}

std::uint64_t crop_key(const FrameView& frame, const Box& crop) {
  SipHash13 hash;
  add_double(hash, crop.width);
  add_double(hash, crop.height);
  add_double(hash, crop.x - std::trunc(crop.x));
  add_double(hash, crop.y - std::trunc(crop.y));
  auto clip = [](double v, double limit) { return static_cast<std::size_t>(std::clamp(v, 0.0, limit)); };
  const double W = frame.width, H = frame.height;
  const std::size_t top = clip(std::floor(crop.y) - 1, H), bottom = clip(std::ceil(crop.y + crop.height), H);
  const std::size_t left = clip(std::floor(crop.x) - 1, W), right = clip(std::ceil(crop.x + crop.width), W);
  for (std::size_t row = top; row < bottom && left < right; ++row) {
    hash.add(frame.pixels.subspan((row * frame.width + left) * 4, (right - left) * 4));
  }
  return hash.finish();
}

std::uint64_t line_key(const FrameView& frame, const Box& crop, double& anchor) {
  const std::optional<Box> ink = line_ink(frame, crop);
  if (!ink) {
    anchor = crop.x;
    return crop_key(frame, crop);
  }
  anchor = ink->x;
  SipHash13 hash;
  // Told apart from a crop's key by its first word, which no crop's width is.
  add_double(hash, -1);
  add_double(hash, ink->width);
  add_double(hash, ink->height);
  const auto left = static_cast<std::size_t>(ink->x), width = static_cast<std::size_t>(ink->width);
  const auto top = static_cast<std::size_t>(ink->y), height = static_cast<std::size_t>(ink->height);
  for (std::size_t row = top; row < top + height; ++row) {
    hash.add(frame.pixels.subspan((row * frame.width + left) * 4, width * 4));
  }
  return hash.finish();
}

std::vector<DecodedChar> kept_chars_for_crop(const KeptReading& kept, double origin, double per_column,
                                             std::uint64_t columns) {
  if (kept.origin == origin && kept.per_column == per_column) return kept.chars;
  auto column = [&](std::uint64_t at) {
    const double x = kept.origin + static_cast<double>(at) * kept.per_column;
    const double moved = std::round((x - origin) / per_column);
    return static_cast<std::uint64_t>(std::clamp(moved, 0.0, static_cast<double>(columns)));
  };
  std::vector<DecodedChar> out;
  out.reserve(kept.chars.size());
  for (const DecodedChar& c : kept.chars) {
    const std::uint64_t start = column(c.start);
    out.push_back({c.text, start, std::max(start, column(c.end))});
  }
  return out;
}

std::size_t SeededKeyHash::operator()(std::uint64_t key) const {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  // splitmix64 of the seeded key.
  std::uint64_t z = key ^ seed;
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::size_t>(z ^ (z >> 31));
}

// ----------------------------------------------------------- crop sampling

void sample_crop(const FrameView& frame, const Box& crop, std::uint32_t t,
                 const std::function<void(int, std::uint32_t, std::uint32_t, double)>& put) {
  const std::uint32_t n = std::min(t, resized_width(crop.width, crop.height));
  const double max_x = frame.width - 1.0, max_y = frame.height - 1.0;
  std::vector<std::uint32_t> x0(n), x1(n);
  std::vector<double> wx(n);
  for (std::uint32_t j = 0; j < n; ++j) {
    double sx = std::clamp((j + 0.5) * crop.width / n + crop.x - 0.5, 0.0, max_x);
    double f = std::floor(sx);
    x0[j] = static_cast<std::uint32_t>(f);
    x1[j] = static_cast<std::uint32_t>(std::min(f + 1, max_x));
    wx[j] = sx - f;
  }
  const std::uint8_t* px = frame.pixels.data();
  const std::size_t stride = static_cast<std::size_t>(frame.width) * 4;
  for (std::uint32_t i = 0; i < 48; ++i) {
    double sy = std::clamp((i + 0.5) * crop.height / 48 + crop.y - 0.5, 0.0, max_y);
    double fy = std::floor(sy);
    const std::size_t y0 = static_cast<std::size_t>(fy), y1 = static_cast<std::size_t>(std::min(fy + 1, max_y));
    const double wy = sy - fy;
    for (std::uint32_t j = 0; j < n; ++j) {
      for (int plane = 0; plane < 3; ++plane) {
        const int channel = 2 - plane;  // blue, green, red
        auto at = [&](std::size_t y, std::uint32_t x) {
          return static_cast<double>(px[y * stride + static_cast<std::size_t>(x) * 4 + channel]);
        };
        const double top = at(y0, x0[j]) * (1 - wx[j]) + at(y0, x1[j]) * wx[j];
        const double bottom = at(y1, x0[j]) * (1 - wx[j]) + at(y1, x1[j]) * wx[j];
        put(plane, i, j, top * (1 - wy) + bottom * wy);
      }
    }
  }
}

void fill_rec_input(const FrameView& frame, const Box& crop, std::uint32_t t, std::span<float> slot) {
  const std::size_t plane_size = 48 * static_cast<std::size_t>(t);
  sample_crop(frame, crop, t, [&](int plane, std::uint32_t i, std::uint32_t j, double value) {
    slot[plane * plane_size + i * static_cast<std::size_t>(t) + j] = static_cast<float>(value / 127.5 - 1.0);
  });
}

// ----------------------------------------------------------------- decoding

double reading_gap(std::span<const DecodedChar> chars, std::uint32_t own) {
  std::uint64_t widest = 0;
  std::uint64_t previous_end = 0;
  bool any = false;
  for (const DecodedChar& c : chars) {
    if (!non_blank(c.text)) continue;
    any = true;
    widest = std::max(widest, c.start > previous_end ? c.start - previous_end : 0);
    previous_end = c.end;
  }
  const std::uint64_t trailing = !any ? own : (own > previous_end ? own - previous_end : 0);
  widest = std::max(widest, trailing);
  return static_cast<double>(widest) / 48.0;
}

LineReading decode_ctc(std::span<const float> rows, std::size_t T, std::size_t C,
                       std::span<const std::string> characters, std::uint32_t t, std::uint32_t own) {
  static const std::string space = " ";
  LineReading reading;
  float sum = 0;
  std::size_t counted = 0;
  std::size_t previous = 0;  // 0: nothing to continue
  for (std::size_t k = 0; k < T; ++k) {
    const float* row = rows.data() + k * C;
    std::size_t best = 0;
    for (std::size_t c = 1; c < C; ++c) {
      if (std::strong_order(row[c], row[best]) >= 0) best = c;  // the last maximum wins
    }
    if (best != 0 && best != C - 1) {
      sum += row[best];
      reading.lowest = std::min(reading.lowest, row[best]);
      ++counted;
    }
    if (best == 0) {
      previous = 0;
      continue;
    }
    if (best == previous) {
      reading.chars.back().end = k + 1;
      if (best != C - 1) reading.chars.back().sure = std::min(reading.chars.back().sure, row[best]);
      continue;
    }
    previous = best;
    std::string_view text = best == C - 1 ? std::string_view(space) : std::string_view(characters[best - 1]);
    reading.chars.push_back({text, k, k + 1, best == C - 1 ? 1.0f : row[best]});
  }
  for (DecodedChar& c : reading.chars) {
    c.start = t * c.start / T;
    c.end = t * c.end / T;
  }
  reading.confidence = counted == 0 ? 0.0f : sum / static_cast<float>(counted);
  if (counted == 0) reading.lowest = 0;
  reading.gap = reading_gap(reading.chars, own);
  return reading;
}

platform::Result<LineReading> OnnxCropReader::read(const FrameView& frame, const Box& crop) const {
  const std::uint32_t W = resized_width(crop.width, crop.height);
  std::vector<float> input(3 * 48 * static_cast<std::size_t>(W), 0.0f);
  fill_rec_input(frame, crop, W, input);
  const std::array<std::int64_t, 4> shape{1, 3, 48, W};
  auto out = recognizer_.model->run(shape, input);
  if (!out) return out.error();
  const std::size_t C = recognizer_.characters.size() + 2;
  if (out->shape.size() != 3 || out->shape[0] != 1 || out->shape[1] < 1 ||
      out->shape[2] != static_cast<std::int64_t>(C) ||
      out->data.size() != static_cast<std::size_t>(out->shape[1]) * C) {
    return platform::Error{"the recogniser's output has the wrong shape"};
  }
  return decode_ctc(out->data, static_cast<std::size_t>(out->shape[1]), C, recognizer_.characters, W, W);
}

// ----------------------------------------------------------- character lists

std::optional<std::vector<std::string>> read_character_list(std::string_view configuration) {
  std::vector<std::string> list;
  for (const std::string& line : character_dict_lines(configuration)) {
    if (line.size() < 4 || line.compare(0, 4, "  - ") != 0) break;
    std::string_view entry = std::string_view(line).substr(4);
    if (!entry.empty() && entry.front() == '\'') {
      if (entry.size() < 2 || entry.back() != '\'') return std::nullopt;
      std::string_view inner = entry.substr(1, entry.size() - 2);
      std::string unquoted;
      for (std::size_t i = 0; i < inner.size(); ++i) {
        unquoted += inner[i];
        if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
      }
      list.push_back(std::move(unquoted));
    } else if (!entry.empty() && entry.front() == '"') {
      return std::nullopt;
    } else {
      list.emplace_back(entry);
    }
  }
  if (list.empty()) return std::nullopt;
  return list;
}

std::optional<Recognizer> load_recognizer(std::unique_ptr<ModelRun> model, std::string_view configuration) {
  if (!model) return std::nullopt;
  auto list = read_character_list(configuration);
  if (!list) return std::nullopt;
  return Recognizer{std::move(model), std::move(*list)};
}

// ------------------------------------------------------------------ reading

namespace {

// Made with the program, not at a first read: a read may give way while the
// program ends.
const platform::Error kGaveWay{std::string("gave way to a read somebody waits for, or to the end")};

}  // namespace

platform::Result<std::vector<LineReading>> read_crops_on_cpu(const CropReader& reader, const FrameView& frame,
                                                             std::span<const Box> crops,
                                                             const std::function<bool()>& give_way,
                                                             std::vector<std::optional<LineReading>>* finished,
                                                             const std::function<void()>& piece_done) {
  // Widest first, each thread taking the next crop as it comes free: a
  // crop's cost grows with its width, and a wide one read last would keep
  // one core busy while the others wait.
  std::vector<std::size_t> order(crops.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::uint32_t> widths(crops.size());
  for (std::size_t i = 0; i < crops.size(); ++i) widths[i] = resized_width(crops[i].width, crops[i].height);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return widths[a] > widths[b]; });
  std::vector<std::optional<LineReading>> readings(crops.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::optional<platform::Error> failure;
  const auto takers = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  tbb::parallel_for(std::size_t{0}, std::min(takers, crops.size()), [&](std::size_t) {
    for (std::size_t k = next++; k < order.size() && !failed.load(); k = next++) {
      if (give_way && give_way()) {
        std::lock_guard lock(failure_lock);
        if (!failure) failure = kGaveWay;
        failed = true;
        return;
      }
      auto read = reader.read(frame, crops[order[k]]);
      if (!read) {
        std::lock_guard lock(failure_lock);
        if (!failure) failure = read.error();
        failed = true;
        return;
      }
      readings[order[k]] = std::move(read).value();
      if (piece_done) piece_done();
    }
  });
  if (failure) {
    if (finished) *finished = std::move(readings);
    return *failure;
  }
  std::vector<LineReading> out;
  out.reserve(crops.size());
  for (auto& r : readings) out.push_back(std::move(*r));
  return out;
}

std::optional<std::vector<LineReading>> OcrEngine::read_on_gpu(Script script, const FrameView& frame,
                                                               std::span<const Box> crops,
                                                               const std::vector<std::string>& characters) {
  gpu::LockedSession& session = script == Script::cyrillic ? gpu_->cyrillic : gpu_->latin;
  std::vector<std::uint32_t> widths(crops.size());
  std::vector<std::size_t> order(crops.size());
  for (std::size_t i = 0; i < crops.size(); ++i) {
    widths[i] = resized_width(crops[i].width, crops[i].height);
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return widths[a] < widths[b]; });
  std::vector<std::optional<LineReading>> readings(crops.size());
  const std::size_t C = characters.size() + 2;
  for (std::size_t start = 0; start < order.size();) {
    const double limit = 1.03 * widths[order[start]];
    std::size_t end = start + 1;
    while (end < order.size() && end - start < 64 && widths[order[end]] <= limit) ++end;
    const std::size_t n = end - start;
    const std::uint32_t t = widths[order[end - 1]];
    const std::size_t slot = 3 * 48 * static_cast<std::size_t>(t);
    std::vector<float> input(n * slot, 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
      fill_rec_input(frame, crops[order[start + k]], t, std::span<float>(input).subspan(k * slot, slot));
    }
    const std::array<std::int64_t, 4> shape{static_cast<std::int64_t>(n), 3, 48, t};
    auto out = gpu::run_ocr_model_on_gpu(session, shape, input);
    if (!out || out->shape.size() != 3 || out->shape[0] != static_cast<std::int64_t>(n) || out->shape[1] < 1 ||
        out->shape[2] != static_cast<std::int64_t>(C) ||
        out->data.size() != n * static_cast<std::size_t>(out->shape[1]) * C) {
      return std::nullopt;
    }
    const std::size_t T = static_cast<std::size_t>(out->shape[1]);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = order[start + k];
      readings[i] = decode_ctc(std::span<const float>(out->data).subspan(k * T * C, T * C), T, C, characters, t,
                               widths[i]);
    }
    piece_done();
    start = end;
  }
  std::vector<LineReading> result;
  result.reserve(readings.size());
  for (auto& r : readings) result.push_back(std::move(*r));
  return result;
}

namespace {

struct Tally {
  std::atomic<std::uint64_t> crops{0}, columns{0}, microseconds{0};
};
std::array<Tally, 3> tallies;

// Counts a call's crops and columns, and its time once it ends.
class Tallied {
 public:
  Tallied(Script script, std::span<const Box> crops) : tally_(tallies[static_cast<std::size_t>(script)]) {
    std::uint64_t columns = 0;
    for (const Box& crop : crops) columns += resized_width(crop.width, crop.height);
    tally_.crops += crops.size();
    tally_.columns += columns;
  }
  ~Tallied() {
    const auto took = std::chrono::steady_clock::now() - begun_;
    tally_.microseconds += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  }
  Tallied(const Tallied&) = delete;
  Tallied& operator=(const Tallied&) = delete;

 private:
  Tally& tally_;
  std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
};

}  // namespace

ReadingTally readings_so_far(Script script) {
  const Tally& tally = tallies[static_cast<std::size_t>(script)];
  return {tally.crops.load(), tally.columns.load(), static_cast<double>(tally.microseconds.load()) / 1e3};
}

std::optional<std::vector<LineReading>> OcrEngine::recognize_batch(Script script, const FrameView& frame,
                                                                   std::span<const Box> crops,
                                                                   std::vector<std::optional<LineReading>>* finished) {
  const Tallied tallied(script, crops);
  const CropReader& reader = script == Script::latin      ? *latin_
                             : script == Script::cyrillic ? *cyrillic_
                                                          : *full_latin_;
  if (on_gpu() && reader.characters() != nullptr) {
    if (auto readings = read_on_gpu(script, frame, crops, *reader.characters())) return readings;
    gpu_failed_ = true;  // what was read is discarded; the CPU reads every crop of the call
  }
  auto readings = read_crops_on_cpu(reader, frame, crops, give_way_, finished, progress_.piece_done);
  if (!readings) return std::nullopt;
  return std::move(readings).value();
}

namespace {

// Consecutive parts of a line as one: their crops' columns joined.
LinePart joined_parts(std::span<const LinePart> parts) {
  const LinePart& first = parts.front();
  const LinePart& last = parts.back();
  return {Box{first.crop.x, first.crop.y, last.crop.x + last.crop.width - first.crop.x, first.crop.height},
          first.start, last.end};
}

// The runs of a line's parts worth a Cyrillic reading: each stretch of
// parts not read as plain Latin that holds one read in look-alike letters,
// read as one so that a label and its value keep their context.
std::vector<LinePart> cyrillic_runs(const LineReading& latin, std::span<const LinePart> parts, bool cyrillic_likely) {
  std::vector<LinePart> runs;
  std::size_t from = 0;
  bool lookalike = false;
  for (std::size_t i = 0; i <= parts.size(); ++i) {
    const PartScript script =
        i < parts.size() ? part_script(part_reading(latin, parts[i]), cyrillic_likely) : PartScript::latin;
    if (script != PartScript::latin) {
      lookalike = lookalike || script == PartScript::lookalike;
      continue;
    }
    if (lookalike) runs.push_back(joined_parts(parts.subspan(from, i - from)));
    from = i + 1;
    lookalike = false;
  }
  return runs;
}

bool overlaps(const LinePart& a, const LinePart& b) { return a.start < b.end && b.start < a.end; }

}  // namespace

namespace {

double per_column_of(const LineGroup& line) {
  return line.crop.width / resized_width(line.crop.width, line.crop.height);
}

}  // namespace

std::vector<std::optional<std::vector<DecodedChar>>> OcrEngine::kept_readings(const FrameView& frame,
                                                                             std::span<const LineGroup> lines,
                                                                             std::vector<std::uint64_t>& keys,
                                                                             std::vector<double>& anchors) {
  keys.clear();
  anchors.assign(lines.size(), 0);
  keys.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) keys.push_back(line_key(frame, lines[i].crop, anchors[i]));
  std::vector<std::optional<std::vector<DecodedChar>>> found(lines.size());
  std::lock_guard lock(cache_lock_);
  const std::uint64_t now = epoch_();
  if (now != cache_.epoch) {
    cache_.epoch = now;
    cache_.map.clear();
  }
  const auto kept = cached_region_boxes(keys, cache_.map);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!kept[i]) continue;
    const Box& crop = lines[i].crop;
    found[i] = kept_chars_for_crop(*kept[i], crop.x - anchors[i], per_column_of(lines[i]),
                                   resized_width(crop.width, crop.height));
  }
  return found;
}

std::optional<std::vector<std::vector<DecodedChar>>> OcrEngine::read_lines(const FrameView& frame,
                                                                           std::span<const LineGroup> lines) {
  std::vector<std::uint64_t> keys;
  std::vector<double> anchors;
  std::vector<std::optional<std::vector<DecodedChar>>> found = kept_readings(frame, lines, keys, anchors);
  // What a reading of line i is kept as.
  auto kept_of = [&](std::size_t i, std::vector<DecodedChar> chars) {
    return KeptReading{std::move(chars), lines[i].crop.x - anchors[i], per_column_of(lines[i])};
  };

  std::vector<std::size_t> misses;
  std::vector<Box> miss_crops;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!found[i]) {
      misses.push_back(i);
      miss_crops.push_back(lines[i].crop);
    }
  }
  if (!misses.empty()) {
    const bool user_cyrillic = cyrillic_likely_ && cyrillic_likely_();
    const bool full_latin = full_latin_ && latin_->characters() != nullptr;
    // A fast reading no later rule reads again, whatever the rest of the
    // screen shows: no Cyrillic reading of the whole line or of its parts,
    // no full-Latin one.
    auto final_reading = [&](const LineReading& fast, std::span<const LinePart> parts) {
      return !wants_cyrillic_reading(fast, user_cyrillic) && !wants_cyrillic_reading(fast, true) &&
             !mixes_scripts(fast, parts, user_cyrillic) && !mixes_scripts(fast, parts, true) &&
             !(full_latin && wants_full_latin_reading(fast));
    };
    // A read that gives way (to a click's frame) keeps the final readings it
    // finished, for the read that comes after it in the same recording.
    auto keep = [&](std::span<const std::size_t> kept, const std::function<const LineReading&(std::size_t)>& reading) {
      std::lock_guard lock(cache_lock_);
      if (cache_.map.size() + kept.size() > kCacheLimit) cache_.map.clear();
      for (std::size_t m : kept) cache_.map.insert_or_assign(keys[misses[m]], kept_of(misses[m], reading(m).chars));
    };
    std::vector<std::optional<LineReading>> finished;
    auto latin = recognize_batch(Script::latin, frame, miss_crops, &finished);
    if (!latin) {
      std::vector<std::size_t> kept;
      for (std::size_t m = 0; m < finished.size() && m < misses.size(); ++m) {
        if (finished[m] && final_reading(*finished[m], line_parts(frame, miss_crops[m]))) kept.push_back(m);
      }
      keep(kept, [&](std::size_t m) -> const LineReading& { return *finished[m]; });
      return std::nullopt;
    }
    std::vector<bool> cyrillic(misses.size(), false);  // the reading kept is Cyrillic
    std::vector<bool> asked(misses.size(), false);     // the Cyrillic reader has read it
    std::vector<bool> by_parts(misses.size(), false);  // read part by part
    std::vector<std::vector<LinePart>> cyrillic_parts(misses.size());  // the parts whose Cyrillic reading is kept
    // The parts come from the crop's own pixels, which its key covers, so a
    // reading kept under the key stays right.
    std::vector<std::vector<LinePart>> parts;
    parts.reserve(misses.size());
    for (const Box& crop : miss_crops) parts.push_back(line_parts(frame, crop));
    auto parts_of = [&](std::size_t m) { return std::span<const LinePart>(parts[m]); };
    // Decided on the fast readings, which the later rules leave as they are.
    std::vector<std::size_t> final_lines;
    for (std::size_t m = 0; m < misses.size(); ++m) {
      if (final_reading((*latin)[m], parts_of(m))) final_lines.push_back(m);
    }
    auto keep_final_and_fail = [&] {
      keep(final_lines, [&](std::size_t m) -> const LineReading& { return (*latin)[m]; });
      return std::nullopt;
    };
    // Reads the chosen misses with `script` and keeps what wins.
    auto reread = [&](Script script, const std::function<bool(std::size_t)>& wanted,
                      const std::function<bool(const LineReading&, const LineReading&)>& wins) {
      std::vector<std::size_t> chosen;
      std::vector<Box> crops;
      for (std::size_t m = 0; m < misses.size(); ++m) {
        if (wanted(m)) {
          chosen.push_back(m);
          crops.push_back(miss_crops[m]);
        }
      }
      if (crops.empty()) return true;
      auto second = recognize_batch(script, frame, crops);
      if (!second) return false;
      for (std::size_t r = 0; r < chosen.size(); ++r) {
        const std::size_t m = chosen[r];
        if (script == Script::cyrillic) asked[m] = true;
        if (!wins((*latin)[m], (*second)[r])) continue;
        (*latin)[m] = std::move((*second)[r]);
        if (script == Script::cyrillic) cyrillic[m] = true;
      }
      return true;
    };
    // Reads the chosen parts of the misses with `script` and sets each
    // reading that wins over the part's own characters in its place.
    struct PartAsk {
      std::size_t m;
      LinePart part;
    };
    auto reread_parts = [&](Script script, const std::vector<PartAsk>& asks,
                            const std::function<bool(const LineReading&, const LineReading&)>& wins) {
      if (asks.empty()) return true;
      std::vector<Box> crops;
      for (const PartAsk& ask : asks) crops.push_back(ask.part.crop);
      auto second = recognize_batch(script, frame, crops);
      if (!second) return false;
      for (std::size_t r = 0; r < asks.size(); ++r) {
        const auto [m, part] = asks[r];
        if (!wins(part_reading((*latin)[m], part), (*second)[r])) continue;
        splice_part((*latin)[m], miss_crops[m], part, (*second)[r]);
        if (script == Script::cyrillic) cyrillic_parts[m].push_back(part);
      }
      return true;
    };
    // The lines that mix scripts, read part by part by the Cyrillic reader.
    auto cyrillic_by_parts = [&](const std::function<bool(std::size_t)>& wanted, bool likely) {
      std::vector<PartAsk> asks;
      for (std::size_t m = 0; m < misses.size(); ++m) {
        if (!wanted(m)) continue;
        by_parts[m] = asked[m] = true;
        for (const LinePart& run : cyrillic_runs((*latin)[m], parts_of(m), likely)) asks.push_back({m, run});
      }
      return reread_parts(Script::cyrillic, asks,
                          [likely](const LineReading& l, const LineReading& c) { return cyrillic_wins(l, c, likely); });
    };
    auto mixed = [&](std::size_t m, bool likely) { return mixes_scripts((*latin)[m], parts_of(m), likely); };
    // Decided on the fast reading of every line before any is read again.
    std::vector<bool> mixed_for_user(misses.size());
    for (std::size_t m = 0; m < misses.size(); ++m) mixed_for_user[m] = mixed(m, user_cyrillic);
    if (!reread(
            Script::cyrillic,
            [&](std::size_t m) { return !mixed_for_user[m] && wants_cyrillic_reading((*latin)[m], user_cyrillic); },
            [&](const LineReading& l, const LineReading& c) { return cyrillic_wins(l, c, user_cyrillic); }) ||
        !cyrillic_by_parts([&](std::size_t m) { return mixed_for_user[m]; }, user_cyrillic)) {
      return keep_final_and_fail();
    }
    // Once the screen shows Cyrillic, its short look-alike words are read
    // as Cyrillic too.
    auto shows_cyrillic = [](std::span<const DecodedChar> chars) {
      return std::any_of(chars.begin(), chars.end(), [](const DecodedChar& c) {
        return text::text_has_distinct_cyrillic(c.text);
      });
    };
    bool screen_cyrillic = std::find(cyrillic.begin(), cyrillic.end(), true) != cyrillic.end() ||
                           std::any_of(cyrillic_parts.begin(), cyrillic_parts.end(),
                                       [](const std::vector<LinePart>& p) { return !p.empty(); });
    for (std::size_t i = 0; i < found.size() && !screen_cyrillic; ++i) {
      screen_cyrillic = found[i] && shows_cyrillic(*found[i]);
    }
    if (screen_cyrillic && !user_cyrillic) {
      // A line whose whole reading in Cyrillic lost gets its parts read too.
      std::vector<bool> mixed_for_screen(misses.size());
      for (std::size_t m = 0; m < misses.size(); ++m) {
        mixed_for_screen[m] = !cyrillic[m] && !by_parts[m] && mixed(m, true);
      }
      if (!reread(
              Script::cyrillic,
              [&](std::size_t m) { return !asked[m] && !mixed_for_screen[m] && reads_as_lookalikes((*latin)[m], true); },
              [](const LineReading& l, const LineReading& c) { return cyrillic_wins(l, c, true); }) ||
          !cyrillic_by_parts([&](std::size_t m) { return mixed_for_screen[m]; }, true)) {
        return keep_final_and_fail();
      }
    }
    if (full_latin) {
      const std::vector<std::string>& fast_list = *latin_->characters();
      auto full_wins = [&](const LineReading& fast, const LineReading& full) {
        return full_latin_wins(fast, full, fast_list);
      };
      // A line still read as Latin: the words round what it shows of a
      // letter the fast reader lacks, not the whole line.
      std::vector<PartAsk> asks;
      for (std::size_t m = 0; m < misses.size(); ++m) {
        if (cyrillic[m] || by_parts[m]) continue;
        for (const LinePart& part : full_latin_parts((*latin)[m], miss_crops[m])) asks.push_back({m, part});
      }
      // A line read part by part: its Latin parts, each alone, where their
      // own text shows it is needed. The line's confidence says nothing of
      // one part (a half in look-alikes lowers it), so it is not asked.
      for (std::size_t m = 0; m < misses.size(); ++m) {
        if (!by_parts[m]) continue;
        for (const LinePart& part : parts_of(m)) {
          const bool cyrillic_there = std::any_of(cyrillic_parts[m].begin(), cyrillic_parts[m].end(),
                                                  [&](const LinePart& c) { return overlaps(c, part); });
          LineReading own = part_reading((*latin)[m], part);
          own.confidence = own.lowest = 1;
          if (!cyrillic_there && wants_full_latin_reading(own)) asks.push_back({m, part});
        }
      }
      if (!reread_parts(Script::full_latin, asks, full_wins)) return keep_final_and_fail();
    }
    std::lock_guard lock(cache_lock_);
    if (cache_.map.size() + misses.size() > kCacheLimit) cache_.map.clear();
    for (std::size_t m = 0; m < misses.size(); ++m) {
      cache_.map.insert_or_assign(keys[misses[m]], kept_of(misses[m], (*latin)[m].chars));
      found[misses[m]] = std::move((*latin)[m].chars);
    }
  }
  std::vector<std::vector<DecodedChar>> chars;
  chars.reserve(lines.size());
  for (auto& f : found) chars.push_back(std::move(*f));
  return chars;
}

}  // namespace recorder::capture::ocr::engine

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>

#include "capture/ocr/engine/engine.hpp"
#include "recorder/capture/ocr/character_dict.hpp"
#include "recorder/capture/ocr/steps.hpp"
#include "recorder/capture/text/lookalikes.hpp"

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
      continue;
    }
    previous = best;
    std::string_view text = best == C - 1 ? std::string_view(space) : std::string_view(characters[best - 1]);
    reading.chars.push_back({text, k, k + 1});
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

// ------------------------------------------------------------ script choice

bool needs_retry(const LineReading& latin) { return latin.confidence < 0.9f || latin.gap > 1.5; }

namespace {

// The letters the Latin reader gives for Cyrillic ones: the shared shapes
// (А В Е К М Н О Р С Т Х у), and what the others come out as (Л as "JI",
// И and П as "u" and "n", Ы as "bI", Г as "r", Я as "R", Ж as "X").
bool cyrillic_lookalike_letter(char c) {
  return std::string_view("ABCEHIJKMNOPRTUWXYabcegikmnopruwxy").find(c) != std::string_view::npos;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

std::string reading_text(const LineReading& reading) {
  std::string text;
  for (const DecodedChar& c : reading.chars) text += c.text;
  return text;
}

// The words of a text: runs of anything but spaces, with the punctuation
// round them left on.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < text.size();) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

struct WordShape {
  std::size_t letters = 0;
  bool only_lookalikes = true;  // every letter one the Latin reader gives for a Cyrillic one
  bool cue = false;             // a shape Latin words do not have
};

// What a letter beyond ASCII in a Latin reading stands for: 'A' or 'a' a
// capital or small look-alike (the Greek Φ, Λ and π and the dotless ı the
// Latin reader gives for Ф, Л, п and strokes of и and ш), kCyrillicLetter
// a Cyrillic letter itself (its character list holds a few, И, Й, Я, З, П,
// г), 0 anything else.
constexpr char kCyrillicLetter = 1;
char stands_for(UChar32 c) {
  if (c >= 0x400 && c <= 0x4FF) return kCyrillicLetter;
  if (c == 0x3A6 || c == 0x39B) return 'A';
  if (c == 0x3C0 || c == 0x131) return 'a';
  return 0;
}

WordShape shape_of(std::string_view word) {
  WordShape shape;
  char previous = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
  const auto length = static_cast<std::int32_t>(word.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 code;
    U8_NEXT(bytes, at, length, code);
    char c = code >= 0 && code < 0x80 ? static_cast<char>(code) : stands_for(code);
    if (c == kCyrillicLetter) {  // a Cyrillic letter read as one is the surest sign
      ++shape.letters;
      shape.cue = true;
      previous = 0;
      continue;
    }
    if (c == 0 && code >= 0x80) {
      shape.only_lookalikes = false;  // a letter the look-alikes never give
      previous = 0;
      continue;
    }
    if (!ascii_letter(c)) {
      previous = 0;
      continue;
    }
    ++shape.letters;
    if (!cyrillic_lookalike_letter(c)) shape.only_lookalikes = false;
    // A capital after a small letter inside a word ("MockBa"), or the
    // pairs Л and Ы and Ю break into ("JIeHa", "bIcTpo", "IOpnn").
    if (previous != 0 && ascii_lower(previous) && ascii_upper(c)) shape.cue = true;
    if ((previous == 'J' && c == 'I') || (previous == 'b' && c == 'I') || (previous == 'I' && c == 'O')) {
      shape.cue = true;
    }
    previous = c;
  }
  return shape;
}

}  // namespace

bool reads_as_lookalikes(const LineReading& latin, bool cyrillic_likely) {
  std::size_t words = 0, lookalike_words = 0;
  // Kept for the loop: the words are views into it.
  const std::string text = reading_text(latin);
  for (std::string_view word : words_of(text)) {
    const WordShape shape = shape_of(word);
    if (shape.letters >= 2) ++words;
    if (!shape.only_lookalikes) continue;
    if (shape.letters >= 3 && shape.cue) return true;
    if (shape.letters >= 2) ++lookalike_words;
  }
  // Where Cyrillic is likely, a line most of whose words could be
  // look-alike readings; a Latin sentence has few ("Open" in "Open the
  // report folder").
  return cyrillic_likely && lookalike_words > 0 && lookalike_words * 5 >= words * 3;
}

bool wants_cyrillic_reading(const LineReading& latin, bool cyrillic_likely) {
  return needs_retry(latin) || reads_as_lookalikes(latin, cyrillic_likely);
}

bool cyrillic_wins(const LineReading& latin, const LineReading& cyrillic, bool cyrillic_likely) {
  std::vector<std::string_view> texts;
  for (const DecodedChar& c : cyrillic.chars) texts.push_back(c.text);
  if (!text::has_distinct_cyrillic(texts)) return false;
  auto count = [](const LineReading& r) {
    return std::count_if(r.chars.begin(), r.chars.end(), [](const DecodedChar& c) { return non_blank(c.text); });
  };
  const auto nL = count(latin), nC = count(cyrillic);
  if (nC > nL || (nC == nL && cyrillic.confidence > latin.confidence)) return true;
  // The Latin reader breaks some Cyrillic letters into two (Ы into "bI"),
  // so a look-alike reading is longer than the true one; a sure enough
  // Cyrillic reading not much shorter replaces it.
  return reads_as_lookalikes(latin, cyrillic_likely) && nC * 4 >= nL * 3 && cyrillic.confidence >= 0.5f;
}

namespace {

// Whether a word the secret rules look for in names stands before a ":" or
// "=" of the text, in any case.
bool names_a_secret(std::string_view text) {
  const std::size_t separator = text.find_first_of(":=");
  if (separator == std::string_view::npos) return false;
  std::string name(text.substr(0, separator));
  for (char& c : name) c = ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  constexpr std::string_view kWords[] = {"key", "secret", "token", "passw", "pwd"};
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

}  // namespace

bool wants_full_latin_reading(const LineReading& fast) {
  const std::string text = reading_text(fast);
  bool letters = false;
  bool cue = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (ascii_letter(c)) letters = true;
    // "straBe" for "straße", "n?" for "nº": a capital B between small
    // letters, a question mark glued to a letter.
    if (c == 'B' && i > 0 && i + 1 < text.size() && ascii_lower(text[i - 1]) && ascii_lower(text[i + 1])) cue = true;
    if (c == '?' && i > 0 && ascii_letter(text[i - 1]) && i + 1 < text.size() && text[i + 1] != ' ') cue = true;
    // Words run together where the reader dropped a space: "BakerStreet",
    // "221Baker", "Mayor5".
    if (i > 0 && ascii_lower(text[i - 1]) && ascii_upper(c) && i + 1 < text.size() && ascii_lower(text[i + 1])) {
      cue = true;
    }
    const bool digit = c >= '0' && c <= '9', digit_before = i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9';
    if (i > 0 && ((digit_before && ascii_upper(c)) || (ascii_lower(text[i - 1]) && digit))) cue = true;
  }
  // Only lines that can hold a personal item pay for the second reading:
  // a number (streets, accounts, phones, keys), an "@", or a secret's name
  // given a value, whose value needs no digit ("api key: …", where
  // "apikey:" is no name the secret rules take).
  const bool item_marks =
      std::any_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '@'; }) ||
      names_a_secret(text);
  if (!letters || !item_marks) return false;
  return cue || fast.confidence < 0.9f || fast.lowest < 0.6f;
}

bool full_latin_wins(const LineReading& fast, const LineReading& full, std::span<const std::string> fast_list) {
  auto count = [](const LineReading& r) {
    return std::count_if(r.chars.begin(), r.chars.end(), [](const DecodedChar& c) { return non_blank(c.text); });
  };
  const auto nF = count(fast), nT = count(full);
  if (nT == 0 || full.confidence < 0.6f) return false;
  // The same characters with the spaces between words the fast reader
  // dropped.
  auto non_blank_text = [](const LineReading& r) {
    std::string out;
    for (const DecodedChar& c : r.chars) {
      if (non_blank(c.text)) out += c.text;
    }
    return out;
  };
  auto blanks = [&](const LineReading& r) { return static_cast<std::ptrdiff_t>(r.chars.size()) - count(r); };
  if (non_blank_text(full) == non_blank_text(fast) && blanks(full) > blanks(fast)) return true;
  // About as long as the fast reading: the same line, read better.
  if (nT * 4 < nF * 3 || nT * 3 > nF * 4 + 3) return false;
  // A letter the fast reader cannot give at all.
  return std::any_of(full.chars.begin(), full.chars.end(), [&](const DecodedChar& c) {
    return non_blank(c.text) && std::find(fast_list.begin(), fast_list.end(), c.text) == fast_list.end();
  });
}

// --------------------------------------------------------------- line parts

namespace {

bool in_part(const DecodedChar& c, const LinePart& part) {
  const std::uint64_t middle = (c.start + c.end) / 2;
  return middle >= part.start && middle < part.end;
}

}  // namespace

LineReading part_reading(const LineReading& line, const LinePart& part) {
  LineReading out;
  for (const DecodedChar& c : line.chars) {
    if (in_part(c, part)) out.chars.push_back(c);
  }
  out.confidence = line.confidence;
  out.lowest = line.lowest;
  return out;
}

void splice_part(LineReading& line, const Box& line_crop, const LinePart& part, const LineReading& read) {
  static const std::string space = " ";
  const double per_line_column = line_crop.width / resized_width(line_crop.width, line_crop.height);
  const double per_part_column = part.crop.width / resized_width(part.crop.width, part.crop.height);
  auto to_line = [&](std::uint64_t column) {
    const double x = part.crop.x + static_cast<double>(column) * per_part_column;
    const double at = std::round((x - line_crop.x) / per_line_column);
    return std::clamp(static_cast<std::uint64_t>(std::max(at, 0.0)), part.start, part.end);
  };
  std::vector<DecodedChar> placed;
  for (const DecodedChar& c : read.chars) {
    if (placed.empty() && !non_blank(c.text)) continue;  // the part's own leading space
    placed.push_back({c.text, to_line(c.start), std::max(to_line(c.end), to_line(c.start))});
  }
  while (!placed.empty() && !non_blank(placed.back().text)) placed.pop_back();

  std::vector<DecodedChar> out;
  out.reserve(line.chars.size() + placed.size() + 2);
  auto i = line.chars.begin();
  for (; i != line.chars.end() && !in_part(*i, part) && (i->start + i->end) / 2 < part.start; ++i) out.push_back(*i);
  while (i != line.chars.end() && in_part(*i, part)) ++i;
  // A word of the part before, then this part's first word: a space between.
  if (!placed.empty() && !out.empty() && non_blank(out.back().text)) {
    out.push_back({space, out.back().end, std::max(out.back().end, placed.front().start)});
  }
  out.insert(out.end(), placed.begin(), placed.end());
  if (!placed.empty() && i != line.chars.end() && non_blank(i->text)) {
    out.push_back({space, placed.back().end, std::max(placed.back().end, i->start)});
  }
  out.insert(out.end(), i, line.chars.end());
  line.chars = std::move(out);
}

PartScript part_script(const LineReading& part, bool cyrillic_likely) {
  if (reads_as_lookalikes(part, false)) return PartScript::lookalike;
  const std::string text = reading_text(part);
  std::size_t lookalike_words = 0;
  bool latin = false;
  for (std::string_view word : words_of(text)) {
    const WordShape shape = shape_of(word);
    if (shape.letters < 2) continue;
    if (shape.only_lookalikes) ++lookalike_words;
    latin = latin || !shape.only_lookalikes;
  }
  // Where Cyrillic is likely, most words in look-alike letters, two at
  // least: a part of one short word ("cerrar", "on") is too little to go on.
  if (cyrillic_likely && lookalike_words >= 2 && reads_as_lookalikes(part, true)) return PartScript::lookalike;
  return latin ? PartScript::latin : PartScript::neither;
}

bool mixes_scripts(const LineReading& latin, std::span<const LinePart> parts, bool cyrillic_likely) {
  if (parts.size() < 2) return false;
  bool plain = false, lookalike = false;
  for (const LinePart& part : parts) {
    const PartScript script = part_script(part_reading(latin, part), cyrillic_likely);
    plain = plain || script == PartScript::latin;
    lookalike = lookalike || script == PartScript::lookalike;
  }
  return plain && lookalike;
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
                                                             std::vector<std::optional<LineReading>>* finished) {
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
    start = end;
  }
  std::vector<LineReading> result;
  result.reserve(readings.size());
  for (auto& r : readings) result.push_back(std::move(*r));
  return result;
}

std::optional<std::vector<LineReading>> OcrEngine::recognize_batch(Script script, const FrameView& frame,
                                                                   std::span<const Box> crops,
                                                                   std::vector<std::optional<LineReading>>* finished) {
  const CropReader& reader = script == Script::latin      ? *latin_
                             : script == Script::cyrillic ? *cyrillic_
                                                          : *full_latin_;
  if (on_gpu() && reader.characters() != nullptr) {
    if (auto readings = read_on_gpu(script, frame, crops, *reader.characters())) return readings;
    gpu_failed_ = true;  // what was read is discarded; the CPU reads every crop of the call
  }
  auto readings = read_crops_on_cpu(reader, frame, crops, give_way_, finished);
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

std::optional<std::vector<std::vector<DecodedChar>>> OcrEngine::read_lines(const FrameView& frame,
                                                                           std::span<const LineGroup> lines) {
  std::vector<std::uint64_t> keys;
  std::vector<double> anchors(lines.size());
  keys.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) keys.push_back(line_key(frame, lines[i].crop, anchors[i]));
  // What a reading of line i is kept as, and a kept reading at line i's columns.
  auto per_column_of = [&](std::size_t i) {
    const Box& crop = lines[i].crop;
    return crop.width / resized_width(crop.width, crop.height);
  };
  auto kept_of = [&](std::size_t i, std::vector<DecodedChar> chars) {
    return KeptReading{std::move(chars), lines[i].crop.x - anchors[i], per_column_of(i)};
  };

  std::vector<std::optional<std::vector<DecodedChar>>> found(lines.size());
  {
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
      found[i] = kept_chars_for_crop(*kept[i], crop.x - anchors[i], per_column_of(i),
                                     resized_width(crop.width, crop.height));
    }
  }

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
      if (!reread(
              Script::full_latin,
              [&](std::size_t m) { return !cyrillic[m] && !by_parts[m] && wants_full_latin_reading((*latin)[m]); },
              full_wins)) {
        return keep_final_and_fail();
      }
      // A line read part by part: its Latin parts, each alone, where their
      // own text shows it is needed. The line's confidence says nothing of
      // one part (a half in look-alikes lowers it), so it is not asked.
      std::vector<PartAsk> asks;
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

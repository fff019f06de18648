#include "masking/second_reading.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "json/hash.hpp"
#include "masking/frame_text.hpp"
#include "recorder/program/recording_epoch.hpp"
#include "recorder/records/text/case.hpp"
#include "recorder/wording/masking/text/catalogue.hpp"

namespace recorder::masking::frame {

namespace {

std::atomic<bool> second_readings_on{true};
std::atomic<std::size_t> read_again_so_far{0};

bool covered_by(const std::vector<PersonalSpan>& spans, std::size_t from, std::size_t to, SpanKind kind) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const PersonalSpan& s) { return s.kind == kind && s.start <= from && to <= s.end; });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_alnum(char c) { return is_digit(c) || is_capital(c) || (c >= 'a' && c <= 'z'); }

// The end of the run from `at` of characters `in` takes and single spaces
// or dashes between them; `count` the characters taken.
template <typename Takes>
std::size_t run_end(std::string_view t, std::size_t at, Takes in, std::size_t& count) {
  std::size_t end = at;
  count = 0;
  for (std::size_t i = at; i < t.size(); ++i) {
    if (in(t[i])) {
      ++count;
      end = i + 1;
    } else if (!((t[i] == ' ' || t[i] == '-') && i + 1 < t.size() && in(t[i + 1]) && end == i)) {
      break;
    }
  }
  return end;
}

}  // namespace

bool wants_second_reading(std::string_view t, const std::vector<PersonalSpan>& spans) {
  // An `@` inside no address.
  for (std::size_t at = t.find('@'); at != std::string_view::npos; at = t.find('@', at + 1)) {
    if (!covered_by(spans, at, at + 1, SpanKind::email)) return true;
  }
  const std::string lower = text::full_lower_case(t);
  const bool iban_word = lower.find("iban") != std::string::npos;
  bool any_iban = false;
  for (const PersonalSpan& s : spans) any_iban = any_iban || s.kind == SpanKind::iban;
  if (iban_word && !any_iban) return true;
  for (std::size_t at = 0; at < t.size(); ++at) {
    if (at > 0 && is_alnum(t[at - 1])) continue;
    std::size_t n = 0;
    // Two capitals and two digits before a long run: an account number.
    if (at + 4 < t.size() && is_capital(t[at]) && is_capital(t[at + 1]) && is_digit(t[at + 2]) && is_digit(t[at + 3])) {
      const std::size_t end = run_end(t, at, is_alnum, n);
      if (n >= 15 && !covered_by(spans, at, end, SpanKind::iban)) return true;
    }
    // Thirteen digits or more in groups: a card.
    if (is_digit(t[at])) {
      const std::size_t end = run_end(t, at, is_digit, n);
      if (n >= 13 && n <= 19 && !covered_by(spans, at, end, SpanKind::card) &&
          !covered_by(spans, at, end, SpanKind::iban) && !covered_by(spans, at, end, SpanKind::phone)) {
        return true;
      }
    }
  }
  // A phone label before five digits or more that no phone span holds.
  bool any_phone = false;
  for (const PersonalSpan& s : spans) any_phone = any_phone || s.kind == SpanKind::phone;
  if (!any_phone) {
    for (std::string_view label : pii::phone_labels()) {
      const std::size_t at = lower.find(label);
      if (at == std::string::npos || (at > 0 && is_alnum(lower[at - 1]))) continue;
      const std::size_t digits = static_cast<std::size_t>(
          std::count_if(lower.begin() + static_cast<std::ptrdiff_t>(at), lower.end(), is_digit));
      if (digits >= 5) return true;
    }
  }
  return false;
}

void set_second_readings_for_tests(bool on) { second_readings_on = on; }
std::size_t second_readings_so_far() { return read_again_so_far; }

namespace {

// About this many pixels a line in the picture read again.
constexpr double kEnlargedLine = 40;

struct Strip {
  std::size_t line = 0;   // the index of the line read again
  double left = 0, top = 0;  // the crop's corner in the frame
  double scale = 1;
  std::uint32_t y = 0, height = 0;  // the strip's rows in the stacked picture
  bool kept = false;                // read on an earlier frame, not stacked
};

// A line that stays in view is cut out the same to the pixel frame after
// frame, and its likely item fails the same way, so each of a recording's
// frames would read it again as the last did: on a page with a few such
// lines, as long as the whole first reading a click. What a crop's second
// reading gave is kept for the rest of the recording, as the recogniser
// keeps its line readings (the first masking after it ended forgets them);
// the boxes in the crop's own enlarged pixels, from the stacked picture's
// left edge and the strip's top.
struct KeptKey {
  std::uint64_t pixels = 0;  // of the crop, as cut from the frame
  std::uint32_t width = 0, height = 0;
  double scale = 1;
  std::string text;  // the first reading
  auto operator<=>(const KeptKey&) const = default;
};

struct KeptReadings {
  std::mutex lock;
  std::uint64_t epoch = 0;
  std::map<KeptKey, std::vector<RecognizedLine>> map;
};

// Some eight frames' worth of lines; past it the kept ones are forgotten.
constexpr std::size_t kKeptLimit = 64;

KeptReadings& kept_readings() {
  static KeptReadings kept;
  return kept;
}

// The kept reading of `key`, if this recording read it.
std::optional<std::vector<RecognizedLine>> kept_reading(const KeptKey& key) {
  KeptReadings& kept = kept_readings();
  std::lock_guard lock(kept.lock);
  const std::uint64_t now = session::recording_epoch().load(std::memory_order_relaxed);
  if (now != kept.epoch) {
    kept.epoch = now;
    kept.map.clear();
  }
  auto it = kept.map.find(key);
  if (it == kept.map.end()) return std::nullopt;
  return it->second;
}

void keep_reading(KeptKey key, std::vector<RecognizedLine> lines) {
  KeptReadings& kept = kept_readings();
  std::lock_guard lock(kept.lock);
  if (kept.epoch != session::recording_epoch().load(std::memory_order_relaxed)) return;
  if (kept.map.size() >= kKeptLimit) kept.map.clear();
  kept.map.insert_or_assign(std::move(key), std::move(lines));
}

std::array<std::uint8_t, 4> pixel_at(FramePixels p, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * p.width + x) * 4;
  return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2], 255};
}

std::size_t items_in(const std::vector<PersonalSpan>& spans) {
  return static_cast<std::size_t>(std::count_if(spans.begin(), spans.end(), [](const PersonalSpan& s) {
    return s.kind != SpanKind::locality;
  }));
}

// The line's own ink inside its box: the pixels some channel of which
// lies more than 32 off the box's corner, the line's ground, with a pixel
// round them; the box itself when it holds none. A box fitted a pixel
// wider or taller on another frame gives the same, so the crop cut round
// it, its enlargement and its key are the same wherever the line is shown.
Box ink_of(FramePixels p, const Box& b) {
  const auto x0 = static_cast<std::uint32_t>(std::clamp(std::floor(b.x), 0.0, p.width - 1.0));
  const auto y0 = static_cast<std::uint32_t>(std::clamp(std::floor(b.y), 0.0, p.height - 1.0));
  const auto x1 = static_cast<std::uint32_t>(std::clamp(std::ceil(b.x + b.width), x0 + 1.0, static_cast<double>(p.width)));
  const auto y1 = static_cast<std::uint32_t>(std::clamp(std::ceil(b.y + b.height), y0 + 1.0, static_cast<double>(p.height)));
  const auto ground = pixel_at(p, x0, y0);
  std::uint32_t left = x1, right = x0, top = y1, bottom = y0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const auto px = pixel_at(p, x, y);
      bool ink = false;
      for (int c = 0; c < 3; ++c) ink = ink || std::abs(int{px[c]} - int{ground[c]}) > 32;
      if (!ink) continue;
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
  }
  if (left >= right) return b;
  const double l = std::max(left, x0 + 1) - 1.0, t = std::max(top, y0 + 1) - 1.0;
  return Box{l, t, std::min(right + 1, x1) - l, std::min(bottom + 1, y1) - t};
}

void place_back(Box& b, const Strip& s) {
  b.x = s.left + b.x / s.scale;
  b.y = s.top + (b.y - s.y) / s.scale;
  b.width /= s.scale;
  b.height /= s.scale;
}

}  // namespace

std::size_t read_failed_lines_again(FramePixels pixels, std::vector<RecognizedLine>& lines,
                                    std::vector<std::vector<PersonalSpan>>& spans,
                                    const capture::ocr::TextRecognizer& recognizer,
                                    const capture::ocr::LineScanner& scanner) {
  if (!second_readings_on || pixels.width == 0 || pixels.height == 0 ||
      pixels.rgba.size() < std::size_t{pixels.width} * pixels.height * 4) {
    return 0;
  }
  // The crops, each enlarged, stacked one under the other on their own
  // ground with a line's height between them.
  std::vector<Strip> strips;
  std::vector<std::vector<std::uint8_t>> crops;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::vector<KeptKey> keys;
  std::vector<std::vector<RecognizedLine>> again;  // each strip's second reading
  std::uint32_t width = 0, height = 0;
  constexpr std::uint32_t kGap = 24;
  for (std::size_t i = 0; i < lines.size() && strips.size() < kSecondReadingsAFrame; ++i) {
    if (!wants_second_reading(lines[i].text, spans[i])) continue;
    if (!std::isfinite(lines[i].box.x) || !std::isfinite(lines[i].box.y) || !(lines[i].box.width > 0) ||
        !(lines[i].box.height > 2)) {
      continue;
    }
    const Box b = ink_of(pixels, lines[i].box);
    if (!(b.height > 2)) continue;
    const double pad = 0.35 * b.height;
    const double left = std::clamp(std::floor(b.x - pad), 0.0, pixels.width - 1.0);
    const double top = std::clamp(std::floor(b.y - pad), 0.0, pixels.height - 1.0);
    const double right = std::clamp(std::ceil(b.x + b.width + pad), left + 1, static_cast<double>(pixels.width));
    const double bottom = std::clamp(std::ceil(b.y + b.height + pad), top + 1, static_cast<double>(pixels.height));
    const auto cw = static_cast<std::uint32_t>(right - left), ch = static_cast<std::uint32_t>(bottom - top);
    const double scale = std::clamp(kEnlargedLine / b.height, 1.0, 4.0);
    const auto ew = static_cast<std::uint32_t>(std::lround(cw * scale));
    const auto eh = static_cast<std::uint32_t>(std::lround(ch * scale));
    if (ew > 8192 || eh > 512) continue;
    std::vector<std::uint8_t> crop(std::size_t{cw} * ch * 4);
    for (std::uint32_t y = 0; y < ch; ++y) {
      const std::size_t from = ((std::size_t{static_cast<std::uint32_t>(top)} + y) * pixels.width +
                                static_cast<std::uint32_t>(left)) * 4;
      std::copy_n(pixels.rgba.begin() + static_cast<std::ptrdiff_t>(from), std::size_t{cw} * 4,
                  crop.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * cw * 4));
    }
    KeptKey key{json::fnv1a_64({reinterpret_cast<const char*>(crop.data()), crop.size()}), cw, ch, scale,
                lines[i].text};
    if (auto kept = kept_reading(key)) {
      strips.push_back({i, left, top, scale, 0, eh, true});
      again.push_back(std::move(*kept));
      crops.emplace_back();
      sizes.emplace_back(ew, eh);
      keys.push_back(std::move(key));
      continue;
    }
    // Enlarged by bilinear interpolation.
    std::vector<std::uint8_t> big(std::size_t{ew} * eh * 4);
    for (std::uint32_t y = 0; y < eh; ++y) {
      const double sy = std::clamp((y + 0.5) / scale - 0.5, 0.0, ch - 1.0);
      const auto y0 = static_cast<std::uint32_t>(sy);
      const std::uint32_t y1 = std::min(y0 + 1, ch - 1);
      const double fy = sy - y0;
      for (std::uint32_t x = 0; x < ew; ++x) {
        const double sx = std::clamp((x + 0.5) / scale - 0.5, 0.0, cw - 1.0);
        const auto x0 = static_cast<std::uint32_t>(sx);
        const std::uint32_t x1 = std::min(x0 + 1, cw - 1);
        const double fx = sx - x0;
        for (int c = 0; c < 4; ++c) {
          auto at = [&](std::uint32_t px, std::uint32_t py) {
            return static_cast<double>(crop[(std::size_t{py} * cw + px) * 4 + c]);
          };
          const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                           (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
          big[(std::size_t{y} * ew + x) * 4 + c] = static_cast<std::uint8_t>(std::lround(v));
        }
      }
    }
    strips.push_back({i, left, top, scale, height + kGap, eh});
    height += eh + 2 * kGap;
    width = std::max(width, ew + 2 * kGap);
    crops.push_back(std::move(big));
    sizes.emplace_back(ew, eh);
    keys.push_back(std::move(key));
    again.emplace_back();
  }
  if (strips.empty()) return 0;
  const auto to_read = static_cast<std::size_t>(
      std::count_if(strips.begin(), strips.end(), [](const Strip& s) { return !s.kept; }));
  read_again_so_far += to_read;

  std::vector<std::uint8_t> picture(std::size_t{width} * height * 4);
  for (std::size_t k = 0; k < strips.size(); ++k) {
    const Strip& s = strips[k];
    if (s.kept) continue;
    // Each strip's band takes the colour of its crop's corner: the line's
    // ground.
    const auto ground =
        pixel_at(pixels, static_cast<std::uint32_t>(s.left), static_cast<std::uint32_t>(s.top));
    for (std::uint32_t y = s.y - kGap; y < s.y + s.height + kGap; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        std::copy(ground.begin(), ground.end(), picture.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * width + x) * 4));
      }
    }
    const auto [ew, eh] = sizes[k];
    for (std::uint32_t y = 0; y < eh; ++y) {
      std::copy_n(crops[k].begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * ew * 4), std::size_t{ew} * 4,
                  picture.begin() + static_cast<std::ptrdiff_t>((std::size_t{s.y + y} * width + kGap) * 4));
    }
  }
  crops = {};
  for (Strip& s : strips) s.left -= kGap / s.scale;  // the crop stands kGap in

  if (to_read > 0) {
    capture::ocr::OcrAnswer answer = recognizer(capture::ocr::FrameView{picture, width, height}, scanner);
    if (!answer.ok()) return strips.size();
    // The second reading of each strip: the lines whose middle lies in it,
    // their boxes from the strip's top.
    for (RecognizedLine& read : std::move(answer).value()) {
      const double middle = read.box.y + read.box.height / 2;
      for (std::size_t k = 0; k < strips.size(); ++k) {
        const Strip& s = strips[k];
        if (s.kept || middle < s.y || middle >= s.y + s.height) continue;
        read.box.y -= s.y;
        for (capture::ocr::SpanBox& sb : read.span_boxes) sb.y -= s.y;
        again[k].push_back(std::move(read));
        break;
      }
    }
    for (std::size_t k = 0; k < strips.size(); ++k) {
      if (!strips[k].kept) keep_reading(std::move(keys[k]), again[k]);
    }
  }
  picture = {};
  // Each reading placed back on the frame.
  for (std::size_t k = 0; k < strips.size(); ++k) {
    Strip s = strips[k];
    s.y = 0;
    for (RecognizedLine& read : again[k]) {
      place_back(read.box, s);
      for (capture::ocr::SpanBox& sb : read.span_boxes) {
        Box b{sb.x, sb.y, sb.width, sb.height};
        place_back(b, s);
        sb.x = b.x, sb.y = b.y, sb.width = b.width, sb.height = b.height;
      }
      read.tile = lines[s.line].tile;
    }
  }
  // Replacements go from the last line up, so the indices before stay.
  for (std::size_t k = strips.size(); k-- > 0;) {
    if (again[k].empty()) continue;
    std::sort(again[k].begin(), again[k].end(), [](const auto& a, const auto& b) { return a.box.x < b.box.x; });
    std::vector<std::vector<PersonalSpan>> found;
    std::size_t items = 0;
    bool still_failing = false;
    for (const RecognizedLine& l : again[k]) {
      found.push_back(find_personal_spans(l.text));
      items += items_in(found.back());
      still_failing = still_failing || wants_second_reading(l.text, found.back());
    }
    const std::size_t i = strips[k].line;
    const std::size_t before = items_in(spans[i]);
    if (!(items > before || (items == before && items > 0 && !still_failing))) continue;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(again[k].begin()),
                 std::make_move_iterator(again[k].end()));
    spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  }
  return strips.size();
}

}  // namespace recorder::masking::frame

#include "recorder/ocr/capture/ocr/phrases.hpp"

#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "recorder/storage/lookups.hpp"

namespace recorder::capture::ocr {
namespace {

constexpr std::string_view kUnreadable = "the kept frame could not be read";
constexpr double kPad = 2;
constexpr double kMaskedShare = 0.8;

bool on_boundary(std::string_view text, std::size_t at) {
  return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

struct Edges {
  double left = std::numeric_limits<double>::infinity();
  double top = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  double bottom = -std::numeric_limits<double>::infinity();
};

void take(Edges& e, const TextBox& box) {
  double x = box.x, y = box.y;
  double r = x + box.width, b = y + box.height;
  if (!std::isnan(x)) e.left = std::min(e.left, x);
  if (!std::isnan(y)) e.top = std::min(e.top, y);
  if (!std::isnan(r)) e.right = std::max(e.right, r);
  if (!std::isnan(b)) e.bottom = std::max(e.bottom, b);
}

bool mostly_masked(const Edges& e, std::span<const records::Mark> masked) {
  double area = (e.right - e.left) * (e.bottom - e.top);
  for (const records::Mark& mark : masked) {
    double mx = mark.x, my = mark.y;
    double ow = std::min(e.right, mx + mark.width) - std::max(e.left, mx);
    double oh = std::min(e.bottom, my + mark.height) - std::max(e.top, my);
    if (ow > 0 && oh > 0 && (ow * oh) / area >= kMaskedShare) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<FrameLine>> recognise_step_frame(const std::filesystem::path& folder,
                                                           const records::FrameFile& frame,
                                                           const StepFrameRecogniser& recognise) {
  std::optional<std::string> bytes = storage::read_plain_frame_in_folder(folder, folder / frame.file);
  if (!bytes) return std::nullopt;
  auto picture = decode_frame_file(*bytes, frame.pixelWidth, frame.pixelHeight);
  if (!picture) return std::nullopt;
  LineScanner words = [](std::string_view line) { return text::word_spans(line); };
  return recognise(StepPicture{*picture, frame}, words);
}

platform::Result<RgbaPicture> decode_frame_file(std::string_view webp, std::uint32_t width, std::uint32_t height) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(webp.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, webp.size(), &features) != VP8_STATUS_OK) return platform::Error{std::string(kUnreadable)};
  if (features.width <= 0 || features.height <= 0 || static_cast<std::uint32_t>(features.width) != width ||
      static_cast<std::uint32_t>(features.height) != height) {
    return platform::Error{std::string(kUnreadable)};
  }
  RgbaPicture picture;
  picture.width = width;
  picture.height = height;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  picture.pixels.resize(stride * height);
  // Decoding as RGBA gives a picture without alpha an alpha of 255.
  if (!WebPDecodeRGBAInto(data, webp.size(), picture.pixels.data(), picture.pixels.size(), static_cast<int>(stride))) {
    return platform::Error{std::string(kUnreadable)};
  }
  return picture;
}

std::vector<Word> words_with_boxes(const FrameLine& line, std::span<const ByteSpan> spans) {
  std::vector<Word> words;
  words.reserve(spans.size());
  std::string_view text = line.text;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const ByteSpan& span = spans[i];
    if (span.start > span.end || span.end > text.size()) continue;
    if (!on_boundary(text, span.start) || !on_boundary(text, span.end)) continue;
    TextBox box = i < line.word_boxes.size() && line.word_boxes[i] ? *line.word_boxes[i] : line.box;
    words.push_back({text.substr(span.start, span.end - span.start), box});
  }
  return words;
}

std::vector<records::PercentBox> phrase_boxes(std::span<const FrameLine> lines,
                                              std::span<const std::vector<std::string>> phrases, std::uint32_t width,
                                              std::uint32_t height, std::span<const records::Mark> masked) {
  std::vector<records::PercentBox> found;
  const double w = width, h = height;
  const double across = width == 0 ? 1.0 : w;
  const double down = height == 0 ? 1.0 : h;
  for (const FrameLine& line : lines) {
    std::vector<ByteSpan> spans = text::word_spans(line.text);
    std::vector<Word> words = words_with_boxes(line, spans);
    for (const std::vector<std::string>& phrase : phrases) {
      if (phrase.empty() || phrase.size() > words.size()) continue;
      for (std::size_t start = 0; start + phrase.size() <= words.size(); ++start) {
        bool same = true;
        for (std::size_t k = 0; k < phrase.size() && same; ++k) same = words[start + k].text == phrase[k];
        if (!same) continue;
        Edges e;
        for (std::size_t k = 0; k < phrase.size(); ++k) take(e, words[start + k].box);
        e.left = std::max(e.left - kPad, 0.0);
        e.top = std::max(e.top - kPad, 0.0);
        e.right = std::min(e.right + kPad, w);
        e.bottom = std::min(e.bottom + kPad, h);
        if (!(e.right > e.left) || !(e.bottom > e.top)) continue;
        if (mostly_masked(e, masked)) continue;
        found.push_back({e.left * 100 / across, e.top * 100 / down, (e.right - e.left) * 100 / across,
                         (e.bottom - e.top) * 100 / down});
      }
    }
  }
  return found;
}

}  // namespace recorder::capture::ocr

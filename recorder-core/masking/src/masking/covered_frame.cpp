#include "recorder/masking/covered_frame.hpp"

#include <webp/decode.h>

#include <algorithm>
#include <limits>

#include "recorder/masking/blur.hpp"
#include "recorder/records/tables/step_picture.hpp"

namespace recorder::masking {

using records::Mark;
using records::MarkKind;

namespace {

// The record's automatic and settled marks, then the covers cut to the
// frame; covers already in the record are replaced, never kept twice.
std::vector<Mark> marks_with_covers(std::span<const Mark> marks, std::span<const Mark> covers, std::uint32_t width,
                                    std::uint32_t height) {
  std::vector<Mark> out;
  for (const Mark& m : marks) {
    if (m.kind != MarkKind::byHand) out.push_back(m);
  }
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint32_t>::max();
  for (const Mark& c : covers) {
    const std::uint64_t right = std::min<std::uint64_t>(std::min<std::uint64_t>(std::uint64_t{c.x} + c.width, kTop), width);
    const std::uint64_t bottom =
        std::min<std::uint64_t>(std::min<std::uint64_t>(std::uint64_t{c.y} + c.height, kTop), height);
    if (right <= c.x || bottom <= c.y) continue;
    out.push_back(Mark{MarkKind::byHand, c.x, c.y, static_cast<std::uint32_t>(right - c.x),
                       static_cast<std::uint32_t>(bottom - c.y)});
  }
  return out;
}

}  // namespace

platform::Result<CoveredFrame> render_covered_frame(std::string_view kept_picture, const CoveredFrameRecord& record,
                                                    std::span<const Mark> covers, std::string url) {
  if (!record.marks) return platform::Error{};
  std::vector<Mark> marks = marks_with_covers(*record.marks, covers, record.pixel_width, record.pixel_height);
  CoveredFrame out{record, std::nullopt};
  out.record.url = std::move(url);
  const bool any_cover = std::any_of(marks.begin(), marks.end(), [](const Mark& m) { return m.kind == MarkKind::byHand; });
  if (!any_cover) {
    out.record.marks = std::move(marks);
    return out;
  }
  auto kept = decode_kept_frame(kept_picture, record.pixel_width, record.pixel_height, record.placement, record.scale);
  if (!kept.ok()) return kept.error();
  std::vector<Mark> by_hand;
  for (const Mark& m : marks) {
    if (m.kind == MarkKind::byHand) by_hand.push_back(m);
  }
  if (blur_marks(kept->pixels, kept->width, kept->height, record.scale, by_hand)) return platform::Error{};
  auto encoded = encode_covered_frame(*kept, std::move(marks));
  if (!encoded.ok()) return encoded.error();
  out.record.marks = std::move(encoded->marks);
  out.picture = std::move(encoded->picture);
  return out;
}

CoveredFrameRecord settle_covers(const CoveredFrameRecord& record) {
  CoveredFrameRecord copy = record;
  if (copy.marks) {
    for (Mark& m : *copy.marks) {
      if (m.kind == MarkKind::byHand) m.kind = MarkKind::settled;
    }
  }
  return copy;
}

platform::Result<KeptFrame> decode_kept_frame(std::string_view webp, std::uint32_t width, std::uint32_t height,
                                              capture::Box placement, double scale) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(webp.data());
  int w = 0;
  int h = 0;
  // The size is checked before anything is decoded, so a picture of the
  // wrong size never costs its pixels.
  if (webp.empty() || !WebPGetInfo(data, webp.size(), &w, &h) || w <= 0 || h <= 0 ||
      static_cast<std::uint32_t>(w) != width || static_cast<std::uint32_t>(h) != height) {
    return platform::Error{std::string(kKeptFrameUnread)};
  }
  KeptFrame frame{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height, placement, scale};
  if (!WebPDecodeRGBAInto(data, webp.size(), frame.pixels.data(), frame.pixels.size(), static_cast<int>(width * 4))) {
    return platform::Error{std::string(kKeptFrameUnread)};
  }
  return frame;
}

platform::Result<EncodedCoveredFrame> encode_covered_frame(const KeptFrame& frame, std::vector<Mark> marks) {
  auto picture = tables::encode_step_picture(frame.pixels, frame.width, frame.height);
  if (!picture.ok()) return picture.error();
  return EncodedCoveredFrame{std::move(*picture), std::move(marks)};
}

}  // namespace recorder::masking

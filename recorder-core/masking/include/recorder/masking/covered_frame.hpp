#pragma once

// A step frame with the covers the user drew in review: the kept picture
// with the covers blurred into it, encoded like every step picture.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/records/marks.hpp"

namespace recorder::masking {

// The fields of a draft step's frame that covering reads and writes; review
// copies the rest of its record unchanged.
struct CoveredFrameRecord {
  std::string url;
  std::optional<std::vector<records::Mark>> marks;
  double scale = 1;
  capture::Box placement;  // passed on unchanged
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  friend bool operator==(const CoveredFrameRecord&, const CoveredFrameRecord&) = default;
};

struct CoveredFrame {
  CoveredFrameRecord record;
  std::optional<std::string> picture;  // WebP; none when there are no covers
};

inline constexpr std::string_view kKeptFrameUnread = "the kept frame could not be read";

// Covers are read for their rectangles only. Fails with an empty message
// when the record has no mark list or the blur refuses the pixels, with
// `kKeptFrameUnread`, or with the encoder's failure.
platform::Result<CoveredFrame> render_covered_frame(std::string_view kept_picture, const CoveredFrameRecord& record,
                                                    std::span<const records::Mark> covers, std::string url);

// A copy in which every cover drawn by hand counts as settled.
CoveredFrameRecord settle_covers(const CoveredFrameRecord& record);

// A decoded kept picture: RGBA, alpha 255 where the picture has none.
struct KeptFrame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  capture::Box placement;
  double scale = 1;
};

// Fails with `kKeptFrameUnread` when the bytes do not decode or the picture
// is not exactly width × height.
platform::Result<KeptFrame> decode_kept_frame(std::string_view webp, std::uint32_t width, std::uint32_t height,
                                              capture::Box placement, double scale);

struct EncodedCoveredFrame {
  std::string picture;  // WebP
  std::vector<records::Mark> marks;
};
platform::Result<EncodedCoveredFrame> encode_covered_frame(const KeptFrame& frame, std::vector<records::Mark> marks);

}  // namespace recorder::masking

#include "recorder/masking/covered_frame.hpp"

namespace recorder::masking {

platform::Result<CoveredFrame> render_covered_frame(std::string_view, const CoveredFrameRecord&,
                                                    std::span<const records::Mark>, std::string) {
  return platform::Error{};
}

CoveredFrameRecord settle_covers(const CoveredFrameRecord& record) { return record; }

platform::Result<KeptFrame> decode_kept_frame(std::string_view, std::uint32_t, std::uint32_t, capture::Box, double) {
  return platform::Error{std::string(kKeptFrameUnread)};
}

platform::Result<EncodedCoveredFrame> encode_covered_frame(const KeptFrame&, std::vector<records::Mark>) {
  return platform::Error{};
}

}  // namespace recorder::masking

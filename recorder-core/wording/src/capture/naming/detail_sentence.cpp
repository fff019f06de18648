#include "recorder/wording/capture/naming/detail_sentence.hpp"

#include <vector>

#include "recorder/records/text/clip.hpp"
#include "recorder/wording/capture/naming/text_util.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::capture::naming {
namespace {

constexpr std::string_view kDetailDash = "\u2014";
constexpr std::string_view kDetailEllipsis = "\u2026";

bool ends_in_punctuation(std::string_view line) {
  if (line.ends_with(kDetailEllipsis)) return true;
  if (line.empty()) return false;
  switch (line.back()) {
    case ',': case '.': case ':': case ';': case '!': case '?': return true;
    default: return false;
  }
}

}  // namespace

std::optional<std::string> sentence_from_detail(std::string_view detail, tables::UnblurredSet unblurred,
                                                std::size_t limit) {
  std::string joined;
  std::size_t from = 0;
  while (from <= detail.size()) {
    std::size_t end = detail.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = detail.size();
    std::string_view line = naming::detail::trim(detail.substr(from, end - from));
    from = end + 1;
    if (line.empty()) continue;
    std::string spaced;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t dash = line.find(kDetailDash, at);
      if (dash == std::string_view::npos) {
        spaced.append(line.substr(at));
        break;
      }
      spaced.append(line.substr(at, dash - at)).append(" ").append(kDetailDash).append(" ");
      at = dash + kDetailDash.size();
    }
    // The comma goes where a line break was, so the last line gets none.
    if (!joined.empty()) {
      if (!ends_in_punctuation(joined)) joined += ',';
      joined += ' ';
    }
    joined += spaced;
  }
  if (masking::holds_masked_text(unblurred, joined)) return std::nullopt;
  auto clipped = recorder::text::clip_text(joined, limit);
  if (!clipped || masking::holds_masked_text(unblurred, *clipped)) return std::nullopt;
  return clipped;
}

}  // namespace recorder::capture::naming

#pragma once

// Character-level helpers the frame passes share. Texts are UTF-8 as the
// recogniser gives them; a byte that does not decode counts as U+FFFD.

#include <cstddef>
#include <string_view>
#include <vector>

#include "recorder/records/text/scalars.hpp"
#include "recorder/wording/masking/text/chars.hpp"

namespace recorder::masking::frame {

inline std::vector<char32_t> scalars_of(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < text.size();) out.push_back(text::detail::next_scalar(text, at));
  return out;
}

inline std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) text::detail::next_scalar(text, at);
  return n;
}

inline bool is_boundary(std::string_view text, std::size_t at) {
  return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

using pii::trim_end;
using pii::trim_start;

inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace recorder::masking::frame

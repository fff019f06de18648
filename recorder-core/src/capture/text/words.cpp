#include "recorder/capture/text/words.hpp"

#include <unicode/uchar.h>

#include "text/scalars.hpp"

namespace recorder::capture::text {

bool starts_lower_case(std::string_view text) {
  if (text.empty()) return false;
  std::size_t at = 0;
  std::int32_t c = recorder::text::detail::next_scalar_or_invalid(text, at);
  if (c < 0) return false;
  if (c >= 'a' && c <= 'z') return true;
  return u_hasBinaryProperty(c, UCHAR_LOWERCASE);
}

}  // namespace recorder::capture::text

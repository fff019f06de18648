#include "text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

#include "plain/chars.hpp"

namespace ai::text {

namespace {
// Where each scalar starts, and the end.
std::vector<std::size_t> scalar_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  const auto n = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < n;) {
    starts.push_back(static_cast<std::size_t>(i));
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
  }
  starts.push_back(text.size());
  return starts;
}
}  // namespace

std::string_view trim(std::string_view text) {
  const auto starts = scalar_starts(text);
  std::size_t first = 0;
  std::size_t last = starts.size() - 1;
  auto white = [&](std::size_t k) {
    std::size_t length = 0;
    return plain::is_white_space(plain::first_scalar(text.substr(starts[k]), &length));
  };
  while (first < last && white(first)) ++first;
  while (last > first && white(last - 1)) --last;
  return text.substr(starts[first], starts[last] - starts[first]);
}

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char32_t c : plain::to_scalars(bytes)) plain::append_utf8(out, c);
  return out;
}

std::size_t scalar_count(std::string_view text) { return scalar_starts(text).size() - 1; }

std::string_view last_scalars(std::string_view text, std::size_t count) {
  const auto starts = scalar_starts(text);
  const std::size_t scalars = starts.size() - 1;
  if (count >= scalars) return text;
  return text.substr(starts[scalars - count]);
}

}  // namespace ai::text

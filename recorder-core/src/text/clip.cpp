#include "recorder/text/clip.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace recorder::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The next scalar value of the text from `at`, moving `at` past it.
char32_t next_scalar(std::string_view text, std::size_t& at) {
  UChar32 c = 0;
  auto i = static_cast<std::int32_t>(at);
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
  at = static_cast<std::size_t>(i);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

void append_scalar(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  // Every value here is a scalar value, and four bytes hold any of them.
  U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(bytes), length, static_cast<UChar32>(c));
  out.append(bytes, static_cast<std::size_t>(length));
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace

std::optional<std::string> clip_text(std::string_view text, std::size_t limit) {
  // Collapse first, remembering where each kept character ends, so that the
  // cut below falls between whole characters.
  std::string collapsed;
  collapsed.reserve(text.size());
  std::size_t characters = 0;
  std::size_t cut = 0;  // byte length of the first limit - 1 characters
  bool pending_space = false;
  auto keep = [&](char32_t c) {
    append_scalar(collapsed, c);
    ++characters;
    if (limit > 0 && characters == limit - 1) cut = collapsed.size();
  };
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = next_scalar(text, at);
    if (is_white_space(c)) {
      pending_space = characters > 0;
      continue;
    }
    if (pending_space) keep(U' ');
    pending_space = false;
    keep(c);
  }
  if (characters == 0) return std::nullopt;
  if (characters <= limit) return collapsed;
  collapsed.resize(limit == 0 ? 0 : cut);
  collapsed += kEllipsis;
  return collapsed;
}

bool is_blank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!is_white_space(next_scalar(text, at))) return false;
  }
  return true;
}

}  // namespace recorder::text

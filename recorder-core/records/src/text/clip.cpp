#include "recorder/records/text/clip.hpp"

#include "recorder/records/text/scalars.hpp"

namespace recorder::text {
namespace {

using detail::append_scalar;
using detail::is_white_space;
using detail::next_scalar;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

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

#include "recorder/records/review/links.hpp"

#include <array>
#include <cstddef>

#include "recorder/records/text/scalars.hpp"

namespace recorder::review {
namespace {

constexpr std::size_t kMaxLinkCharacters = 2048;
constexpr std::array<std::string_view, 3> kSchemes = {"http://", "https://", "mailto:"};

bool starts_without_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool is_link_url(std::string_view url) {
  bool scheme = false;
  for (std::string_view prefix : kSchemes) scheme = scheme || starts_without_case(url, prefix);
  if (!scheme) return false;
  std::size_t count = 0;
  for (std::size_t at = 0; at < url.size();) {
    const char32_t c = text::detail::next_scalar(url, at);
    if (++count > kMaxLinkCharacters) return false;
    if (text::detail::is_white_space(c) || is_control(c)) return false;
  }
  return true;
}

}  // namespace recorder::review

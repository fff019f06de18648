#include "recorder/records/manifest/frame_names.hpp"

#include <charconv>

namespace recorder::manifest {
namespace {

constexpr std::string_view kPrefix = "step-";
constexpr std::string_view kSuffix = ".webp";
constexpr std::string_view kCovered = "-covered-";

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The part between "step-" and ".webp"; none when the name lacks either end.
std::optional<std::string_view> middle_of(std::string_view name) {
  if (name.size() < kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  return name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
}

}  // namespace

bool is_plain_frame_name(std::string_view name) {
  auto middle = middle_of(name);
  return middle && all_digits(*middle);
}

bool is_frame_name(std::string_view name) {
  return is_plain_frame_name(name) || parse_covered_frame_name(name).has_value();
}

std::optional<CoveredFrame> parse_covered_frame_name(std::string_view name) {
  auto middle = middle_of(name);
  if (!middle || middle->empty()) return std::nullopt;
  auto split = middle->find(kCovered);
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view digits = middle->substr(0, split);
  std::string_view number = middle->substr(split + kCovered.size());
  if (!all_digits(digits) || number.empty()) return std::nullopt;
  // from_chars takes no sign and stops at the first non-digit; the rebuilt
  // name below refuses what it left over and leading zeros alike.
  std::uint32_t cover = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), cover);
  if (error != std::errc{} || end == number.data()) return std::nullopt;
  std::string plain = std::string(kPrefix) + std::string(digits) + std::string(kSuffix);
  if (covered_frame_name(plain, cover) != name) return std::nullopt;
  return CoveredFrame{std::move(plain), cover};
}

std::string covered_frame_name(std::string_view plain, std::uint32_t cover) {
  std::string_view stem = plain.ends_with(kSuffix) ? plain.substr(0, plain.size() - kSuffix.size()) : plain;
  return std::string(stem) + std::string(kCovered) + std::to_string(cover) + std::string(kSuffix);
}

}  // namespace recorder::manifest

#include "settings.hpp"

#include <charconv>
#include <cstring>

namespace platform::desktop::x11 {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<double> resource_dpi(std::string_view resources) {
  std::optional<double> dpi;
  while (!resources.empty()) {
    auto end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
    auto text = trim(line.substr(colon + 1));
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The last line wins, as the resource database reads it.
    if (ec == std::errc() && ptr == text.data() + text.size() && value > 0) {
      dpi = value;
    } else {
      dpi.reset();
    }
  }
  return dpi;
}

XSettings parse_xsettings(std::span<const std::uint8_t> block) {
  XSettings out;
  if (block.size() < 12) return out;
  const bool big = block[0] == 1;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, block.data() + at, 4);
    return big ? __builtin_bswap32(v) : v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, block.data() + at, 2);
    return big ? __builtin_bswap16(v) : v;
  };
  auto pad4 = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
  std::uint32_t count = u32(8);
  std::size_t at = 12;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 4 > block.size()) return {};
    std::uint8_t type = block[at];
    std::size_t name_len = u16(at + 2);
    std::size_t name_at = at + 4;
    at = name_at + pad4(name_len);
    if (at + 4 > block.size()) return {};
    std::string name(reinterpret_cast<const char*>(block.data() + name_at), name_len);
    at += 4;  // last-change serial
    if (type == 0) {
      if (at + 4 > block.size()) return {};
      out.integers[name] = static_cast<std::int32_t>(u32(at));
      at += 4;
    } else if (type == 1) {
      if (at + 4 > block.size()) return {};
      std::size_t len = u32(at);
      at += 4;
      if (len > block.size() - at) return {};
      out.texts[name] = std::string(reinterpret_cast<const char*>(block.data() + at), len);
      at += pad4(len);
    } else if (type == 2) {
      at += 8;
    } else {
      return {};
    }
    if (at > block.size()) return {};
  }
  return out;
}

}  // namespace platform::desktop::x11

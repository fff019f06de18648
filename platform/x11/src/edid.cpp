#include "edid.hpp"

#include <array>
#include <cstdio>

namespace platform::desktop::x11 {

namespace {

constexpr std::size_t kBlock = 128;
constexpr std::array<std::uint8_t, 8> kHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::uint8_t kSerialTag = 0xFF;
constexpr std::uint8_t kNameTag = 0xFC;

bool valid(std::span<const std::uint8_t> edid) {
  if (edid.size() < kBlock) return false;
  for (std::size_t i = 0; i < kHeader.size(); ++i) {
    if (edid[i] != kHeader[i]) return false;
  }
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum = static_cast<std::uint8_t>(sum + edid[i]);
  return sum == 0;
}

// The text of the first display descriptor with this tag: up to 13 bytes,
// ended by a line feed, padded with spaces.
std::optional<std::string> descriptor_text(std::span<const std::uint8_t> edid, std::uint8_t tag) {
  for (std::size_t at = 54; at + 18 <= 126; at += 18) {
    if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 2] != 0 || edid[at + 3] != tag) continue;
    std::string text;
    for (std::size_t i = at + 5; i < at + 18 && edid[i] != 0x0A; ++i) {
      std::uint8_t b = edid[i];
      text.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

std::uint32_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint32_t hash = 0x811C9DC5u;
  for (auto b : bytes) {
    hash ^= b;
    hash *= 0x01000193u;
  }
  return hash;
}

}  // namespace

std::optional<std::string> edid_monitor_path(std::span<const std::uint8_t> edid, std::string_view output_name) {
  if (!valid(edid)) return std::nullopt;
  unsigned id = (static_cast<unsigned>(edid[8]) << 8) | edid[9];
  std::string maker;
  for (int shift : {10, 5, 0}) {
    unsigned letter = (id >> shift) & 0x1F;
    if (letter < 1 || letter > 26) return std::nullopt;
    maker.push_back(static_cast<char>('A' + letter - 1));
  }
  unsigned product = edid[10] | (static_cast<unsigned>(edid[11]) << 8);
  std::uint32_t number = edid[12] | (static_cast<std::uint32_t>(edid[13]) << 8) |
                         (static_cast<std::uint32_t>(edid[14]) << 16) | (static_cast<std::uint32_t>(edid[15]) << 24);
  std::string serial;
  if (number != 0) {
    serial = std::to_string(number);
  } else if (auto text = descriptor_text(edid, kSerialTag)) {
    serial = *text;
  } else {
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08X", fnv1a(edid));
    serial = hash;
  }
  std::size_t digits = output_name.size();
  while (digits > 0 && output_name[digits - 1] >= '0' && output_name[digits - 1] <= '9') --digits;
  std::string connector(output_name.substr(digits));
  if (connector.empty()) connector = "0";
  char head[8];
  std::snprintf(head, sizeof head, "%04X", product & 0xFFFF);
  return maker + head + "#" + serial + "#" + connector;
}

std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid) {
  if (!valid(edid)) return std::nullopt;
  return descriptor_text(edid, kNameTag);
}

}  // namespace platform::desktop::x11

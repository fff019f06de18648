#include "contracts/app_icon.hpp"

#include <array>
#include <cstdint>

#include "contracts/measures.hpp"

namespace contracts {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kWebpPrefix = "data:image/webp;base64,";

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kValues = make_values();

bool starts_with(std::string_view bytes, std::string_view start) { return bytes.substr(0, start.size()) == start; }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t pad = 0;
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::int8_t d = 0;
      if (k < 4 - pad) {
        d = kValues[static_cast<unsigned char>(text[i + k])];
        if (d < 0) return std::nullopt;
      }
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    // The bits that padding leaves unused must be zero, or two texts would
    // stand for the same bytes.
    if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) return std::nullopt;
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

std::optional<PictureKind> picture_kind_of(std::string_view bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return PictureKind::png;
  if (starts_with(bytes, "\xFF\xD8\xFF")) return PictureKind::jpeg;
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return PictureKind::webp;
  return std::nullopt;
}

std::optional<std::string> icon_data_url(std::string_view webp_bytes, const AppContract& contract) {
  bool listed = false;
  for (const std::string& prefix : contract.iconPrefixes) listed = listed || prefix == kWebpPrefix;
  if (!listed) return std::nullopt;
  std::string text(kWebpPrefix);
  text += base64_encode(webp_bytes);
  // The text is ASCII, so its bytes are its UTF-16 units.
  if (text.size() > contract.iconMaxChars) return std::nullopt;
  return text;
}

std::optional<AcceptedIcon> accept_icon(std::string_view text, const AppContract& contract) {
  if (utf16_length(text) > contract.iconMaxChars) return std::nullopt;
  for (const std::string& prefix : contract.iconPrefixes) {
    if (!starts_with(text, prefix)) continue;
    auto bytes = base64_decode(text.substr(prefix.size()));
    if (!bytes) return std::nullopt;
    auto kind = picture_kind_of(*bytes);
    if (!kind) return std::nullopt;
    return AcceptedIcon{*kind, std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace contracts

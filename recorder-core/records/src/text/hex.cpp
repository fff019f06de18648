#include "recorder/records/text/hex.hpp"

namespace recorder::text {

void push_hex_lower(std::string& text, std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  text.reserve(text.size() + bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
}

}  // namespace recorder::text

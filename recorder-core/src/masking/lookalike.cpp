#include "masking/lookalike.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "masking/chars.hpp"

namespace recorder::masking::pii {

namespace {

constexpr char32_t kFirst = 0x0391;
constexpr std::size_t kTableSize = 200;  // U+0391 to U+0458

constexpr std::pair<char32_t, char> kLookalikes[] = {
    {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'}, {0x039A, 'K'},
    {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'},
    {0x03BD, 'v'}, {0x03BF, 'o'}, {0x0405, 'S'}, {0x0406, 'I'}, {0x0408, 'J'}, {0x0410, 'A'}, {0x0412, 'B'},
    {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'}, {0x041D, 'H'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'},
    {0x0422, 'T'}, {0x0425, 'X'}, {0x0430, 'a'}, {0x0435, 'e'}, {0x043A, 'k'}, {0x043E, 'o'}, {0x0440, 'p'},
    {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'},
};

constexpr std::array<std::int32_t, kTableSize> make_table() {
  std::array<std::int32_t, kTableSize> table{};
  for (auto& entry : table) entry = -1;
  for (auto [from, to] : kLookalikes) table[from - kFirst] = static_cast<std::int32_t>(to);
  return table;
}

constexpr std::array<std::int32_t, kTableSize> kTable = make_table();

}  // namespace

std::optional<char32_t> lookalike_latin(char32_t c) {
  const std::uint32_t index = static_cast<std::uint32_t>(c) - static_cast<std::uint32_t>(kFirst);
  if (index >= kTableSize || kTable[index] < 0) return std::nullopt;
  return static_cast<char32_t>(kTable[index]);
}

std::optional<FoldedText> fold_lookalike_letters(std::string_view text) {
  // Every look-alike is a two-byte letter; a text without lead bytes of
  // that range is left alone without decoding it.
  std::size_t first = text.size();
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      ++at;
      continue;
    }
    std::size_t after = at;
    if (lookalike_latin(char_at(text, at, &after))) {
      first = at;
      break;
    }
    at = after;
  }
  if (first == text.size()) return std::nullopt;

  FoldedText folded;
  folded.text.reserve(text.size());
  folded.source_offsets.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t after = at;
    const char32_t c = char_at(text, at, &after);
    if (auto latin = lookalike_latin(c)) {
      folded.text.push_back(static_cast<char>(*latin));
      folded.source_offsets.push_back(at);
    } else {
      // Copied as it stands, so a byte that is not UTF-8 stays one byte.
      for (std::size_t i = at; i < after; ++i) {
        folded.text.push_back(text[i]);
        folded.source_offsets.push_back(at);
      }
    }
    at = after;
  }
  folded.source_offsets.push_back(text.size());
  return folded;
}

}  // namespace recorder::masking::pii
